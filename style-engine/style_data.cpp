/*
 * Turns a parsed style into the data the player runs on: patterns with events, channel rules and
 * voices, plus setup controllers, tempo and a map of section names. StyleData::from_style_with
 * drives the work section by section. The CASM group of a section gives both its rules and its
 * channel destinations, and the destinations then decide which events are kept and where each
 * part's voice comes from. Without a CASM block, built-in rules apply and each channel goes to
 * itself. The section map is made last, because it holds indices into the finished pattern list.
 */
#include "style-engine/style_data.h"

#include <algorithm>

namespace style_engine {

namespace {

using sty_format::Section;
using sty_format::Style;
using sty_format::edit::Voice;
using transform::ChannelRule;
using transform::RangeRule;
namespace casm = sty_format::casm;

using Rules = std::array<std::optional<ChannelRule>, 16>;

// Controllers of the "SInt" section that the player sends before it starts.
constexpr std::array<u8, 10> kSetupControllers = {7, 10, 11, 71, 72, 73, 74, 91, 93, 94};

// Without a CASM block: the rules of parts 8-15.
struct DefaultRule {
  u8 ntr;
  u8 ntt;
  bool bass;
  u8 high_key;
  bool plays_unchorded;
};
// Row 0 stands for channel 8 and row 7 for channel 15, so the order matters.
constexpr std::array<DefaultRule, 8> kDefaultRules = {{
    {1, 0, false, 6, true},
    {1, 0, false, 6, true},
    {0, 1, true, 5, false},
    {1, 2, false, 7, false},
    {1, 2, false, 7, false},
    {1, 2, false, 7, false},
    {0, 1, false, 7, false},
    {0, 1, false, 7, false},
}};

Rules default_rules() {
  Rules rules;
  for (u8 part = 0; part < 8; ++part) {
    const DefaultRule& d = kDefaultRules[part];
    ChannelRule rule;
    rule.source_channel = rule.dest_channel = u8(8 + part);
    rule.plays_unchorded = d.plays_unchorded;
    // The same rule serves all three ranges, so it makes no difference which one a key falls in.
    // Slots 0-7 stay empty, as those channels lead to no part.
    const RangeRule range{d.bass, d.ntr, 1, d.ntt, d.high_key, 0, 127};
    rule.ranges = {range, range, range};
    rules[8 + part] = rule;
  }
  return rules;
}

// The fields of the first 20 bytes of a channel item.
ChannelRule common_rule(const casm::ChannelCommon& common) {
  ChannelRule rule;
  rule.source_channel = common.source_channel;
  rule.dest_channel = common.dest_channel;
  // Twelve bits, one for each chord root: the low half of the first byte gives bits 8-11, the
  // second byte bits 0-7.
  rule.note_mask = std::uint16_t((common.note_mute[0] & 0x0F) << 8 | common.note_mute[1]);
  // Byte 4 holds types 0-7, byte 1 types 24-31, byte 0 types 32 and 33 and the unchorded flag.
  std::uint64_t mask = 0;
  // Type 10, for example, is bit 2 of byte 3, because 10 / 8 is 1 and 10 % 8 is 2.
  for (u8 type = 0; type < 32; ++type)
    if (common.chord_mute[4 - type / 8] >> (type % 8) & 1) mask |= std::uint64_t{1} << type;
  mask |= std::uint64_t(common.chord_mute[0] & 0x03) << 32;
  rule.chord_mask = mask;
  rule.plays_unchorded = (common.chord_mute[0] & 0x04) != 0;
  rule.source_root = common.source_root % 12;
  // A source chord beyond the known types is read as a major seventh.
  rule.source_type = common.source_chord < chord::TYPE_COUNT ? common.source_chord : chord::MAJ7;
  return rule;
}

// High key, note limits and RTR, the same in both kinds of item.
RangeRule limits_of(const casm::RangeRule& item) {
  RangeRule range;
  range.high_key = item.high_key % 12;
  range.note_low = item.note_low_limit & 0x7F;
  range.note_high = item.note_high_limit & 0x7F;
  // Values above 5 have no meaning here and become 1.
  range.rtr = item.rtr < 6 ? item.rtr : 1;
  return range;
}

// A Ctb2 NTT byte: Melody to Dorian 5th by its low 7 bits, Bypass otherwise; any guitar mode under Guitar.
void set_ntt(RangeRule& range, u8 ntt_byte) {
  const u8 ntt = ntt_byte & 0x7F;
  // Reads the range's NTR, so that has to be set first. A byte of 0x81 gives NTT 1 with the bass
  // flag, 0x0B gives Bypass.
  range.ntt = range.ntr == transform::GUITAR ? transform::GUITAR_NTT : ntt >= 1 && ntt <= 10 ? ntt : transform::BYPASS;
  range.bass = (ntt_byte & 0x80) != 0;
}

ChannelRule rule_of(const casm::Ctb2& item) {
  ChannelRule rule = common_rule(item.common);
  rule.low_border = item.middle_low;
  rule.high_border = item.middle_high;
  const casm::RangeRule* groups[] = {&item.low, &item.middle, &item.high};
  // Low, middle and high each get their own rule, and the two borders above say where the middle
  // range begins and ends. An NTR other than the two tested becomes ROOT_FIXED.
  for (std::size_t i = 0; i < 3; ++i) {
    RangeRule& range = rule.ranges[i] = limits_of(*groups[i]);
    const u8 ntr = groups[i]->ntr;
    range.ntr = ntr == transform::ROOT_TRANS || ntr == transform::GUITAR ? ntr : transform::ROOT_FIXED;
    set_ntt(range, groups[i]->ntt);
  }
  return rule;
}

ChannelRule rule_of(const casm::Ctab& item) {
  // SFF1 NTT 0-5: Bypass, Melody, Chord, Bass (Melody on the chord's bass), Melodic Minor, Harmonic Minor.
  constexpr std::array<u8, 6> kNtt = {0, 1, 2, 1, 3, 5};
  ChannelRule rule = common_rule(item.common);
  RangeRule range = limits_of(item.rule);
  range.ntr = item.rule.ntr != 0 ? transform::ROOT_FIXED : transform::ROOT_TRANS;
  // The table turns the older numbers into those the transform uses. NTT 3 becomes 1 with the bass
  // flag set, and NTT 5 stays 5. Numbers past the table become Bypass.
  range.ntt = item.rule.ntt < kNtt.size() ? kNtt[item.rule.ntt] : transform::BYPASS;
  range.bass = item.rule.ntt == 3;
  rule.ranges = {range, range, range};
  return rule;
}

// Builds the rules of one group, indexed by source channel. If a channel appears twice, its first
// item counts.
Rules rules_of(const casm::Cseg& group) {
  Rules rules;
  for (const auto& item : group.items) {
    const auto* common = casm::common_of(item);
    if (common == nullptr) continue;
    auto& slot = rules[common->source_channel & 0x0F];
    if (slot) continue;
    if (const auto* ctab = std::get_if<casm::Ctab>(&item)) slot = rule_of(*ctab);
    if (const auto* ctb2 = std::get_if<casm::Ctb2>(&item)) slot = rule_of(*ctb2);
  }
  // A second pass, so a Cntt item takes effect wherever it stands among the items. It replaces the
  // NTT and bass flag of all three ranges and leaves the rest of the rule.
  for (const auto& item : group.items) {
    const auto* cntt = std::get_if<casm::Cntt>(&item);
    if (cntt == nullptr || cntt->channel >= 16 || !rules[cntt->channel]) continue;
    for (RangeRule& range : rules[cntt->channel]->ranges) set_ntt(range, cntt->ntt);
  }
  return rules;
}

using Destinations = std::array<std::optional<u8>, 16>;

// The destination of each source channel: its own channel without a CASM block, else by the group.
Destinations destinations(const casm::Casm* block, const casm::Cseg* group) {
  // With a block but no group for the section, every entry stays empty and the section ends up
  // with no events.
  Destinations dest;
  if (block == nullptr) {
    for (u8 s = 0; s < 16; ++s) dest[s] = s;
  } else if (group != nullptr) {
    dest = group->destinations();
  }
  return dest;
}

bool plays(const sty_format::smf::Channel& message) {
  switch (message.status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xD0: case 0xE0: return true;
    // Bank select, controllers 0 and 32, is left out along with program changes, because voices
    // travel separately through voices_of.
    case 0xB0: return message.data1 != 0 && message.data1 != 32;
    default: return false;
  }
}

std::vector<PatternEvent> events_of(const Section& section, const Destinations& dest) {
  std::vector<PatternEvent> events;
  events.reserve(section.events.size());
  for (const auto& event : section.events) {
    const auto* message = event.channel();
    if (message == nullptr || !plays(*message)) continue;
    const u8 source = message->status & 0x0F;
    const auto to = dest[source];
    if (!to || *to < 8 || *to > 15) continue;
    // Ticks count from the section's start. An event before it is placed at 0 instead of wrapping
    // round.
    const u64 tick = event.tick > section.start ? event.tick - section.start : 0;
    // The status carries the destination channel while the source is stored beside it, because the
    // player finds rules by source and outputs by destination.
    events.push_back({tick, u8((message->status & 0xF0) | *to), u8(message->data1 & 0x7F),
                      u8(message->data2 & 0x7F), source});
  }
  const auto by_tick = [](const PatternEvent& a, const PatternEvent& b) { return a.tick < b.tick; };
  // The player walks the events in one direction, so they must be in tick order. The sort is
  // stable, so events on the same tick, such as a note-off and the next note-on, keep their order.
  if (!std::is_sorted(events.begin(), events.end(), by_tick)) std::stable_sort(events.begin(), events.end(), by_tick);
  return events;
}

using Voices = std::array<std::optional<Voice>, 16>;

// The voice each channel's setup in the "SInt" section selects.
Voices setup_voices(const Section* sint) {
  Voices voices;
  if (sint == nullptr) return voices;
  for (u8 channel = 0; channel < 16; ++channel) voices[channel] = Style::setup_of(sint->events, channel, std::nullopt).voice;
  return voices;
}

// Each part's source is its first source channel (as `Style::sources_for` lists them); its voice is the one
// set at the section's start, else the one of the setup section.
std::array<PartVoice, 8> voices_of(const Section& section, const Destinations& dest, const Voices& setup,
                                   const VoiceRouting& routing) {
  // Only channel events at the start tick can set the section's voice.
  std::vector<sty_format::smf::TrackEvent> at_start;
  for (const auto& event : section.events)
    if (event.tick == section.start && event.channel() != nullptr) at_start.push_back(event);

  std::array<PartVoice, 8> voices{};
  for (u8 part = 0; part < 8; ++part) {
    const auto source = std::find(dest.begin(), dest.end(), std::optional<u8>(8 + part));
    if (source == dest.end()) continue;
    const u8 channel = u8(source - dest.begin());
    auto voice = Style::setup_of(at_start, channel, section.start).voice;
    // The setup section's voice is looked up by source channel too, not by part.
    if (!voice) voice = setup[channel];
    if (!voice) continue;
    // If the routing refuses the voice, the part's entry stays marked as not present and the
    // player sends nothing for it.
    if (const auto routed = routing.voice_for(part, *voice)) voices[part] = PartVoice::of(*routed);
  }
  return voices;
}

void append_setup(const Section& sint, std::vector<std::array<u8, 3>>& setup) {
  for (const auto& event : sint.events) {
    const auto* message = event.channel();
    if (message == nullptr || (message->status & 0xF0) != 0xB0 || (message->status & 0x0F) < 8) continue;
    if (std::find(kSetupControllers.begin(), kSetupControllers.end(), message->data1) == kSetupControllers.end())
      continue;
    // The style's order is kept, including repeated controllers, so the last value sent for one is
    // the one that holds.
    setup.push_back({message->status, message->data1, u8(message->data2 & 0x7F)});
  }
}

// The first three bytes of a map row are the voice to match, the last three its replacement.
bool voice_equals(const std::array<u8, 6>& row, const Voice& voice) {
  return row[0] == voice.msb && row[1] == voice.lsb && row[2] == voice.program;
}

}  // namespace

PartVoice PartVoice::of(const Voice& voice) {
  // The bank goes before the program change, since a receiver applies a bank select only with the
  // program change that follows. The channel is left 0; the player puts in the channel of the
  // part's output.
  return {true, {{{0xB0, 0, u8(voice.msb & 0x7F)}, {0xB0, 32, u8(voice.lsb & 0x7F)}, {0xC0, u8(voice.program & 0x7F), 0}}}};
}

SectionMap::SectionMap(std::span<const Pattern> patterns) {
  // A name of a prefix and one letter A-D: its entry in the list.
  const auto lettered = [](std::string_view name, std::string_view prefix, std::array<std::optional<u16>, 4>& list)
      -> std::optional<u16>* {
    if (name.size() != prefix.size() + 1 || !name.starts_with(prefix) || name.back() < 'A' || name.back() > 'D')
      return nullptr;
    return &list[std::size_t(name.back() - 'A')];
  };
  // Indices are stored in 16 bits, so patterns beyond 0xFFFF are not entered. If two patterns
  // share a name, the later one takes the entry.
  for (std::size_t i = 0; i < patterns.size() && i <= 0xFFFF; ++i) {
    const std::string_view name = patterns[i].name;
    std::optional<u16>* entry = nullptr;
    // Fills carry a doubled letter: "Fill In CC" is cut to "Fill In C" and goes to entry 2. "Fill
    // In BA" is the break, and other mixed pairs such as "Fill In AB" get no entry.
    if (name == "Fill In BA") entry = &break_fill;
    else if (name.size() == 10 && name[8] == name[9]) entry = lettered(name.substr(0, 9), "Fill In ", fill);
    else if (!(entry = lettered(name, "Intro ", intro)) && !(entry = lettered(name, "Main ", main)))
      entry = lettered(name, "Ending ", ending);
    if (entry != nullptr) *entry = u16(i);
  }
}

u8 SectionMap::kind(std::size_t pattern) const {
  if (pattern > 0xFFFF) return OTHER;
  // Wrapped in an optional to compare with the entries directly; an empty entry never equals it.
  const std::optional<u16> index = u16(pattern);
  const auto in = [&](const std::array<std::optional<u16>, 4>& list) {
    return std::find(list.begin(), list.end(), index) != list.end();
  };
  if (in(main)) return MAIN;
  if (in(intro)) return INTRO;
  if (in(fill)) return FILL;
  if (break_fill == index) return BREAK;
  if (in(ending)) return ENDING;
  return OTHER;
}

bool VoiceRouting::route(std::size_t part, const Voice& voice) const { return voice_for(part, voice).has_value(); }

// Returns the voice a part should be sent, or nothing if it is to be left alone. A part in STYLE
// mode takes the style's voice unchanged. Otherwise the map decides: a row {0, 112, 5, 0, 0, 1}
// turns voice 0/112/5 into 0/0/1, and a voice without a row gives nothing.
std::optional<Voice> VoiceRouting::voice_for(std::size_t part, const Voice& voice) const {
  if (part > 7 || modes[part] == OFF) return std::nullopt;
  if (modes[part] == STYLE) return voice;
  const auto row = std::find_if(map.begin(), map.end(), [&](const auto& r) { return voice_equals(r, voice); });
  if (row == map.end()) return std::nullopt;
  return Voice{u8((*row)[3] & 0x7F), u8((*row)[4] & 0x7F), u8((*row)[5] & 0x7F)};
}

StyleData StyleData::from_style_with(const Style& style, const VoiceRouting& routing) {
  StyleData data;
  const casm::Casm* block = style.casm();
  const auto sint = std::find_if(style.sections.begin(), style.sections.end(),
                                 [](const Section& s) { return s.name == "SInt"; });
  // Gathered before the loop, so the sections can use these voices wherever the setup section
  // stands.
  const Voices setup = setup_voices(sint == style.sections.end() ? nullptr : &*sint);

  for (std::size_t i = 0; i < style.sections.size(); ++i) {
    const Section& section = style.sections[i];
    if (section.name == "SFF1" || section.name == "SFF2") continue;
    if (section.name == "SInt") {
      append_setup(section, data.setup);
      continue;
    }
    const u64 end = style.section_end(i);
    // Empty sections are left out, so each pattern has a length of at least one tick and playback
    // can move forward through it.
    if (end <= section.start) continue;

    Pattern pattern;
    pattern.name = section.name;
    pattern.length = end - section.start;
    const casm::Cseg* group = block != nullptr ? block->group_of(section.name) : nullptr;
    if (block == nullptr) pattern.rules = default_rules();
    else if (group != nullptr) pattern.rules = rules_of(*group);
    const Destinations dest = destinations(block, group);
    pattern.events = events_of(section, dest);
    pattern.voices = voices_of(section, dest, setup, routing);
    data.patterns.push_back(std::move(pattern));
  }

  data.ppq = std::max<std::uint32_t>(style.ppq, 1);
  data.bar_ticks = style.bar_ticks();
  data.tempo_bpm = style.tempo_bpm();
  data.bars.reserve(data.patterns.size());
  // Bars are rounded up: 2000 ticks with bars of 1920 count as 2.
  for (const Pattern& pattern : data.patterns)
    data.bars.push_back(pattern.length / data.bar_ticks + (pattern.length % data.bar_ticks != 0));
  // Must follow the loop, as the map's indices refer to the patterns actually kept, not to the
  // style's sections.
  data.sections = SectionMap(data.patterns);
  return data;
}

}  // namespace style_engine

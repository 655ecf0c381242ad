/*
 * Edits a parsed style in place: controllers, voices and notes. For a part, sources_for tells
 * which source channels the CASM block routes to it in a named section, and the other part-based
 * methods build on that answer. ensure_channel adds a route where there is none, so set_notes
 * calls it before it collects the channels. Notes are handed out with ticks counted from the
 * section's start and go back into the section as note-on and note-off events at absolute ticks.
 */
#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "sty-format/casm_rules.h"
#include "sty-format/note_pairing.h"
#include "sty-format/style.h"

namespace sty_format {

namespace {

using edit::Note;

bool is_part(u8 part) { return part >= 8 && part <= 15; }

using casm::common_of;

// Marks the source of each channel item whatever part it plays; the bound check keeps a source
// byte above 15 out of the 16-entry array.
std::array<bool, 16> used_sources(const std::vector<casm::CsegItem>& items) {
  std::array<bool, 16> used{};
  for (const auto& item : items)
    if (const auto* common = common_of(item); common != nullptr && common->source_channel < 16)
      used[common->source_channel] = true;
  return used;
}

bool in(const std::vector<u8>& channels, u8 channel) {
  return std::find(channels.begin(), channels.end(), channel) != channels.end();
}

// The channels as bits 0-15, for tests on every event of a section.
std::uint16_t mask_of(const std::vector<u8>& channels) {
  std::uint16_t mask = 0;
  // The mask keeps the shift within 16 bits. Channels 2 and 9 give 0x0204.
  for (const u8 c : channels) mask = std::uint16_t(mask | 1u << (c & 0x0F));
  return mask;
}

// Accepts a whole status byte as well as a channel, since only the low four bits count: 0x9A tests
// bit 10.
bool in(std::uint16_t mask, u8 channel) { return (mask >> (channel & 0x0F) & 1) != 0; }

// Order of events at one tick after the notes of a section are replaced.
int priority(const smf::TrackEvent& event, std::uint64_t start) {
  // The section's own marker must stay its first event, so a marker at the start tick sorts ahead
  // of other meta events there.
  if (const auto* meta = event.meta()) return meta->meta_type == smf::kMarker && event.tick == start ? 0 : 1;
  const auto* channel = event.channel();
  if (channel == nullptr) return 2;
  const u8 kind = channel->status & 0xF0;
  // A note-on with velocity 0 is a note-off. Note-offs go before note-ons so that a key released
  // and struck again at one tick does not lose its new note.
  if (kind == 0x80 || (kind == 0x90 && channel->data2 == 0)) return 4;
  if (kind == 0x90) return 5;
  return 3;
}

Section* first_named(std::vector<Section>& sections, std::string_view name) {
  const auto found = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; });
  return found == sections.end() ? nullptr : &*found;
}

}  // namespace

edit::ChannelSetup Style::setup_of(const std::vector<smf::TrackEvent>& events, u8 channel,
                                   std::optional<std::uint64_t> at) {
  return edit::setup_of(events, channel, at);
}

std::vector<u8> Style::sources_for(std::string_view section, u8 part) const {
  std::vector<u8> sources;
  if (!is_part(part)) return sources;
  const casm::Casm* block = casm();
  // Without a CASM block nothing is rerouted, so a part is its own channel. With a block that does
  // not list the section the answer is empty instead.
  if (block == nullptr) return {part};
  const casm::Cseg* group = block->group_of(section);
  if (group == nullptr) return sources;
  const auto dest = group->destinations();
  for (u8 s = 0; s < 16; ++s)
    if (dest[s] == part) sources.push_back(s);
  return sources;
}

common::Result<u8> Style::ensure_channel(std::size_t section, u8 part) {
  const std::string& name = sections[section].name;
  if (const auto sources = sources_for(name, part); !sources.empty()) return sources.front();
  const auto marker = std::find_if(sections.begin(), sections.end(),
                                   [](const Section& s) { return s.name == "SFF1" || s.name == "SFF2"; });
  const bool sff1 = marker != sections.end() && marker->name == "SFF1";
  casm::Casm* block = casm();
  // Parts 8-15 have already returned above when there is no block, because sources_for answers
  // with the part itself.
  if (block == nullptr) return part;

  // Checked before the block changes: a channel that plays another part must not be handed out.
  const casm::Cseg* group = block->group_of(name);
  // A section that no group lists has all 16 sources free.
  const auto used = group != nullptr ? used_sources(group->items) : std::array<bool, 16>{};
  const auto free = std::find(used.begin(), used.end(), false);
  if (free == used.end())
    return common::Error(fmt::format(
        "в секции {} все 16 каналов-источников заняты другими партиями: для партии канала {} места нет", name,
        part + 1));

  // Splits the section off a group it shares with others, so the new item routes the part in this
  // section only.
  auto& items = block->isolate(name);
  // The part's own number is preferred, else the lowest free source: with 0 and 8 taken, part 8
  // gets source 1.
  const u8 source = part < 16 && !used[part] ? part : u8(free - used.begin());
  items.push_back(casm::default_channel_item(source, part, sff1));
  return source;
}

void Style::set_channel_cc(u8 channel, u8 part, u8 controller, u8 value) {
  // SInt is addressed by channel, the other sections by the part's sources. A controller without a
  // setup field leaves the setup empty, and SInt then stays as it was.
  if (Section* sint = first_named(sections, "SInt")) {
    edit::ChannelSetup setup;
    for (const auto& [number, field] : edit::kSetupControllers)
      if (number == controller) setup.*field = value;
    edit::write_setup(sint->events, sint->start, channel, setup, true);
  }
  // Looked up once per section name: a file may repeat a name any number of times.
  std::map<std::string_view, std::vector<u8>> sources_of;
  for (auto& section : sections) {
    if (is_setup_section(section.name)) continue;
    auto [found, fresh] = sources_of.try_emplace(section.name);
    if (fresh) found->second = sources_for(section.name, part);
    // A section with no route for the part falls back to the channel of the same number.
    if (found->second.empty()) found->second = {part};
    const auto& channels = found->second;
    for (auto& event : section.events) {
      auto* c = std::get_if<smf::Channel>(&event.kind);
      // Only an existing controller event at the section's first tick is changed; none is added,
      // and later ones keep their values.
      if (c == nullptr || event.tick != section.start || (c->status & 0xF0) != 0xB0 || c->data1 != controller) continue;
      if (in(channels, c->status & 0x0F)) c->data2 = value & 0x7F;
    }
  }
}

void Style::set_sint_setup(u8 channel, const edit::ChannelSetup& setup) {
  if (Section* sint = first_named(sections, "SInt")) edit::write_setup(sint->events, sint->start, channel, setup, true);
}

void Style::set_section_voice(std::size_t index, u8 channel, std::optional<edit::Voice> voice) {
  Section& section = sections[index];
  // Drops the program change and both bank selects (controllers 0 and 32) at the start tick, so no
  // old bank can mix with the new program. Without a voice the removal is the whole edit.
  std::erase_if(section.events, [&](const smf::TrackEvent& e) {
    const auto* c = e.channel();
    if (c == nullptr || e.tick != section.start || (c->status & 0x0F) != (channel & 0x0F)) return false;
    const u8 kind = c->status & 0xF0;
    return kind == 0xC0 || (kind == 0xB0 && (c->data1 == 0 || c->data1 == 32));
  });
  if (!voice) return;
  edit::ChannelSetup setup;
  setup.voice = voice;
  edit::write_setup(section.events, section.start, channel, setup, false);
}

std::vector<Note> Style::notes(std::size_t index, u8 part) const {
  const Section& section = sections[index];
  const std::uint16_t channels = mask_of(sources_for(section.name, part));
  const std::uint64_t end = section_end(index);
  // The ticks are unsigned: an end at or before the start must give 0, not a huge length.
  const std::uint64_t length = end > section.start ? end - section.start : 0;

  std::vector<Note> found;
  NotePairing pairing(found, section.start);
  for (const auto& event : section.events) {
    const auto* c = event.channel();
    if (c != nullptr && in(channels, c->status)) pairing.add(event);
  }
  // Notes still sounding are closed at the section's end.
  pairing.close_all(length);
  std::stable_sort(found.begin(), found.end(),
                   [](const Note& a, const Note& b) { return std::tie(a.tick, a.key) < std::tie(b.tick, b.key); });
  return found;
}

common::Status Style::set_notes(std::size_t index, u8 part, std::vector<Note> notes) {
  // Must run before the channels are read, since it may add the very route they come from. A
  // refusal returns here with the events untouched.
  const u8 c0 = KV_TRY(ensure_channel(index, part));
  Section& section = sections[index];
  const std::uint16_t channels = mask_of(sources_for(section.name, part));
  const std::uint64_t end = section_end(index);
  // At least 1, so that a note at tick 0 fits even in an empty section and the length clamp below
  // has a valid range.
  const std::uint64_t length = std::max<std::uint64_t>(end > section.start ? end - section.start : 0, 1);

  std::erase_if(notes, [&](const Note& n) { return n.tick >= length; });
  for (auto& n : notes) {
    n.key &= 0x7F;
    n.vel = std::clamp<u8>(n.vel, 1, 127);
    if (n.channel > 15 || !in(channels, n.channel)) n.channel = c0;
    n.len = std::clamp<std::uint64_t>(n.len, 1, length - n.tick);
  }
  // Brings notes of one channel and key together in time order. Stability matters: of notes with
  // the same start, the one given last stays last.
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return std::tie(a.channel, a.key, a.tick) < std::tie(b.channel, b.key, b.tick);
  });
  // Cuts each note where the next of its key begins: 200 to 300 followed by a start at 250 becomes
  // 50 long. Equal starts leave length 0 for all but the last, and those are erased below.
  for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
    const Note& next = notes[i + 1];
    if (next.channel == notes[i].channel && next.key == notes[i].key)
      notes[i].len = std::min(notes[i].len, next.tick - notes[i].tick);
  }
  std::erase_if(notes, [](const Note& n) { return n.len == 0; });

  // The section's events end up ordered by tick and priority, equal ones in their order before, the part's new
  // notes after the kept events: the kept ones and the new ones are ordered apart and merged, so an edit of one
  // part touches the others' events once.
  const std::uint64_t start = section.start;
  const auto by_tick = [&](const smf::TrackEvent& a, const smf::TrackEvent& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return priority(a, start) < priority(b, start);
  };
  std::vector<smf::TrackEvent> fresh;
  fresh.reserve(2 * notes.size());
  for (const auto& n : notes) {
    fresh.push_back(edit::channel_event(start + n.tick, u8(0x90 | n.channel), n.key, n.vel));
    fresh.push_back(edit::channel_event(start + n.tick + n.len, u8(0x80 | n.channel), n.key, 0));
  }
  std::stable_sort(fresh.begin(), fresh.end(), by_tick);

  auto& events = section.events;
  // Status 0x80-0x9F covers note-offs and note-ons; other events on the part's channels are kept.
  std::erase_if(events, [&](const smf::TrackEvent& event) {
    const auto* c = event.channel();
    return c != nullptr && c->status >= 0x80 && c->status <= 0x9F && in(channels, c->status);
  });
  if (!std::is_sorted(events.begin(), events.end(), by_tick)) std::stable_sort(events.begin(), events.end(), by_tick);
  const auto kept = std::ptrdiff_t(events.size());
  events.insert(events.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  // Needs both halves sorted by by_tick. For equal events it takes the kept ones first.
  std::inplace_merge(events.begin(), events.begin() + kept, events.end(), by_tick);
  return common::ok();
}

}  // namespace sty_format

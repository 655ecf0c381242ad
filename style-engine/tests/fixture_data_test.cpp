// The five factory styles prepared for the player: patterns, section map, bar lengths, events, rules and
// voices as the files hold them.

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "style-engine/style_data.h"
#include "style-engine/tests/harness.h"
#include "style-engine/tests/fixtures.h"
#include "tests/support/shared_files.h"

namespace style_engine {

// Each style file is loaded, turned into StyleData by from_style_with, and the result is checked
// in two ways: against values pinned by hand per file, and against walk(), which derives a
// section's events from the style's own CASM. The parameterised tests run over the whole list from
// pinned(); the later ones pick single sections through named() to check rules, voices and setup
// controllers. Patterns carry no link back to their section, so tests pair them by order or by
// name. A source channel indexes a pattern's rules, while the destination channel is in the
// event's status byte.
void PrintTo(const PatternEvent& e, std::ostream* os) {
  *os << "{@" << e.tick << " " << std::hex << int(e.status) << std::dec << " " << int(e.data1) << " " << int(e.data2)
      << " from " << int(e.source) << "}";
}

namespace {

using sty_format::Style;
using testing::load_fixture;
using Index = std::optional<u16>;
namespace casm = sty_format::casm;

using testing::style_voices;

// Section order shared by four of the five files. A position here is a pattern index, so
// usual_map() and kUsualKinds must change along with it.
const std::vector<std::string> kUsualOrder = {"Main A",     "Main B",     "Main C",     "Main D",   "Fill In AA",
                                              "Fill In BB", "Fill In CC", "Fill In DD", "Intro A",  "Intro B",
                                              "Intro C",    "Ending A",   "Ending B",   "Ending C", "Fill In BA"};

// The indices point into kUsualOrder: Intro A is at 8, Ending A at 11. The fourth intro and ending
// slots stay empty because these files have only three of each.
SectionMap usual_map() {
  SectionMap map;
  map.main = {Index(0), Index(1), Index(2), Index(3)};
  map.fill = {Index(4), Index(5), Index(6), Index(7)};
  map.intro = {Index(8), Index(9), Index(10), std::nullopt};
  map.ending = {Index(11), Index(12), Index(13), std::nullopt};
  map.break_fill = 14;
  return map;
}

// Expected values for one file. The names, kinds and bars run in parallel, one entry per pattern
// in file order.
struct Pinned {
  const char* file;
  std::vector<std::string> names;
  SectionMap map;
  std::vector<u8> kinds;
  // Ticks per bar, which follow from the PPQ and the metre: 4 x 1920 = 7680 in 4/4, 3 x 1920 =
  // 5760 in 3/4, 4 x 192 = 768 for the funk style.
  u64 bar_ticks;
  std::uint32_t ppq;
  double tempo;
  // Length of each section in bars, with a partly filled last bar counted as whole.
  std::vector<u64> bars;
};

// Makes gtest show the file name for a failing parameter.
void PrintTo(const Pinned& p, std::ostream* os) { *os << p.file; }

// Kind codes in kUsualOrder's order: 0 intro, 1 main, 2 fill, 3 break fill, 4 ending.
const std::vector<u8> kUsualKinds = {1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 4, 4, 4, 3};

std::vector<Pinned> pinned() {
  // This file groups its sections by letter, so the indices are interleaved: Main B is 4, after
  // Main A, its fill, its intro and its ending.
  SectionMap funk;
  funk.main = {Index(0), Index(4), Index(9), Index(13)};
  funk.fill = {Index(1), Index(5), Index(10), Index(14)};
  funk.intro = {Index(2), Index(7), Index(11), std::nullopt};
  funk.ending = {Index(3), Index(8), Index(12), std::nullopt};
  funk.break_fill = 6;
  return {
      {"16beat.S556.prs", kUsualOrder, usual_map(), kUsualKinds, 7680, 1920, 80.0,
       {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 4, 1, 2, 4, 1}},
      {"AfroCuban.S730.prs", kUsualOrder, usual_map(), kUsualKinds, 7680, 1920, 200.0,
       {4, 4, 4, 5, 1, 1, 1, 1, 2, 4, 8, 3, 4, 3, 1}},
      {"Cantabile.prs", kUsualOrder, usual_map(), kUsualKinds, 7680, 1920, 120.0,
       {2, 2, 2, 2, 1, 1, 1, 1, 1, 4, 4, 1, 2, 2, 1}},
      // 3/4: bars of 5760 ticks; the last section, Fill In BA, is 5748 ticks: one bar.
      {"JazzWaltzMed.S351.sst", kUsualOrder, usual_map(), kUsualKinds, 5760, 1920, 180.0,
       {8, 8, 8, 8, 1, 1, 1, 1, 2, 4, 8, 3, 4, 10, 1}},
      // PPQ 192 and its own section order.
      {"LingusFunk.S066.sty",
       {"Main A", "Fill In AA", "Intro A", "Ending A", "Main B", "Fill In BB", "Fill In BA", "Intro B", "Ending B",
        "Main C", "Fill In CC", "Intro C", "Ending C", "Main D", "Fill In DD"},
       funk, {1, 2, 0, 4, 1, 2, 3, 0, 4, 1, 2, 0, 4, 1, 2}, 768, 192, 90.0, {2, 1, 1, 2, 2, 1, 1, 2, 3, 2, 1, 7, 7, 2, 1}},
  };
}

class FixtureData : public ::testing::TestWithParam<Pinned> {};

TEST_P(FixtureData, PatternsSectionsAndBars) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const Pinned& p = GetParam();
  const auto style = load_fixture(p.file);
  // Fatal, because the style is dereferenced next.
  ASSERT_TRUE(style);
  const StyleData data = StyleData::from_style_with(*style, style_voices());

  std::vector<std::string> names;
  for (const Pattern& pattern : data.patterns) names.push_back(pattern.name);
  EXPECT_EQ(names, p.names);
  EXPECT_EQ(data.sections, p.map);
  for (std::size_t i = 0; i < p.kinds.size(); ++i) EXPECT_EQ(data.sections.kind(i), p.kinds[i]) << names[i];
  // Each file has 15 patterns, so index 15 is one past the last and belongs to no slot in the map.
  EXPECT_EQ(data.sections.kind(15), SectionMap::OTHER);
  EXPECT_EQ(data.bar_ticks, p.bar_ticks);
  EXPECT_EQ(data.ppq, p.ppq);
  // A MIDI file stores tempo as whole microseconds per quarter note: 180 BPM becomes 333333, which
  // reads back as about 180.0002, hence the tolerance.
  EXPECT_NEAR(data.tempo_bpm, p.tempo, 0.001);
  EXPECT_EQ(data.bars, p.bars);
  for (std::size_t i = 0; i < data.patterns.size(); ++i) {
    // Together the two checks say that bars is the length divided by the bar, rounded up. For 5748
    // ticks and a bar of 5760: 0 < 5748 <= 5760, so one bar. A bar count of 0 would wrap around in
    // the unsigned subtraction and fail here.
    EXPECT_GT(data.patterns[i].length, (data.bars[i] - 1) * data.bar_ticks) << names[i];
    EXPECT_LE(data.patterns[i].length, data.bars[i] * data.bar_ticks) << names[i];
  }
}

// The events a section should give, found by walking the style's own events and CASM items.
std::vector<PatternEvent> walk(const Style& style, const sty_format::Section& section) {
  // The first Cseg that lists the section's name decides the routing; later ones naming it again
  // are not looked at.
  const casm::Cseg* group = nullptr;
  for (const auto& entry : style.casm()->entries) {
    const auto* cseg = std::get_if<casm::Cseg>(&entry);
    if (cseg == nullptr) continue;
    const auto parts = cseg->parts();
    if (std::find(parts.begin(), parts.end(), section.name) != parts.end()) {
      group = cseg;
      break;
    }
  }
  std::vector<PatternEvent> events;
  // A section that no group names gives no events, which the caller's check for non-empty patterns
  // then reports.
  if (group == nullptr) return events;
  for (const auto& event : section.events) {
    const auto* c = event.channel();
    if (c == nullptr) continue;
    const int kind = c->status >> 4;
    // Program changes and bank selects (controllers 0 and 32) are left out, since a pattern holds
    // its voices apart from its events. Other controllers and pitch bend stay in.
    if (kind == 0xC || kind == 0xF || (kind == 0xB && (c->data1 == 0 || c->data1 == 32))) continue;
    const int channel = c->status & 0x0F;
    for (const auto& item : group->items) {
      const auto* ctab = std::get_if<casm::Ctab>(&item);
      // The first Ctab for the source channel settles the event. The break below stands outside
      // the destination test, so an item that routes outside 8 to 15 drops the event instead of
      // letting a later item take it.
      if (ctab == nullptr || ctab->common.source_channel != channel) continue;
      const int dest = ctab->common.dest_channel;
      // Parts live on channels 8 to 15. The status gets the destination while the source is kept
      // beside it: 0x92 routed to 11 becomes 0x9B from 2.
      if (dest >= 8 && dest <= 15)
        events.push_back({event.tick - section.start, u8(kind << 4 | dest), c->data1, c->data2, u8(channel)});
      break;
    }
  }
  // The sort has to be stable: events on one tick keep their file order, so a note-off before a
  // new strike of the same key stays before it.
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  return events;
}

TEST_P(FixtureData, EventsFollowTheCasmRouting) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = load_fixture(GetParam().file);
  ASSERT_TRUE(style);
  const StyleData data = StyleData::from_style_with(*style, style_voices());
  // Index of the pattern that the next playable section should have produced.
  std::size_t next = 0;
  for (const auto& section : style->sections) {
    // Setup sections give no pattern, so the index must not move for them.
    if (sty_format::is_setup_section(section.name)) continue;
    ASSERT_LT(next, data.patterns.size());
    const Pattern& pattern = data.patterns[next++];
    ASSERT_EQ(pattern.name, section.name);
    // Compares order as well as content, including the source channel of each event.
    EXPECT_EQ(pattern.events, walk(*style, section)) << section.name;
    EXPECT_FALSE(pattern.events.empty()) << section.name;
    // States the routing rules a second time without walk(), so a mistake shared by walk() and the
    // conversion would still show up.
    for (const PatternEvent& e : pattern.events) {
      EXPECT_GE(e.status & 0x0F, 8);
      EXPECT_NE(e.status & 0xF0, 0xC0);
      EXPECT_FALSE((e.status & 0xF0) == 0xB0 && (e.data1 == 0 || e.data1 == 32));
      EXPECT_LE(e.tick, pattern.length);  // note-offs may sit at the next section's tick, before its marker
      // Rules are indexed by source channel. The check is fatal because the next line dereferences
      // the rule.
      ASSERT_TRUE(pattern.rules[e.source]) << "an event without a rule in " << section.name;
      EXPECT_EQ(pattern.rules[e.source]->dest_channel, e.status & 0x0F);
    }
  }
  // Catches surplus patterns at the end that no section accounts for.
  EXPECT_EQ(next, data.patterns.size());
}

// Tests are named by index, as gtest names may not contain the dots found in the file names.
INSTANTIATE_TEST_SUITE_P(Styles, FixtureData, ::testing::ValuesIn(pinned()),
                         [](const auto& info) { return std::to_string(info.index); });

// Finds the first pattern with this name, which must exist. The reference points into data, so
// data has to outlive it.
const Pattern& named(const StyleData& data, std::string_view name) {
  const auto found = std::find_if(data.patterns.begin(), data.patterns.end(),
                                  [&](const Pattern& p) { return p.name == name; });
  EXPECT_NE(found, data.patterns.end()) << name;
  return *found;
}

// Chord mask with the bits from..to set, both ends included: types(8, 18) is 0x7FF00. The shifted
// one is 64 bits wide because types go up to 33.
std::uint64_t types(int from, int to) {
  std::uint64_t mask = 0;
  for (int t = from; t <= to; ++t) mask |= std::uint64_t{1} << t;
  return mask;
}

TEST(FixtureRules, ChordMutesAndUnchordedChannels) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = load_fixture("16beat.S556.prs");
  ASSERT_TRUE(style);
  const StyleData data = StyleData::from_style_with(*style, style_voices());
  const Pattern& intro_b = named(data, "Intro B");
  // Intro B carries two alternative sets of channels. Sources 2 to 7 play for types 8 to 18 and
  // sources 10 to 15 for the rest, so each type from 0 to 33 is covered by exactly one set.
  for (int source = 2; source <= 7; ++source) {
    ASSERT_TRUE(intro_b.rules[source]);
    EXPECT_EQ(intro_b.rules[source]->chord_mask, types(8, 18)) << "source " << source;
    EXPECT_EQ(intro_b.rules[source]->source_type, 8);
    EXPECT_FALSE(intro_b.rules[source]->plays_unchorded);
  }
  for (int source = 10; source <= 15; ++source) {
    ASSERT_TRUE(intro_b.rules[source]);
    EXPECT_EQ(intro_b.rules[source]->chord_mask, types(0, 7) | types(19, 33)) << "source " << source;
    // All twelve root bits are set, so only the chord type limits these channels.
    EXPECT_EQ(intro_b.rules[source]->note_mask, 0xFFF);
  }
  // These two sources are outside the split: they play for each type and also when no chord is
  // held.
  for (int source : {8, 9}) {
    EXPECT_TRUE(intro_b.rules[source]->plays_unchorded);
    EXPECT_EQ(intro_b.rules[source]->chord_mask, types(0, 33));
  }

  // Main A's bass: Root Trans, Melody on the bass, high key 8, lowest note 28, RTR 2.
  const auto& bass = named(data, "Main A").rules[10];
  ASSERT_TRUE(bass);
  EXPECT_EQ(bass->dest_channel, 10);
  // All ranges must hold the same rule, so the bass moves alike whichever range a key falls in.
  for (const auto& range : bass->ranges)
    EXPECT_EQ(range, (transform::RangeRule{true, transform::ROOT_TRANS, 2, transform::MELODY, 8, 28, 127}));
  EXPECT_EQ(bass->low_border, 0);
  EXPECT_EQ(bass->high_border, 127);
  // No item for source 0 in Main A's group: no rule, and its events are gone.
  EXPECT_FALSE(named(data, "Main A").rules[0]);
  // Rules belong to the section's own group, so a source missing in Main A can still be present in
  // Main C.
  EXPECT_TRUE(named(data, "Main C").rules[0]);
}

TEST(FixtureRules, AnItemWithNoChordBitPlaysForEveryType) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = load_fixture("AfroCuban.S730.prs");
  ASSERT_TRUE(style);
  const StyleData data = StyleData::from_style_with(*style, style_voices());
  const auto& crash = named(data, "Main A").rules[7];  // a 31-byte Ctab
  ASSERT_TRUE(crash);
  // The mask stays 0 instead of being widened to all types. Code that reads it has to take 0 as
  // "no restriction", as admits() in fixture_play_test.cpp does.
  EXPECT_EQ(crash->chord_mask, 0u);
  EXPECT_TRUE(crash->plays_unchorded);
  EXPECT_EQ(crash->dest_channel, 9);
  EXPECT_EQ(crash->ranges[1].rtr, 3);
}

TEST(FixtureRules, CnttItemsOverrideTheChannelItems) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto jazz = load_fixture("JazzWaltzMed.S351.sst");
  ASSERT_TRUE(jazz);
  const StyleData jazz_data = StyleData::from_style_with(*jazz, style_voices());
  // Source 4's Ctab says Chord without bass; its Cntt 0x82 adds the bass.
  for (const char* name : {"Main A", "Main C", "Main D"}) {
    const auto& root = named(jazz_data, name).rules[4];
    ASSERT_TRUE(root);
    // The override must reach every range of the rule. 0x82 splits into 0x80 for the bass and 2
    // for Chord.
    for (const auto& range : root->ranges) {
      EXPECT_EQ(range.ntt, transform::CHORD) << name;
      EXPECT_TRUE(range.bass) << name;
    }
  }
  // The source chord types of the other piano channels.
  EXPECT_EQ(named(jazz_data, "Main A").rules[2]->source_type, 5);
  EXPECT_EQ(named(jazz_data, "Main A").rules[3]->source_type, 24);

  const auto funk = load_fixture("LingusFunk.S066.sty");
  ASSERT_TRUE(funk);
  const StyleData funk_data = StyleData::from_style_with(*funk, style_voices());
  // Ctab NTT "Bass" (Melody on the bass), overridden by Cntt 0x80: Bypass with the bass.
  for (int source : {12, 13}) {
    const auto& rule = named(funk_data, "Intro C").rules[source];
    ASSERT_TRUE(rule);
    // 0x80 with nothing in the low bits is the bass flag plus table 0, Bypass.
    for (const auto& range : rule->ranges) {
      EXPECT_EQ(range.ntt, transform::BYPASS);
      EXPECT_TRUE(range.bass);
      EXPECT_EQ(range.ntr, transform::ROOT_TRANS);
    }
  }
  // The same split as in the Intro B of 16beat: source 12 is silent for types 8 to 18.
  EXPECT_EQ(named(funk_data, "Intro C").rules[12]->chord_mask, types(0, 7) | types(19, 33));
  // The same source keeps its Melody table in Main A, so the override in Intro C does not spread
  // to other sections.
  EXPECT_EQ(named(funk_data, "Main A").rules[12]->ranges[1].ntt, transform::MELODY);
}

using testing::voice;

TEST(FixtureVoices, ComeFromTheSourceChannelByRoutingMode) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = load_fixture("16beat.S556.prs");
  ASSERT_TRUE(style);
  // A default PartVoice is the "no voice" value that the comparisons below use.
  const PartVoice none;
  // Main A: part 4 plays source 15, whose voice the "SInt" section sets; nothing feeds part 7.
  const std::array<PartVoice, 8> main_a = {voice(127, 0, 0), voice(127, 0, 0), voice(8, 0, 17), voice(8, 0, 3),
                                           voice(0, 114, 4), voice(0, 0, 50),   voice(0, 0, 28), none};
  const StyleData data = StyleData::from_style_with(*style, style_voices());
  EXPECT_EQ(named(data, "Main A").voices, main_a);
  // Part 7 has a voice here but none in Main A, so voices are worked out per section.
  EXPECT_EQ(named(data, "Intro B").voices[7], voice(0, 113, 0));

  // A default VoiceRouting has to leave each part without a voice.
  VoiceRouting off;
  for (const Pattern& p : StyleData::from_style_with(*style, off).patterns)
    for (const PartVoice& v : p.voices) EXPECT_FALSE(v.present);

  VoiceRouting mapped;
  // One mode per part: off, the style's own voice, or a look-up in the map for any higher number.
  mapped.modes = {VoiceRouting::OFF, VoiceRouting::STYLE, 2, 2, 7, VoiceRouting::STYLE, VoiceRouting::STYLE, 2};
  // Each row holds a source MSB, LSB and program, then the target's three. Rows two and three both
  // match 8/0/17, so the result shows which one wins. In the last row 200, 201 and 202 lose their
  // top bit and become 72, 73 and 74.
  mapped.map = {{1, 2, 3, 4, 5, 6}, {8, 0, 17, 0, 0, 33}, {8, 0, 17, 0, 0, 99}, {0, 114, 4, 200, 201, 202}};
  const StyleData mapped_data = StyleData::from_style_with(*style, mapped);
  const auto& voices = named(mapped_data, "Main A").voices;
  EXPECT_EQ(voices[0], none);                   // off
  EXPECT_EQ(voices[1], voice(127, 0, 0));       // the style's voice
  EXPECT_EQ(voices[2], voice(0, 0, 33));        // the first matching row
  EXPECT_EQ(voices[3], none);                   // no row for 8/0/3
  EXPECT_EQ(voices[4], voice(72, 73, 74));      // any mode above 1 maps; the target masked to 0-127
  EXPECT_EQ(voices[5], voice(0, 0, 50));
  EXPECT_EQ(voices[7], none);                   // no source at all
  // Asks the router directly: part 2's voice has a row, while part 3's is in map mode but has
  // none.
  EXPECT_TRUE(mapped.route(2, {8, 0, 17}));
  EXPECT_FALSE(mapped.route(3, {8, 0, 3}));
}

TEST(FixtureVoices, ProgramChangesInsideASectionAreNotItsVoice) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = load_fixture("JazzWaltzMed.S351.sst");
  ASSERT_TRUE(style);
  const StyleData data = StyleData::from_style_with(*style, style_voices());
  const Pattern& main_c = named(data, "Main C");
  // Nothing feeds part 0; part 2 plays sources 9 and 10 and takes source 9's setup voice.
  EXPECT_FALSE(main_c.voices[0].present);
  EXPECT_EQ(main_c.voices[2], voice(0, 0, 32));
  // Part 4 shows a voice with a non-zero bank LSB coming through whole.
  EXPECT_EQ(main_c.voices[4], voice(0, 115, 26));
}

TEST(FixtureSetup, ControllersOfTheSetupSectionInFileOrder) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto beat = load_fixture("16beat.S556.prs");
  ASSERT_TRUE(beat);
  // The member is taken out of a temporary StyleData, so it must be held by value.
  const auto setup = StyleData::from_style_with(*beat, style_voices()).setup;
  // Fatal, since fixed positions are read below.
  ASSERT_EQ(setup.size(), 28u);
  using Message = std::array<u8, 3>;
  // The list opens on channel 15 and ends on channel 8, which shows that it is not sorted by
  // channel.
  EXPECT_EQ(setup.front(), (Message{0xBF, 7, 58}));
  EXPECT_EQ(setup[1], (Message{0xBF, 91, 22}));
  EXPECT_EQ(setup[3], (Message{0xBF, 71, 56}));
  EXPECT_EQ(setup.back(), (Message{0xB8, 91, 30}));

  const auto funk = load_fixture("LingusFunk.S066.sty");
  ASSERT_TRUE(funk);
  const auto funk_setup = StyleData::from_style_with(*funk, style_voices()).setup;
  ASSERT_EQ(funk_setup.size(), 36u);
  EXPECT_EQ(funk_setup[1], (Message{0xB8, 11, 127}));  // expression counts
  // Only part channels 8 to 15 appear, and bank selects are absent because they belong to the
  // voice.
  for (const Message& m : funk_setup) {
    EXPECT_GE(m[0], 0xB8);
    EXPECT_NE(m[1], 0);
    EXPECT_NE(m[1], 32);
  }
}

}  // namespace
}  // namespace style_engine

// Prepared style data of small generated styles: what the factory styles do not show.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sty-format/tests/builder.h"
#include "style-engine/style_data.h"
#include "style-engine/tests/harness.h"

namespace style_engine {
namespace {

using namespace sty_format::testing;
using sty_format::Style;
using sty_format::smf::TrackEvent;
using transform::ChannelRule;
using transform::RangeRule;
namespace casm = sty_format::casm;
using Index = std::optional<u16>;

// Builds a time signature meta event at tick 0. The denominator goes in as a power of two, so (6,
// 3) is 6/8 and (3, 2) is 3/4; passing the denominator itself would give a wrong bar length.
TrackEvent time_signature(u8 numerator, u8 power) {
  return {0, sty_format::smf::Meta{0x58, {numerator, power, 24, 8}}};
}
// Stores microseconds per quarter note as three bytes, high byte first, so bits above the 24th are
// dropped. 400000 is 0x061A80 and gives 06 1A 80, which is 150 BPM.
TrackEvent tempo(std::uint32_t micros) {
  return {0, sty_format::smf::Meta{0x51, {u8(micros >> 16), u8(micros >> 8), u8(micros)}}};
}

// Writes a whole file to bytes and parses it back, so the tests work on what the parser yields,
// not on a hand-filled Style. If parsing fails, the failure is recorded and an empty Style
// returned; the test then runs on, and its later size assertions stop it.
Style make_style(std::vector<TrackEvent> events, std::optional<u64> end, const std::optional<casm::Casm>& block,
                 std::uint16_t ppq = 480) {
  Bytes file = concat({header(0, 1, ppq), track_chunk(track_of(std::move(events), end))});
  if (block) file = concat({file, chunk_of("CASM", block->write())});
  auto style = Style::parse(file);
  EXPECT_TRUE(style.ok());
  // Fires only when a block was given and the file parsed but came back without it. Otherwise a
  // lost block would look like a style without CASM and get the default rules.
  EXPECT_TRUE(!block || !style.ok() || style->casm() != nullptr) << "the CASM block did not read back";
  return style.ok() ? std::move(style).value() : Style{};
}

// Section names go in as raw bytes; one string may name several sections, separated by commas.
casm::Sdec sdec(std::string_view names) { return {Bytes(names.begin(), names.end())}; }

// The default masks let everything through: 0x03 and four 0xFF bytes set 34 chord bits, 0x0F and
// 0xFF set 12 note bits. Root 0 with type 2 is a source pattern written in C Maj7.
casm::ChannelCommon common(u8 source, u8 dest, std::array<u8, 5> chord_mute = {0x03, 0xFF, 0xFF, 0xFF, 0xFF},
                           std::array<u8, 2> note_mute = {0x0F, 0xFF}, u8 root = 0, u8 type = 2) {
  casm::ChannelCommon c;
  c.source_channel = source;
  c.dest_channel = dest;
  c.note_mute = note_mute;
  c.chord_mute = chord_mute;
  c.source_root = root;
  c.source_chord = type;
  return c;
}

// The rule's fields are NTR, NTT with the bass flag, high key, low limit, high limit and RTR, in
// that order.
casm::Ctab ctab(u8 source, u8 dest, casm::RangeRule rule = {1, 2, 7, 0, 127, 1}) {
  return {common(source, dest), rule, {0}};
}

using testing::style_voices;

using testing::voice;

TEST(StyleData, WithoutCasmTheDefaultRulesAndOwnChannels) {
  const Style style = make_style(
      {marker(0, "SFF1"), marker(0, "SInt"), channel(0, 0xBB, 0, 3), channel(0, 0xCB, 5), channel(0, 0xCA, 9),
       marker(1920, "Main A"), channel(1920, 0xCA, 33), channel(1920, 0x90, 60, 100), channel(1920, 0x98, 36, 90),
       channel(1930, 0x9A, 40, 80), channel(2000, 0xCC, 7), channel(2400, 0x8A, 40, 0), channel(2400, 0x88, 36, 0),
       channel(2500, 0x9F, 72, 70)},
      1920 + 3840, std::nullopt);
  const StyleData data = StyleData::from_style_with(style, style_voices());
  ASSERT_EQ(data.patterns.size(), 1u);
  const Pattern& main = data.patterns[0];

  // Rules are indexed by source channel, and the defaults cover channels 8 to 15 only. The note on
  // channel 0 at tick 1920 is therefore dropped from the events.
  for (int c = 0; c < 8; ++c) EXPECT_FALSE(main.rules[c]) << c;
  struct Row {
    u8 ntr, ntt;
    bool bass;
    u8 high_key;
    bool unchorded;
  };
  // One row per channel from 8 up, so the third row, the one with the bass flag, is channel 10.
  const Row rows[8] = {{1, 0, false, 6, true},  {1, 0, false, 6, true},  {0, 1, true, 5, false},
                       {1, 2, false, 7, false}, {1, 2, false, 7, false}, {1, 2, false, 7, false},
                       {0, 1, false, 7, false}, {0, 1, false, 7, false}};
  for (u8 c = 8; c < 16; ++c) {
    ASSERT_TRUE(main.rules[c]) << int(c);
    const ChannelRule& rule = *main.rules[c];
    const Row& row = rows[c - 8];
    EXPECT_EQ(rule.source_channel, c);
    EXPECT_EQ(rule.dest_channel, c);
    EXPECT_EQ(rule.chord_mask, ~std::uint64_t{0});
    EXPECT_EQ(rule.note_mask, 0xFFF);
    EXPECT_EQ(rule.source_root, 0);
    EXPECT_EQ(rule.source_type, 2);
    EXPECT_EQ(rule.low_border, 0);
    EXPECT_EQ(rule.high_border, 127);
    EXPECT_EQ(rule.plays_unchorded, row.unchorded);
    for (const RangeRule& range : rule.ranges)
      EXPECT_EQ(range, (RangeRule{row.bass, row.ntr, 1, row.ntt, row.high_key, 0, 127})) << int(c);
  }

  // Channel 0 has no part; the others keep their own channel.
  const std::vector<PatternEvent> events = {{0, 0x98, 36, 90, 8},  {10, 0x9A, 40, 80, 10}, {480, 0x8A, 40, 0, 10},
                                            {480, 0x88, 36, 0, 8}, {580, 0x9F, 72, 70, 15}};
  // Ticks count from the section start: 2400 becomes 480. The two note-offs at 480 keep their file
  // order, channel 10 before channel 8, and the program changes are left out.
  EXPECT_EQ(main.events, events);

  // Part 10's voice at the section start beats the setup's; part 11 takes the setup's (with its bank); a
  // program change later in the section is no voice.
  EXPECT_EQ(main.voices[2], voice(0, 0, 33));
  // Voices are indexed by part, channel less 8. Bank byte 3 comes from controller 0 in the setup;
  // controller 32 is not sent and reads 0.
  EXPECT_EQ(main.voices[3], voice(3, 0, 5));
  EXPECT_FALSE(main.voices[4].present);
  EXPECT_FALSE(main.voices[0].present);
}

TEST(StyleData, CasmWithoutAGroupForTheSectionLeavesItSilent) {
  casm::Casm block;
  // The only group names Main A and sends source channel 0 to part 11. Main B is in no group.
  block.entries.emplace_back(casm::Cseg{{sdec("Main A"), ctab(0, 11)}});
  const Style style = make_style({marker(0, "SFF1"), marker(0, "SInt"), channel(0, 0xCB, 4), marker(480, "Main A"),
                                  channel(480, 0x90, 60, 100), marker(960, "Main B"), channel(960, 0x90, 60, 100),
                                  channel(960, 0x9B, 60, 100)},
                                 1440, block);
  const StyleData data = StyleData::from_style_with(style, style_voices());
  ASSERT_EQ(data.patterns.size(), 2u);
  const Pattern& main_a = data.patterns[0];
  const Pattern& main_b = data.patterns[1];
  EXPECT_TRUE(main_a.rules[0]);
  // The status byte carries the destination, so 0x90 becomes 0x9B, while the last field keeps
  // source channel 0.
  EXPECT_EQ(main_a.events, (std::vector<PatternEvent>{{0, 0x9B, 60, 100, 0}}));
  // Part 11 plays source 0, which has no voice; nothing else has a source.
  for (const PartVoice& v : main_a.voices) EXPECT_FALSE(v.present);
  // Once a CASM block is present, a section it does not name gets no default rules. Even the note
  // on channel 11, which those rules would play, is dropped, and the setup's program for channel
  // 11 gives no voice.
  for (const auto& rule : main_b.rules) EXPECT_FALSE(rule);
  EXPECT_TRUE(main_b.events.empty());
  for (const PartVoice& v : main_b.voices) EXPECT_FALSE(v.present);
}

TEST(StyleData, Sff2ChannelItemsNormalised) {
  casm::Ctb2 first;
  // The values run over their fields on purpose of the checks below: 0x06 has a bit above the 34
  // chord bits, 0xF5 has a high nibble outside the 12 note bits, root 14 exceeds an octave and
  // type 40 is past the last chord type.
  first.common = common(11, 11, {0x06, 0x80, 0x01, 0x00, 0x81}, {0xF5, 0x0A}, 14, 40);
  first.middle_low = 48;
  first.middle_high = 72;
  first.low = {5, 0x83, 14, 0x90, 0xFF, 7};     // NTR 5, Melodic Minor on the bass, RTR 7
  first.middle = {2, 0x05, 3, 0, 127, 4};        // Guitar with a guitar NTT
  first.high = {0, 12, 11, 60, 100, 5};          // NTT 12 is no NTT
  casm::Ctb2 guitar;
  guitar.common = common(12, 12);
  guitar.middle_low = 0;
  guitar.middle_high = 127;
  guitar.low = guitar.middle = {2, 0x00, 7, 0, 127, 1};
  guitar.high = {1, 0x02, 7, 0, 127, 1};
  casm::Ctb2 second = first;  // a second item for source 11: ignored
  second.common.dest_channel = 14;
  second.middle = {1, 0x01, 7, 0, 127, 1};
  // The rule's slot comes from the low nibble, 0x1D to 13, but the rule keeps the full byte as its
  // source. Events of channel 13 are compared with that byte and do not match.
  casm::Ctb2 high_source = guitar;  // source byte 0x1D fills rule 13
  high_source.common = common(0x1D, 13);
  casm::Casm block;
  // The name list must match Main A although it also holds Main B. A Cntt item pairs a source
  // channel with an NTT byte whose top bit is the bass flag; the raw Ctab item adds no rule.
  block.entries.emplace_back(casm::Cseg{{sdec("Main A, Main B"), first, guitar, second, high_source,
                                         casm::Cntt{12, 0x81}, casm::Cntt{5, 0x02}, casm::Cntt{20, 0x01},
                                         casm::Other{sty_format::chunk::make_tag("Ctab"), Bytes(26, 0)}}});
  const Style style = make_style({marker(0, "SFF2"), marker(0, "Main A"), channel(0, 0x9B, 50, 90),
                                  channel(10, 0x9C, 50, 90), channel(20, 0x9D, 50, 90)},
                                 1920, block);
  const StyleData data = StyleData::from_style_with(style, style_voices());
  ASSERT_EQ(data.patterns.size(), 1u);
  const Pattern& main = data.patterns[0];

  ASSERT_TRUE(main.rules[11]);
  const ChannelRule& rule = *main.rules[11];
  EXPECT_EQ(rule.dest_channel, 11);  // the first item's
  // 0xF5 loses its high nibble and 0x0A follows as the low byte, giving 0x50A.
  EXPECT_EQ(rule.note_mask, 0x50A);
  // The last byte holds the lowest types: 0x81 sets bits 0 and 7, 0x01 bit 16, 0x80 bit 31. Of
  // 0x06 only the bit for type 33 counts here; the next one up lies outside the mask, and
  // plays_unchorded is expected true.
  EXPECT_EQ(rule.chord_mask, std::uint64_t{1} << 0 | 1u << 7 | 1u << 16 | 1u << 31 | std::uint64_t{1} << 33);
  EXPECT_TRUE(rule.plays_unchorded);
  // Root 14 wraps by the octave to 2, while type 40 is out of range and reads as 2, Maj7.
  EXPECT_EQ(rule.source_root, 2);
  EXPECT_EQ(rule.source_type, 2);
  EXPECT_EQ(rule.low_border, 48);
  EXPECT_EQ(rule.high_border, 72);
  // Each field is brought into range: NTR 5 becomes Root Fixed, RTR 7 becomes 1, 0x83 splits into
  // the bass flag and NTT 3, high key 14 wraps to 2, and the limits lose their top bit, 0x90 to 16
  // and 0xFF to 127.
  EXPECT_EQ(rule.ranges[0], (RangeRule{true, transform::ROOT_FIXED, 1, 3, 2, 16, 127}));
  EXPECT_EQ(rule.ranges[1], (RangeRule{false, transform::GUITAR, 4, transform::GUITAR_NTT, 3, 0, 127}));
  EXPECT_EQ(rule.ranges[2], (RangeRule{false, transform::ROOT_TRANS, 5, transform::BYPASS, 11, 60, 100}));

  // Cntt 0x81 over source 12: Guitar ranges stay any-guitar, the other takes Melody; all gain the bass.
  ASSERT_TRUE(main.rules[12]);
  EXPECT_EQ(main.rules[12]->ranges[0], (RangeRule{true, transform::GUITAR, 1, transform::GUITAR_NTT, 7, 0, 127}));
  EXPECT_EQ(main.rules[12]->ranges[1], main.rules[12]->ranges[0]);
  EXPECT_EQ(main.rules[12]->ranges[2], (RangeRule{true, transform::ROOT_FIXED, 1, transform::MELODY, 7, 0, 127}));
  ASSERT_TRUE(main.rules[13]);
  EXPECT_EQ(main.rules[13]->source_channel, 0x1D);
  // Cntt items for channels without a rule change nothing.
  EXPECT_FALSE(main.rules[5]);
  int present = 0;
  for (const auto& r : main.rules) present += r.has_value();
  // Sources 11, 12 and 0x1D make the three; the second item for source 11 and the stray Cntt items
  // add none.
  EXPECT_EQ(present, 3);

  // Events follow the first item of their channel; channel 13 has no item of its own (0x1D is not 13).
  EXPECT_EQ(main.events, (std::vector<PatternEvent>{{0, 0x9B, 50, 90, 11}, {10, 0x9C, 50, 90, 12}}));
}

TEST(StyleData, Sff1ChannelItemsNormalised) {
  casm::Casm block;
  casm::Cseg group{{sdec("Main A")}};
  const u8 ntts[] = {0, 1, 2, 3, 4, 5, 6, 0x83};
  // SFF1 numbers its NTTs differently: 3 means Melody with the bass flag, 4 maps to 3, and 6 falls
  // back to 0. The top bit is no bass flag here, so 0x83 also gives 0, with bass off.
  const u8 expected_ntt[] = {0, 1, 2, 1, 3, 5, 0, 0};
  for (u8 i = 0; i < 8; ++i) group.items.push_back(ctab(i, u8(8 + i), {u8(i % 3), ntts[i], 19, 0xA0, 0x7F, 9}));
  block.entries.emplace_back(group);
  const StyleData data = StyleData::from_style_with(
      make_style({marker(0, "SFF1"), marker(0, "Main A"), channel(0, 0x90, 60, 1)}, 480, block), style_voices());
  ASSERT_EQ(data.patterns.size(), 1u);
  for (u8 i = 0; i < 8; ++i) {
    ASSERT_TRUE(data.patterns[0].rules[i]);
    const ChannelRule& rule = *data.patterns[0].rules[i];
    EXPECT_EQ(rule.low_border, 0);
    EXPECT_EQ(rule.high_border, 127);
    // NTR 2 reads as 1, since SFF1 gets no Guitar rule here. High key 19 wraps to 7, the low limit
    // 0xA0 becomes 0x20 and RTR 9 becomes 1.
    const RangeRule expected{i == 3, u8(i % 3 != 0 ? 1 : 0), 1, expected_ntt[i], 7, 0x20, 0x7F};
    for (const RangeRule& range : rule.ranges) EXPECT_EQ(range, expected) << "NTT byte " << int(ntts[i]);
  }
}

TEST(StyleData, OnlySetupSectionsGiveNoPatternButTheirSetup) {
  const Style style = make_style(
      {time_signature(6, 3), tempo(400000), marker(0, "SFF2"), marker(0, "SInt"), channel(0, 0xB8, 7, 100),
       channel(0, 0xB9, 10, 30), channel(0, 0xBA, 11, 90), channel(0, 0xBB, 71, 1), channel(0, 0xBB, 72, 2),
       channel(0, 0xBB, 73, 3), channel(0, 0xBB, 74, 4), channel(0, 0xBC, 91, 5), channel(0, 0xBD, 93, 6),
       channel(0, 0xBE, 94, 7), channel(0, 0xBF, 7, 8),
       // Not setup: another controller, bank select, a channel below 8, a program change.
       channel(0, 0xBF, 1, 9), channel(0, 0xBF, 0, 1), channel(0, 0xB7, 7, 10), channel(0, 0xCF, 3)},
      960, std::nullopt);
  const StyleData data = StyleData::from_style_with(style, style_voices());
  EXPECT_TRUE(data.patterns.empty());
  EXPECT_TRUE(data.bars.empty());
  EXPECT_EQ(data.sections, SectionMap{});
  using Message = std::array<u8, 3>;
  // The accepted controllers come out in file order, with the channel still in the status byte.
  EXPECT_EQ(data.setup, (std::vector<Message>{{0xB8, 7, 100}, {0xB9, 10, 30}, {0xBA, 11, 90}, {0xBB, 71, 1},
                                              {0xBB, 72, 2},   {0xBB, 73, 3},  {0xBB, 74, 4},  {0xBC, 91, 5},
                                              {0xBD, 93, 6},   {0xBE, 94, 7},  {0xBF, 7, 8}}));
  EXPECT_EQ(data.bar_ticks, 1440u);  // 6/8 at PPQ 480
  // 60,000,000 microseconds a minute over 400,000 a quarter note.
  EXPECT_DOUBLE_EQ(data.tempo_bpm, 150.0);
  EXPECT_EQ(data.ppq, 480u);
}

// Main A ends at the tick where it starts, as Main B follows at once, so its length is zero and it
// gives no pattern. Ending A has length but no events and is still kept.
TEST(StyleData, SectionsAtOneTickGiveNoPattern) {
  const Style style = make_style({marker(0, "SFF2"), marker(0, "Main A"), marker(0, "Main B"),
                                  channel(0, 0x98, 36, 100), marker(1920, "Main C"), channel(1920, 0x98, 38, 100),
                                  marker(3840, "Ending A")},
                                 5760, std::nullopt);
  const StyleData data = StyleData::from_style_with(style, style_voices());
  ASSERT_EQ(data.patterns.size(), 3u);
  EXPECT_EQ(data.patterns[0].name, "Main B");
  EXPECT_EQ(data.patterns[1].name, "Main C");
  EXPECT_EQ(data.patterns[2].name, "Ending A");
  EXPECT_EQ(data.patterns[1].events.front().tick, 0u);
  SectionMap expected;
  // The map holds positions in the pattern list, not in the style's sections: with Main A gone,
  // Main B is 0 and Main C is 1.
  expected.main = {std::nullopt, Index(0), Index(1), std::nullopt};
  expected.ending[0] = 2;
  EXPECT_EQ(data.sections, expected);
  // Each pattern lasts 1920 ticks, one bar of four quarters at PPQ 480, the length used when no
  // time signature is given.
  EXPECT_EQ(data.bars, (std::vector<u64>{1, 1, 1}));
}

TEST(StyleData, BarsRoundUpIn34AtPpq480) {
  const Style style = make_style(
      {time_signature(3, 2), marker(0, "SFF2"), marker(0, "Main A"), channel(0, 0x98, 36, 100)}, 1441, std::nullopt);
  const StyleData data = StyleData::from_style_with(style, style_voices());
  EXPECT_EQ(data.bar_ticks, 1440u);
  ASSERT_EQ(data.patterns.size(), 1u);
  // The length stays exact; only the bar count rounds up, so one tick past 1440 makes two bars.
  EXPECT_EQ(data.patterns[0].length, 1441u);
  EXPECT_EQ(data.bars, (std::vector<u64>{2}));
  EXPECT_EQ(data.sections.main[0], Index(0));
}

TEST(StyleData, PpqZeroCountsAsOne) {
  const Style style =
      make_style({marker(0, "SFF2"), marker(0, "Main A"), channel(5, 0x98, 36, 100)}, 7, std::nullopt, 0);
  const StyleData data = StyleData::from_style_with(style, style_voices());
  // Both values must be at least 1 because they serve as divisors. The bar here is a single tick,
  // so seven ticks make seven bars.
  EXPECT_EQ(data.ppq, 1u);
  EXPECT_EQ(data.bar_ticks, 1u);
  EXPECT_EQ(data.bars, (std::vector<u64>{7}));
}

TEST(StyleData, PlayableEventsOnlyMaskedAndSortedByTick) {
  Style style = make_style({marker(0, "SFF2"), marker(100, "Main A"), channel(100, 0x98, 36, 100),
                            channel(100, 0xB8, 0, 1), channel(100, 0xB8, 32, 2), channel(100, 0xC8, 5),
                            channel(110, 0xA8, 36, 50), channel(120, 0xD8, 40), channel(130, 0xE8, 0, 64),
                            channel(140, 0xB8, 64, 127), channel(150, 0xB8, 1, 20), channel(160, 0x88, 36, 0)},
                           400, std::nullopt);
  // Events edited in memory: out of order, before the section's start, with bytes out of range.
  auto& events = style.sections[1].events;
  // Data bytes are masked to seven bits: 200 becomes 72 and 255 becomes 127.
  events.push_back(channel(105, 0x98, 200, 255));
  // Tick 40 lies before the section start at 100; it is held at 0 rather than wrapping below zero,
  // and sorts behind the note already there.
  events.push_back(channel(40, 0x98, 38, 90));
  // Shares tick 105 with its note-on. The sort must keep equal ticks in order, or the off would
  // come first and the note would hang.
  events.push_back(channel(105, 0x88, 200, 0));
  const StyleData data = StyleData::from_style_with(style, style_voices());
  ASSERT_EQ(data.patterns.size(), 1u);
  EXPECT_EQ(data.patterns[0].events,
            (std::vector<PatternEvent>{{0, 0x98, 36, 100, 8},
                                       {0, 0x98, 38, 90, 8},
                                       {5, 0x98, 72, 127, 8},
                                       {5, 0x88, 72, 0, 8},
                                       {10, 0xA8, 36, 50, 8},
                                       {20, 0xD8, 40, 0, 8},
                                       {30, 0xE8, 0, 64, 8},
                                       {40, 0xB8, 64, 127, 8},
                                       {50, 0xB8, 1, 20, 8},
                                       {60, 0x88, 36, 0, 8}}));
}

TEST(SectionMap, IndexesTheSeventeenNames) {
  std::vector<Pattern> patterns;
  for (const char* name : {"Intro A", "Main A", "Fill In AA", "Fill In BA", "Ending A", "Fill In AB", "Main E",
                           "Main A", "Intro D", "Ending D", "Fill In DD", "Main", "Fill In AC"})
    patterns.push_back(Pattern{name, {}, {}, {}, 1});
  // Only the pattern's name and position decide its slot; the other fields stay empty here.
  const SectionMap map(patterns);
  EXPECT_EQ(map.intro, (std::array<Index, 4>{Index(0), std::nullopt, std::nullopt, Index(8)}));
  EXPECT_EQ(map.main, (std::array<Index, 4>{Index(7), std::nullopt, std::nullopt, std::nullopt}));  // the later one
  // A fill has a slot only when both letters agree, so AB and AC get none. BA is the break
  // instead.
  EXPECT_EQ(map.fill, (std::array<Index, 4>{Index(2), std::nullopt, std::nullopt, Index(10)}));
  EXPECT_EQ(map.break_fill, Index(3));
  EXPECT_EQ(map.ending, (std::array<Index, 4>{Index(4), std::nullopt, std::nullopt, Index(9)}));
  // Intro is 0, main 1, fill 2, break 3, ending 4 and other 5. The first Main A, at position 1,
  // counts as other because the later one took its slot.
  const u8 kinds[] = {0, 5, 2, 3, 4, 5, 5, 1, 0, 4, 2, 5, 5};
  for (std::size_t i = 0; i < patterns.size(); ++i) EXPECT_EQ(map.kind(i), kinds[i]) << patterns[i].name;
  EXPECT_EQ(map.kind(100), SectionMap::OTHER);
  // 0x10000 cut to 16 bits would be 0 and pass for Intro A, so the index must be compared at full
  // width.
  EXPECT_EQ(map.kind(0x10000), SectionMap::OTHER);
}

TEST(VoiceRouting, RoutesByMode) {
  VoiceRouting routing;
  // One mode per part: 0 routes nothing, 1 routes any voice, 2 only voices in the map. Part 8 is
  // past the end and must give false, not read beyond the array.
  routing.modes = {0, 1, 2, 3, 1, 1, 1, 1};
  // The first three numbers are the voice to match, the last three its replacement.
  routing.map = {{8, 0, 17, 1, 2, 3}};
  const sty_format::edit::Voice listed{8, 0, 17};
  const sty_format::edit::Voice other{8, 0, 18};
  EXPECT_FALSE(routing.route(0, listed));
  EXPECT_TRUE(routing.route(1, other));
  EXPECT_TRUE(routing.route(2, listed));
  EXPECT_FALSE(routing.route(2, other));
  EXPECT_TRUE(routing.route(3, listed));
  EXPECT_FALSE(routing.route(8, listed));
  EXPECT_EQ(routing.voice_for(2, listed), (sty_format::edit::Voice{1, 2, 3}));
  // Mode 1 hands back a voice that is not in the map unchanged, while mode 2 gives none for it.
  EXPECT_EQ(routing.voice_for(1, other), other);
  EXPECT_EQ(routing.voice_for(2, other), std::nullopt);
  EXPECT_EQ(routing.voice_for(0, listed), std::nullopt);
}

}  // namespace
}  // namespace style_engine

// Quantize grids, interactive quantizing, auto-quantize of takes and velocity levelling, at PPQ 1920 and 480.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/quantize.h"
#include "editing/tests/fixtures.h"

namespace style_editor::quantize {
namespace {

// Straight grids divide the PPQ, while triplet grids divide twice the PPQ, so 1/4 T at 1920 is
// 3840 / 3 = 1280. At PPQ 8 the order of operations shows: 16 / 3 gives 5, whereas 8 / 3 doubled
// would give 4.
TEST(Grid, StepsLabelsAndNames) {
  const std::vector<std::uint64_t> at_1920 = {1920, 960, 480, 240, 1280, 640, 320, 160};
  const std::vector<std::uint64_t> at_480 = {480, 240, 120, 60, 320, 160, 80, 40};
  const std::vector<std::uint64_t> at_8 = {8, 4, 2, 1, 5, 2, 1, 1};  // 8 / 12 = 0 counts as 1
  const std::vector<std::string> labels = {"1/4", "1/8", "1/16", "1/32", "1/4 T", "1/8 T", "1/16 T", "1/32 T"};
  for (std::size_t i = 0; i < kGrids.size(); ++i) {
    // The enum's values must match the positions in kGrids, because the expected tables here are
    // indexed by position.
    EXPECT_EQ(std::size_t(kGrids[i]), i);
    EXPECT_EQ(step(kGrids[i], 1920), at_1920[i]);
    EXPECT_EQ(step(kGrids[i], 480), at_480[i]);
    EXPECT_EQ(step(kGrids[i], 8), at_8[i]);
    EXPECT_EQ(label(kGrids[i]), labels[i]);
  }
  // Even a PPQ of 0 gives a step of 1, so a step can be used as a divisor.
  EXPECT_EQ(step(Grid::Quarter, 0), 1u);
  // Twice 65535 is 131070, which does not fit in 16 bits, so the product has to be formed in a
  // wider type.
  EXPECT_EQ(step(Grid::QuarterTriplet, 65535), 43690u);  // 2 x PPQ before dividing
}

TEST(Grid, JsonByVariantName) {
  for (Grid grid : kGrids) {
    const std::string text = common::json::to_compact(grid);
    EXPECT_EQ(text, "\"" + std::string(name(grid)) + "\"");
    EXPECT_EQ(*common::json::read<Grid>(text), grid);
  }
  const auto unknown = common::json::read<Grid>("\"Sixteenths\"");
  ASSERT_FALSE(unknown.ok());
  // Searching backwards from position 0 makes this a prefix test, so the rest of the list of
  // variants may change freely.
  EXPECT_EQ(unknown.error().message().rfind("unknown variant `Sixteenths`, expected one of `Quarter`", 0), 0u)
      << unknown.error().message();
  EXPECT_FALSE(common::json::read<Grid>("2").ok());
}

// Both lists hold the notes in the same order, as apply does not sort. A loop of 0 means there is
// no end to wrap at.
struct ApplyCase {
  std::string name;
  std::uint32_t ppq;
  Quantize settings;
  std::uint64_t loop;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> before;  // (start, length)
  std::vector<std::pair<std::uint64_t, std::uint64_t>> after;
};

// The grid keeps its default, which the cases below rely on being a sixteenth: 480 ticks at PPQ
// 1920 and 120 at PPQ 480.
Quantize with(double strength, double swing, double window, bool starts = true, bool ends = false) {
  Quantize q;
  q.strength = strength;
  q.swing = swing;
  q.window = window;
  q.starts = starts;
  q.ends = ends;
  return q;
}

TEST(Quantize, Apply) {
  // Swing delays odd points by that share of half a step: 480 + 0.5 x 240 = 600, and the 75 %
  // limit gives 660. The window is a share of half a step too, limit included, so 0.5 reaches 120
  // ticks. Lengths nearest to one step or less ignore the window: 700 snaps to 480 from 220 ticks
  // away, while 1700, equally far from 1920, stays. Strength 0.5 takes length 100 to 290, halfway
  // to 480.
  const std::vector<ApplyCase> cases = {
      {"nearest point, ties to the earlier", 1920, with(1, 0, 1), 0,
       {{250, 10}, {719, 10}, {721, 10}, {240, 10}, {0, 10}}, {{480, 10}, {480, 10}, {960, 10}, {0, 10}, {0, 10}}},
      {"nearest point at 480", 480, with(1, 0, 1), 0, {{62, 10}, {179, 10}, {181, 10}, {60, 10}},
       {{120, 10}, {120, 10}, {240, 10}, {0, 10}}},
      {"swing puts odd points later", 1920, with(1, 0.5, 1), 0, {{500, 1}, {560, 1}, {1000, 1}, {1500, 1}},
       {{600, 1}, {600, 1}, {960, 1}, {1560, 1}}},
      {"swing at 480", 480, with(1, 0.5, 1), 0, {{125, 1}, {140, 1}, {250, 1}}, {{150, 1}, {150, 1}, {240, 1}}},
      {"swing is at most 75 %", 1920, with(1, 2, 1), 0, {{660, 1}}, {{660, 1}}},
      {"window: only notes near a point move", 1920, with(1, 0, 0.5), 0, {{119, 5}, {120, 5}, {121, 5}, {130, 5}},
       {{0, 5}, {0, 5}, {121, 5}, {130, 5}}},
      {"window at 480", 480, with(1, 0, 0.5), 0, {{29, 5}, {30, 5}, {31, 5}}, {{0, 5}, {0, 5}, {31, 5}}},
      {"strength, halves away from zero", 1920, with(0.5, 0, 1), 0, {{100, 1}, {101, 1}, {479, 1}},
       {{50, 1}, {51, 1}, {480, 1}}},
      {"strength at 480", 480, with(0.5, 0, 1), 0, {{25, 1}, {100, 1}}, {{13, 1}, {110, 1}}},
      {"strength outside 0..1 is clamped", 1920, with(3, 0, 1), 0, {{100, 1}}, {{0, 1}}},
      {"a start moved onto the loop's end wraps", 1920, with(1, 0, 1), 7680, {{7670, 1}, {7000, 1}},
       {{0, 1}, {7200, 1}}},
      {"a start short of the loop's end stays", 1920, with(0.5, 0, 1), 7680, {{7670, 1}}, {{7675, 1}}},
      {"loop at 480", 480, with(1, 0, 1), 1920, {{1918, 1}}, {{0, 1}}},
      {"lengths: short notes snap to a step whatever the window", 1920, with(1, 0, 0.25, true, true),
       0, {{0, 100}, {0, 700}, {0, 1000}, {0, 1500}, {0, 1700}}, {{0, 480}, {0, 480}, {0, 960}, {0, 1440}, {0, 1700}}},
      {"lengths with strength", 1920, with(0.5, 0, 0.25, false, true), 0, {{7, 100}}, {{7, 290}}},
      {"lengths at 480", 480, with(1, 0, 0.25, false, true), 0, {{3, 25}, {3, 175}, {3, 250}, {3, 375}, {3, 425}},
       {{3, 120}, {3, 120}, {3, 240}, {3, 360}, {3, 425}}},
      {"lengths at 480 with strength", 480, with(0.5, 0, 0.25, false, true), 0, {{3, 25}}, {{3, 73}}},
      {"neither starts nor lengths", 1920, with(1, 0, 1, false, false), 0, {{250, 100}}, {{250, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Note> notes;
    std::uint8_t key = 40;
    // Consecutive keys tag the notes, so the check below notices any reordering even where two
    // notes end on the same tick.
    for (auto [start, len] : c.before) notes.push_back({start, len, key++, 77, 3});
    c.settings.apply(notes, c.ppq, c.loop);
    // Fatal on purpose, since the loop below indexes c.after by the position in notes.
    ASSERT_EQ(notes.size(), c.after.size());
    key = 40;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(notes[i].tick, c.after[i].first) << "note " << i;
      EXPECT_EQ(notes[i].len, c.after[i].second) << "note " << i;
      EXPECT_EQ(notes[i].key, key++);  // order, keys, velocities and channels stay
      EXPECT_EQ(notes[i].vel, 77);
      EXPECT_EQ(notes[i].channel, 3);
    }
  }
}

// The loop is signed because a negative value means no loop, while 0 is a real loop length that
// caps notes at 1 tick.
struct AutoCase {
  std::string name;
  std::uint16_t ppq;
  std::int64_t loop;
  bool starts;
  bool ends;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> before;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> after;
};

TEST(AutoQuantize, RoundsStartsAndEnds) {
  // Ends are rounded as positions, not as lengths: a note at 100 of length 900 ends at 1000, which
  // rounds to 960 and leaves 860. An end that does not land after the start gives one whole step,
  // as with {100, 10}. Ties go to the later point, so 240 becomes 480, where Quantize::apply picks
  // 0. The cap to the loop holds even with both roundings off, which turns 5000 into 1920.
  const std::vector<AutoCase> cases = {
      {"looped take", 1920, 7680, true, true, {{7670, 30}, {100, 50}, {3000, 2000}, {240, 10}},
       {{0, 480}, {0, 480}, {2880, 1920}, {480, 480}}},
      {"no loop: no wrap, no cap", 1920, -1, true, true, {{7670, 30}, {0, 20000}}, {{7680, 480}, {0, 20160}}},
      {"ends only", 1920, -1, false, true, {{100, 10}, {100, 900}}, {{100, 480}, {100, 860}}},
      {"starts only keeps lengths, 0 counts as 1", 1920, -1, true, false, {{250, 0}, {719, 33}}, {{480, 1}, {480, 33}}},
      {"a loop of 0 does not wrap and caps lengths at 1", 1920, 0, true, false, {{7670, 30}}, {{7680, 1}}},
      {"lengths at most the loop", 1920, 1920, false, false, {{0, 5000}}, {{0, 1920}}},
      {"at 480", 480, 1920, true, true, {{1918, 8}, {25, 12}, {750, 500}}, {{0, 120}, {0, 120}, {720, 480}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Note> notes;
    for (auto [start, len] : c.before) notes.push_back({start, len, 60, 90, 9});
    auto_quantize(notes, Grid::Sixteenth, c.ppq, c.loop, c.starts, c.ends);
    ASSERT_EQ(notes.size(), c.after.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(notes[i].tick, c.after[i].first) << "note " << i;
      EXPECT_EQ(notes[i].len, c.after[i].second) << "note " << i;
    }
  }
}

TEST(AutoQuantize, HugeTicksSaturateInsteadOfWrapping) {
  const std::uint64_t top = ~std::uint64_t(0);
  // Both the end, start plus 100, and rounding the start up would pass the 64-bit maximum. A
  // wrapped result would land near tick 0, which the lower bound on the tick rules out.
  std::vector<Note> notes = {{top - 3, 100, 60, 90, 0}};
  auto_quantize(notes, Grid::Quarter, 1920, -1, true, true);
  EXPECT_GE(notes[0].tick, top - 1920);
  EXPECT_GE(notes[0].len, 1u);
}

TEST(VelocityLevel, TowardsTheMeanOrAValue) {
  std::vector<Note> notes = {{0, 1, 60, 40, 0}, {1, 1, 60, 80, 0}, {2, 1, 60, 120, 0}};
  VelocityLevel level;
  level.strength = 0.5;
  EXPECT_EQ(level.level_of(notes), 80);
  // The level is worked out once and then passed in, so each note moves towards the same value
  // rather than a mean that shifts as notes change.
  level.apply(notes, 80);
  EXPECT_EQ(notes[0].vel, 60);
  EXPECT_EQ(notes[1].vel, 80);
  EXPECT_EQ(notes[2].vel, 100);

  const std::vector<Note> mean_half = {{0, 1, 60, 1, 0}, {0, 1, 60, 2, 0}};  // 1.5 rounds up
  EXPECT_EQ(VelocityLevel{}.level_of(mean_half), 2);
  // Levels are held to 1..127. A velocity of 0 must not come out, because MIDI treats a note-on
  // with velocity 0 as a note-off.
  EXPECT_EQ((VelocityLevel{1, VelocityLevel::Value{0}}).level_of(notes), 1);
  EXPECT_EQ((VelocityLevel{1, VelocityLevel::Value{200}}).level_of(notes), 127);

  std::vector<Note> full = {{0, 1, 60, 3, 0}, {0, 1, 60, 127, 0}};
  // Without the clamp, strength 2 would overshoot the target: 3 would become 3 + 2 x 93 = 189,
  // beyond the MIDI range.
  VelocityLevel value{2.0, VelocityLevel::Value{96}};  // strength clamped to 100 %
  value.apply(full, value.level_of(full));
  EXPECT_EQ(full[0].vel, 96);
  EXPECT_EQ(full[1].vel, 96);
  VelocityLevel none{0.0, VelocityLevel::Mean{}};
  // The level of 1 is far from the current 96, so any movement at strength 0 would show.
  none.apply(full, 1);
  EXPECT_EQ(full[0].vel, 96);
}

TEST(Scope, SelectedNotesInOrderAndTheRest) {
  const std::vector<Note> notes = {{0, 10, 60, 90, 9}, {0, 10, 64, 90, 9}, {480, 10, 60, 90, 9}, {480, 10, 60, 90, 7}};
  // A note is matched by tick, key and channel together: the last two notes differ only in
  // channel, and just the one on channel 7 is picked. The id at 999 matches nothing and is
  // ignored.
  const piano::Selection selection = {{0, 64, 9}, {480, 60, 7}, {999, 1, 1}};
  const auto scoped = split_scope(notes, &selection);
  EXPECT_EQ(scoped.inside, (std::vector<Note>{notes[1], notes[3]}));
  EXPECT_EQ(scoped.outside, (std::vector<Note>{notes[0], notes[2]}));

  // An empty selection and a null one are opposites: empty puts no note inside, while null means
  // no restriction and puts all of them inside.
  const piano::Selection empty;
  EXPECT_TRUE(split_scope(notes, &empty).inside.empty());
  EXPECT_EQ(split_scope(notes, nullptr).inside, notes);
  EXPECT_TRUE(split_scope(notes, nullptr).outside.empty());
}

}  // namespace
}  // namespace style_editor::quantize

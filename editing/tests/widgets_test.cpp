// The mixer knob's value rules and the playback-target combo's codes and texts.

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "editing/widgets.h"

namespace style_editor::widgets {
namespace {

// Finds the row by controller number, so the tests using it do not depend on the table order. An
// unknown number throws, which fails the test, because there is no row to refer to.
const MixerKnob& knob_of(std::uint8_t controller) {
  for (const auto& row : MIXER_KNOBS)
    if (row.controller == controller) return row;
  throw std::logic_error("no knob row");
}

TEST(MixerKnob, RowsAreTheNineControllersInOrderWithTheirDefaults) {
  const std::vector<std::pair<int, int>> expected = {{7, 100}, {10, 64}, {91, 40}, {93, 0}, {94, 0},
                                                     {74, 64}, {71, 64}, {73, 64}, {72, 64}};
  ASSERT_EQ(MIXER_KNOBS.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(MIXER_KNOBS[i].controller, expected[i].first) << i;
    EXPECT_EQ(MIXER_KNOBS[i].default_value, expected[i].second) << i;
    EXPECT_NE(std::string(MIXER_KNOBS[i].tooltip).find(fmt::format("CC{}", expected[i].first)), std::string::npos) << i;
  }
  // Labels are C strings, and EXPECT_STREQ compares their text instead of their addresses.
  EXPECT_STREQ(MIXER_KNOBS[0].label, "Громк.");
  EXPECT_STREQ(MIXER_KNOBS[8].label, "Затух.");
}

TEST(MixerKnob, DragMovesByPixelsAndKeepsFractions) {
  struct Case {
    float from;
    float dx, dy;
    bool fine;
    float to;
  };
  // The movement is dx - dy, as y grows downwards on the screen. A pixel is worth 0.7, or 0.15
  // with fine: 4 right and 6 up make 10 pixels, so 50 + 7 = 57. The result is held within 0 to
  // 127: 120 + 70 stops at 127, and 5 - 600 * 0.15 = -85 stops at 0.
  const std::vector<Case> cases = {
      {50.0f, 0.0f, -10.0f, false, 57.0f},   // 10 up
      {50.0f, 10.0f, 0.0f, false, 57.0f},    // 10 right
      {50.0f, 0.0f, 10.0f, false, 43.0f},    // 10 down
      {50.0f, 4.0f, -6.0f, false, 57.0f},    // right and up add
      {50.0f, 0.0f, -10.0f, true, 51.5f},    // Shift: fine steps
      {120.0f, 0.0f, -100.0f, false, 127.0f},
      {5.0f, -300.0f, 300.0f, true, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(knob_dragged(c.from, c.dx, c.dy, c.fine), c.to) << c.from << " " << c.dx << " " << c.dy;
  EXPECT_EQ(knob_dragged(10.0f, NAN, 0.0f, false), 10.0f) << "a broken pointer movement moves nothing";
}

TEST(MixerKnob, FineDragsAccumulateInTheStoredFloat) {
  // The float has to be carried from drag to drag, and rounding is only for the value reported.
  // Going on from the rounded 52 would give 53.5, shown as 54 instead of 53.
  float stored = 50.0f;
  stored = knob_dragged(stored, 0.0f, -10.0f, true);
  EXPECT_EQ(knob_rounded(stored), 52) << "51.5 rounds upwards";
  stored = knob_dragged(stored, 0.0f, -10.0f, true);
  EXPECT_EQ(knob_rounded(stored), 53) << "two fine drags of 1.5 make exactly 3";
  float creeping = 50.0f;
  // Each step is below one half, so rounding after every drag would leave the knob at 50 forever.
  for (int i = 0; i < 10; ++i) creeping = knob_dragged(creeping, 1.0f, 0.0f, true);
  EXPECT_EQ(knob_rounded(creeping), 52) << "ten one-pixel drags of 0.15 add up";
}

TEST(MixerKnob, RoundingScrollingAndResult) {
  EXPECT_EQ(knob_rounded(2.5f), 3);
  EXPECT_EQ(knob_rounded(2.49f), 2);
  EXPECT_EQ(knob_rounded(127.0f), 127);
  EXPECT_EQ(knob_rounded(-3.0f), 0);
  struct Case {
    std::uint8_t value;
    float scroll;
    std::uint8_t to;
  };
  // A scroll moves one step at most, whatever its size: 20.0 takes 10 to 11, not to 30. Scrolls of
  // 0.5 and -0.4 move nothing, and the ends hold at 0 and 127.
  for (const auto& c : std::vector<Case>{{64, 1.0f, 65}, {64, -1.0f, 63}, {64, 0.5f, 64}, {64, -0.4f, 64},
                                         {127, 1.0f, 127}, {0, -1.0f, 0}, {10, 20.0f, 11}})
    EXPECT_EQ(knob_scrolled(c.value, c.scroll), c.to) << int(c.value) << " " << c.scroll;
  EXPECT_EQ(knob_result(127, knob_scrolled(127, 1.0f)), std::nullopt) << "a notch up at the top reports nothing";
  EXPECT_EQ(knob_result(30, knob_of(91).default_value), std::optional<std::uint8_t>(40)) << "double click: the default";
  // The stored 0 does not count while the knob is unset. It shows 40, so resetting it to 40 is no
  // change.
  EXPECT_EQ(knob_result(knob_shown(knob_of(91), false, 0), knob_of(91).default_value), std::nullopt)
      << "an unset knob already shows its default";
  EXPECT_EQ(knob_shown(knob_of(7), false, 3), 100);
  EXPECT_EQ(knob_shown(knob_of(7), true, 3), 3);
}

TEST(MixerKnob, AnglesAndTexts) {
  EXPECT_FLOAT_EQ(knob_angle(0), 135.0f);
  EXPECT_FLOAT_EQ(knob_angle(127), 405.0f);
  // The sweep is 270 degrees from 135, so 64 gives 135 + 64 / 127 * 270 = 271.06. The middle value
  // lies just past the top, while the base angle for pan is exactly 270.
  EXPECT_NEAR(knob_angle(64), 271.06f, 0.01f);
  EXPECT_FLOAT_EQ(knob_base_angle(knob_of(10)), 270.0f) << "pan starts at the top";
  EXPECT_FLOAT_EQ(knob_base_angle(knob_of(74)), 270.0f);
  EXPECT_FLOAT_EQ(knob_base_angle(knob_of(7)), 135.0f) << "volume starts at the lower left";
  EXPECT_FLOAT_EQ(knob_base_angle(knob_of(93)), 135.0f);
  struct Case {
    std::uint8_t controller, value;
    const char* text;
  };
  // Pan is written as the distance from 64, so the left side reaches L64 and the right side only
  // R63. The other controllers tested show the plain number.
  for (const auto& c : std::vector<Case>{{10, 64, "C"}, {10, 0, "L64"}, {10, 127, "R63"}, {10, 63, "L1"},
                                         {10, 65, "R1"}, {7, 64, "64"}, {91, 0, "0"}, {72, 127, "127"}})
    EXPECT_EQ(knob_value_text(knob_of(c.controller), c.value), c.text) << int(c.controller) << " " << int(c.value);
}

// The start is the distance from the centre to the edge of the text box in the pointer's
// direction, plus 2, held between 5 and 12. Angle 0 points right and 90 down. Upwards that is 5 +
// 2 = 7, downwards 7 + 2 = 9. A width of 40 would give 20 + 2 = 22 and is cut to 12. The 4 by 4
// box gives 1 + 2 = 3 and is raised to 5.
TEST(MixerKnob, ThePointerStartsPastTheValue) {
  struct Case {
    float degrees, width, height, start;
  };
  // A value 20 wide and 12 high: 10 to each side, 5 above the centre and 7 below it.
  for (const Case& c : std::vector<Case>{{270.0f, 20.0f, 12.0f, 7.0f},
                                         {180.0f, 20.0f, 12.0f, 12.0f},
                                         {90.0f, 20.0f, 12.0f, 9.0f},
                                         {0.0f, 12.0f, 12.0f, 8.0f},
                                         {0.0f, 40.0f, 12.0f, 12.0f},
                                         {270.0f, 4.0f, 4.0f, 5.0f}})
    EXPECT_NEAR(knob_pointer_start(c.degrees, c.width, c.height), c.start, 1e-4f) << c.degrees << " " << c.width;
}

TEST(SlotCombo, ChoicesFollowTheTitles) {
  const auto sixteen = slot_choices(16);
  // 16 slots plus the "off" entry before them and the MIDI output after them. With "off" at index
  // 0, a slot's code equals its index.
  ASSERT_EQ(sixteen.size(), 18u);
  EXPECT_EQ(sixteen.front(), TARGET_OFF);
  EXPECT_EQ(sixteen[16], 16);
  EXPECT_EQ(sixteen.back(), TARGET_MIDI_OUT);
  EXPECT_EQ(slot_choices(3), (std::vector<std::uint8_t>{0, 1, 2, 3, 100}));
  // Without titles the two fixed choices remain.
  EXPECT_EQ(slot_choices(0), (std::vector<std::uint8_t>{0, 100}));
  EXPECT_EQ(slot_choices(40).size(), 18u) << "never more than 16 slots";
}

TEST(SlotCombo, TextsOfTheCodes) {
  const std::vector<std::string> titles = {"Piano", "Strings", "—"};
  struct Case {
    std::uint8_t code;
    const char* text;
  };
  // Code n takes title n - 1, so 3 shows the third title, which is itself a dash. Codes 9 and 16
  // lie beyond the three titles and get the number with an empty name. Codes 0 and 100 have fixed
  // texts and use no title.
  for (const auto& c : std::vector<Case>{{0, "— выкл. —"}, {100, "MIDI-выход (Yamaha)"}, {1, "1: Piano"},
                                         {3, "3: —"}, {9, "9: "}, {16, "16: "}})
    EXPECT_EQ(slot_text(c.code, titles), c.text) << int(c.code);
}

}  // namespace
}  // namespace style_editor::widgets

// The step panel's rules: its PC keys, texts, MIDI buttons and steps list, and the step bar's cursor.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/step_panel.h"

namespace style_editor::stepui {
namespace {

using platform::Key;

TEST(StepPanelKeys, EachKeyItsEffect) {
  struct Case {
    Key key;
    StepPanelResult result;
    std::uint8_t base;
  };
  // Each helper changes one field of a default result. Comparing all three fields below therefore
  // also shows that a key has no second effect.
  const auto changed = [] {
    StepPanelResult r;
    r.settings_changed = true;
    return r;
  };
  const auto action = [](std::uint8_t a) {
    StepPanelResult r;
    r.action = a;
    return r;
  };
  const auto move = [](std::int64_t m) {
    StepPanelResult r;
    r.cursor_move = m;
    return r;
  };
  // A digit key selects the length one below its number, so Num6 gives base 5. The other keys must
  // leave base at its default of 3.
  for (const auto& c : std::vector<Case>{{Key::R, action(0), 3},      {Key::L, action(1), 3},
                                         {Key::Backspace, action(2), 3}, {Key::Num1, changed(), 0},
                                         {Key::Num6, changed(), 5},   {Key::Left, move(-1), 3},
                                         {Key::Right, move(1), 3}}) {
    StepConfig config;
    StepPanelResult result;
    EXPECT_TRUE(panel_key(c.key, config, result)) << int(c.key);
    EXPECT_EQ(result.action, c.result.action) << int(c.key);
    EXPECT_EQ(result.cursor_move, c.result.cursor_move) << int(c.key);
    EXPECT_EQ(result.settings_changed, c.result.settings_changed) << int(c.key);
    EXPECT_EQ(config.base, c.base) << int(c.key);
  }
  StepConfig config;
  StepPanelResult result;
  // An unhandled key returns false and changes nothing. Num7 is among them because the lengths end
  // at Num6.
  EXPECT_FALSE(panel_key(Key::Q, config, result));
  EXPECT_FALSE(panel_key(Key::Num7, config, result));
  EXPECT_EQ(config, StepConfig{});
}

// One config goes through all the presses, so each expectation depends on the state the press
// before it left.
TEST(StepPanelKeys, DotAndTripletExcludeEachOther) {
  StepConfig config;
  StepPanelResult result;
  panel_key(Key::Period, config, result);
  EXPECT_TRUE(config.dotted);
  panel_key(Key::T, config, result);
  EXPECT_TRUE(config.triplet);
  EXPECT_FALSE(config.dotted);
  panel_key(Key::Period, config, result);
  EXPECT_TRUE(config.dotted);
  EXPECT_FALSE(config.triplet);
  panel_key(Key::Period, config, result);
  EXPECT_FALSE(config.dotted) << "pressed twice: both off";
  EXPECT_FALSE(config.triplet);
  EXPECT_TRUE(result.settings_changed);
}

TEST(StepPanelTexts, LengthsAndValues) {
  struct Case {
    std::uint8_t base;
    bool dotted, triplet;
    const char* text;
  };
  // The plain length is 7680 ticks halved base times: base 3 gives 960. A dot multiplies it by
  // 3/2, to 1440, and a triplet by 2/3, to 640. Base 7 is out of range and is treated as 5, giving
  // 240.
  for (const auto& c : std::vector<Case>{{3, false, false, "= 1/8 (960 тиков)"},
                                         {3, true, false, "= 1/8. (1440 тиков)"},
                                         {3, false, true, "= 1/8 T (640 тиков)"},
                                         {4, false, true, "= 1/16 T (320 тиков)"},
                                         {5, true, false, "= 1/32. (360 тиков)"},
                                         {7, false, false, "= 1/32 (240 тиков)"},
                                         {0, false, false, "= 1/1 (7680 тиков)"}}) {
    StepConfig config;
    config.base = c.base;
    config.dotted = c.dotted;
    config.triplet = c.triplet;
    EXPECT_EQ(step_value_text(config, 1920), c.text);
  }
  EXPECT_EQ(length_button(0), "1/1");
  EXPECT_EQ(length_button(5), "1/32");
  // Lengths are indexed from 0 but the keys count from 1.
  EXPECT_EQ(length_key_hover(5), "Клавиша 6");
}

TEST(StepPanelMidi, LearnAssignAndRemove) {
  StepConfig config;
  EXPECT_EQ(action_hover(config, 0), "Клавиша ПК: R");
  EXPECT_EQ(assignment(config, 1), std::nullopt);
  EXPECT_EQ(learn_hover(config, 1),
            "Назначить MIDI-кнопку для «Лига» (общая для песни и стилей): нажмите, затем кнопку, пэд (CC), Program "
            "Change или ноту вне игровой зоны");
  // The map is keyed by command name while the panel functions take an index: 1 finds "step_tie"
  // and 2 finds "step_delete". Channels are held as shown to the user, counted from 1.
  config.midi["step_tie"] = TriggerConfig{TriggerConfig::Type::Cc, 1, 64};
  config.midi["step_delete"] = TriggerConfig{TriggerConfig::Type::Note, 10, 36};
  EXPECT_EQ(action_hover(config, 1), "Клавиша ПК: L · MIDI: CC 64 к1");
  // Key 36 reads as C1, so middle C, key 60, is C3 in these texts.
  EXPECT_EQ(action_hover(config, 2), "Клавиша ПК: Backspace · MIDI: нота C1 к10");
  EXPECT_TRUE(learn_hover(config, 1).ends_with("вне игровой зоны. Сейчас: CC 64 к1"));

  // Learn twice: learn, then cancel.
  EXPECT_EQ(learn_request(-1, 1), 1);
  EXPECT_EQ(learn_label(-1, 1), "Learn");
  EXPECT_EQ(learn_label(1, 1), "ждёт MIDI…");
  // Pressing the button of the action already waiting asks for 255, which cancels learning,
  // instead of its own index.
  EXPECT_EQ(learn_request(1, 1), 255);
  EXPECT_EQ(learn_request(0, 1), 1) << "another action is being learned";

  EXPECT_TRUE(remove_assignment(config, 1));
  EXPECT_FALSE(config.midi.contains("step_tie"));
  EXPECT_TRUE(config.midi.contains("step_delete"));
  // The return value tells whether an assignment was there to remove, so a second removal gives
  // false.
  EXPECT_FALSE(remove_assignment(config, 1));
  EXPECT_EQ(triggers(config)[1].kind, 255) << "sent unassigned";
}

// Even steps are two-note chords and odd ones are rests, each starting 480 ticks after the last.
// The notes sound for only 384 ticks, so a line showing 480 must have taken the step's length and
// not the note's.
StepSession session_with(std::size_t steps) {
  StepSession session;
  for (std::size_t i = 0; i < steps; ++i) {
    song_engine::step::Step step{{}, i * 480, 480};
    if (i % 2 == 0) step.notes = {{i * 480, 384, 60, 100, 0, 0}, {i * 480, 384, 64, 100, 0, 0}};
    session.recorder.steps.push_back(step);
  }
  return session;
}

TEST(StepPanelSteps, TheNewestTen) {
  const PositionText position = [](std::uint64_t tick) { return std::to_string(tick); };
  EXPECT_TRUE(step_lines(session_with(0), position).empty());
  // Of the twelve steps, indices 2 to 11 remain, oldest first: the list starts at 2 * 480 = 960
  // and ends at 11 * 480 = 5280.
  const auto twelve = step_lines(session_with(12), position);
  ASSERT_EQ(twelve.size(), 10u);
  EXPECT_EQ(twelve.front().text, "960 C3 E3 ·480");
  EXPECT_EQ(twelve[1].text, "1440 пауза ·480");
  EXPECT_EQ(twelve.back().text, "5280 пауза ·480");
  // Only the last line, the most recent step, carries the newest mark.
  for (std::size_t i = 0; i < twelve.size(); ++i) EXPECT_EQ(twelve[i].newest, i == 9) << i;

  StepSession held = session_with(1);
  EXPECT_EQ(held_text(held), std::nullopt);
  // The held keys are flags indexed by key number, so the text lists them from low to high
  // whatever the order they were pressed in.
  held.recorder.held[60] = true;
  held.recorder.held[0] = true;
  EXPECT_EQ(held_text(held), "держите: C-2 C3");

  EXPECT_FALSE(at_end(held)) << "unlimited";
  held.recorder.limited = true;
  held.recorder.end = 7680;
  // A cursor equal to the end already counts as at the end, but only while the recorder is
  // limited.
  held.recorder.cursor = 7680;
  EXPECT_TRUE(at_end(held));
}

TEST(StepBar, CursorText) {
  const Meter four = Meter::of(1920, 4, 4);
  EXPECT_EQ(four.bar, 7680u);
  EXPECT_EQ(four.beat, 1920u);
  // Bars and beats count from 1 and ticks from 0: 2000 is one beat of 1920 plus 80, hence beat 2,
  // tick 80.
  EXPECT_EQ(cursor_text(2000, four), "1:2:0080");
  EXPECT_EQ(cursor_text(0, four), "1:1:0000");
  EXPECT_EQ(cursor_text(7680 * 3 + 1920 * 3 + 1919, four), "4:4:1919");
  // The beat follows the denominator: an eighth at PPQ 480 is 240 ticks, and six of them make the
  // bar of 1440.
  const Meter six_eight = Meter::of(480, 6, 8);
  EXPECT_EQ(six_eight.bar, 1440u);
  EXPECT_EQ(six_eight.beat, 240u);
  // A 64th at PPQ 1 is 4 / 64, which integer division turns into 0; the lengths are raised to 1 so
  // that a position can still be divided by them.
  EXPECT_EQ(Meter::of(1, 1, 64).bar, 1u) << "never 0";
}

TEST(StepBar, CursorButtons) {
  const Meter meter = Meter::of(1920, 4, 4);
  const std::uint64_t end = 4 * 7680, step = 960;
  struct Case {
    Placement placement;
    std::uint64_t cursor, to;
  };
  // BarStart goes to the start of the current bar, or one bar back when already there: 7780 gives
  // 7680, and 7680 gives 0. Back and Forward move by one step of 960 and stop at 0 and at the end,
  // so 500 back is 0 and 2000 back is 1040. NextBar from the last bar lands exactly on the end,
  // 30720.
  for (const auto& c : std::vector<Case>{{Placement::BarStart, 7680 + 100, 7680},
                                         {Placement::BarStart, 7680, 0},
                                         {Placement::BarStart, 2 * 7680, 7680},
                                         {Placement::BarStart, 0, 0},
                                         {Placement::BarStart, 500, 0},
                                         {Placement::Back, 500, 0},
                                         {Placement::Back, 2000, 1040},
                                         {Placement::Forward, end - 100, end},
                                         {Placement::Forward, 100, 1060},
                                         {Placement::NextBar, 3 * 7680 + 10, end},
                                         {Placement::NextBar, 10, 7680},
                                         {Placement::Start, 9999, 0}}) {
    EXPECT_EQ(placed(c.placement, c.cursor, step, end, meter), c.to) << int(c.placement) << " from " << c.cursor;
  }
}

}  // namespace
}  // namespace style_editor::stepui

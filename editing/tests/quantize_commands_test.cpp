// The Style tab's quantize and levelling commands and the rules of their panel, on real styles.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/quantize_commands.h"
#include "editing/quantize_rows.h"
#include "editing/tests/fixtures.h"
#include "tests/support/shared_files.h"

namespace style_editor::quantize {
namespace {

// A fixture style open in the editor with one part's notes replaced by known ones.
struct Editor {
  // The part number is shifted by 8 to get the slot that notes are read and written through, so
  // part 2 uses slot 10. That slot is separate from the channel each note carries, which is 11 or
  // 12 in these tests. The check on set_notes is an EXPECT because GoogleTest's fatal ASSERT
  // macros cannot be used in a constructor.
  Editor(const std::string& file, const std::string& section, std::uint8_t part, std::vector<Note> notes)
      : style(testing::style(file)), index(testing::section_named(style, section)), part(part) {
    EXPECT_TRUE(style.set_notes(index, std::uint8_t(part + 8), std::move(notes)).ok());
    // Taken after the part's notes are replaced, so a later difference can come only from the
    // command under test. Part 0 watches slot 9 and the other parts watch slot 8, so the watched
    // slot is never the part's own.
    others = style.notes(index, std::uint8_t(part == 0 ? 9 : 8));
  }
  // Built afresh for each call. Commands must reach this Editor's own style, history and messages
  // through it, since the tests read results back from those members after the temporary is gone.
  StylePart target() { return StylePart{OpenStyle{style, history}, index, part, messages}; }
  std::vector<Note> notes() const { return style.notes(index, std::uint8_t(part + 8)); }
  std::vector<std::uint8_t> velocities() const {
    std::vector<std::uint8_t> out;
    for (const auto& n : notes()) out.push_back(n.vel);
    return out;
  }
  // The neighbouring part's notes stay as they were.
  void expect_others_kept() const { EXPECT_EQ(style.notes(index, std::uint8_t(part == 0 ? 9 : 8)), others); }

  // Keep style declared before index: members are initialised in declaration order, and index is
  // looked up in style.
  sty_format::Style style;
  std::size_t index;
  std::uint8_t part;
  StyleHistory history;
  std::vector<std::string> messages;
  std::vector<Note> others;
};

// Cantabile's Bass plays from channel 11 (0-based) in Main A.
Editor bass(std::vector<std::uint8_t> velocities) {
  std::vector<Note> notes;
  std::uint64_t tick = 0;
  // The increment runs before the value is used, so notes start at 480, 960, 1440 and so on.
  // Distinct rising ticks let velocities() be compared in the order given here.
  for (auto v : velocities) notes.push_back({tick += 480, 240, 40, v, 11});
  return Editor("Cantabile.prs", "Main A", 2, notes);
}

TEST(LevelVelocity, TowardsTheMeanOfThePart) {
  KELVANE_REQUIRE_FIXTURES("styles");
  auto editor = bass({40, 80, 120});
  const VelocityLevel level{0.5, VelocityLevel::Mean{}};
  // With the last argument false the empty selection is ignored and the whole part is levelled.
  // The mean is 80, so half strength takes 40 to 60 and 120 to 100.
  level_velocity(editor.target(), level, {}, false);
  EXPECT_EQ(editor.velocities(), (std::vector<std::uint8_t>{60, 80, 100}));
  EXPECT_EQ(editor.messages, (std::vector<std::string>{"Velocity выровнена: нот 3, к 80, сила 50 %"}));
  EXPECT_EQ(editor.history.undo_label(), "выровнять velocity");
  editor.expect_others_kept();

  // Again at strength 0: nothing changes, no step, and the message still comes.
  level_velocity(editor.target(), VelocityLevel{0, VelocityLevel::Value{127}}, {}, false);
  EXPECT_EQ(editor.history.undo_steps().size(), 1u);
  EXPECT_EQ(editor.messages.back(), "Velocity выровнена: нот 3, к 127, сила 0 %");
}

TEST(LevelVelocity, SelectedScopeKeepsTheOtherNotes) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // The mean comes from the selected notes alone: (40 + 10) / 2 = 25. Over all four notes it would
  // be 62.5, so a scope mistake shows in the result.
  auto editor = bass({40, 80, 120, 10});
  const auto notes = editor.notes();
  const piano::Selection selection = {piano::id(notes[0]), piano::id(notes[3])};
  level_velocity(editor.target(), VelocityLevel{1.0, VelocityLevel::Mean{}}, selection, true);
  EXPECT_EQ(editor.velocities(), (std::vector<std::uint8_t>{25, 80, 120, 25}));
  EXPECT_EQ(editor.messages, (std::vector<std::string>{"Velocity выровнена: нот 2, к 25, сила 100 %"}));

  // Nothing selected: nothing happens, not even a message.
  level_velocity(editor.target(), VelocityLevel{}, {}, true);
  EXPECT_EQ(editor.messages.size(), 1u);
  EXPECT_EQ(editor.history.undo_steps().size(), 1u);
}

TEST(QuantizeNotes, SelectionFollowsTheMovedNotes) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // LingusFunk: PPQ 192, a sixteenth is 48 ticks; Main A is 1536 ticks long.
  Editor editor("LingusFunk.S066.sty", "Main A", 2, {{50, 40, 36, 100, 12}, {100, 40, 38, 100, 12}, {1530, 4, 40, 100, 12}});
  auto notes = editor.notes();
  piano::Selection selection = {piano::id(notes[1]), piano::id(notes[2])};
  // The selection is passed to be changed: a note's id contains its tick, so ids of moved notes
  // would otherwise match nothing.
  quantize_notes(editor.target(), Quantize{}, selection, true);

  // Notes read back in tick order, so the wrapped note, last before the command, now comes first.
  const std::vector<Note> expected = {{0, 4, 40, 100, 12}, {50, 40, 36, 100, 12}, {96, 40, 38, 100, 12}};
  EXPECT_EQ(editor.notes(), expected);  // 1530 wraps to the section's start; 50 was not selected
  EXPECT_EQ(selection, (piano::Selection{{96, 38, 12}, {0, 40, 12}}));
  EXPECT_EQ(editor.history.undo_label(), "квантизация");
  editor.expect_others_kept();

  // The whole part: the selection is left as it was.
  quantize_notes(editor.target(), Quantize{}, selection, false);
  // Only the note at 50 still moves. The selected notes already lie on the grid at 0 and 96, so
  // their ids stay valid without an update.
  EXPECT_EQ(editor.notes()[1].tick, 48u);
  EXPECT_EQ(selection, (piano::Selection{{96, 38, 12}, {0, 40, 12}}));
  EXPECT_EQ(editor.history.undo_steps().size(), 2u);
}

TEST(QuantizeNotes, SelectionOfNoNoteBecomesEmptyAndNothingChanges) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor editor("LingusFunk.S066.sty", "Main A", 2, {{50, 40, 36, 100, 12}});
  // This id matches no note in the part. The command drops it from the selection, and with nothing
  // left in scope it records no undo step.
  piano::Selection selection = {{7, 7, 7}};
  quantize_notes(editor.target(), Quantize{}, selection, true);
  EXPECT_TRUE(selection.empty());
  EXPECT_FALSE(editor.history.can_undo());
  EXPECT_EQ(editor.notes()[0].tick, 50u);
}

TEST(QuantizeNotes, WithoutAStyleNothingHappens) {
  std::vector<std::string> messages;
  piano::Selection selection = {{7, 7, 7}};
  // Without an open style both commands return before touching the selection, so even an id that
  // matches nothing stays in it, unlike in the test above.
  const StylePart none{std::nullopt, 0, 2, messages};
  quantize_notes(none, Quantize{}, selection, true);
  level_velocity(none, VelocityLevel{}, selection, true);
  EXPECT_EQ(selection.size(), 1u);
  EXPECT_TRUE(messages.empty());
}

TEST(Panel, PresetLevelsTheWholePartAndTheLaterRequestWins) {
  KELVANE_REQUIRE_FIXTURES("styles");
  auto editor = bass({40, 80, 120});
  const auto notes = editor.notes();
  piano::Selection selection = {piano::id(notes[0])};

  VelocityLevel level{0.3, VelocityLevel::Mean{}};
  const auto& mf = widgets::kLevelPresets[1];
  EXPECT_EQ(mf.text, "mf 96");
  PanelClicks clicks;
  // Pressing a preset overwrites both strength and target in the caller's level, here 0.3 towards
  // the mean, and also yields the request that run_panel carries out.
  clicks.preset = widgets::press_preset(level, mf);
  EXPECT_EQ(level, (VelocityLevel{1.0, VelocityLevel::Value{96}}));
  run_panel(editor.target(), Quantize{}, level, selection, clicks);
  EXPECT_EQ(editor.velocities(), (std::vector<std::uint8_t>{96, 96, 96}));  // whatever the selection
  EXPECT_EQ(editor.messages.size(), 1u);

  // A preset and "Выровнять выделение" in one frame: the later, the selection, wins.
  clicks.preset = widgets::press_preset(level, widgets::kLevelPresets[0]);
  clicks.level_selection = true;
  run_panel(editor.target(), Quantize{}, level, selection, clicks);
  // Only the first note drops to 64, and just one message is added, so the preset's request is
  // replaced and not run first. The selection still matches because velocity is not part of a
  // note's id.
  EXPECT_EQ(editor.velocities(), (std::vector<std::uint8_t>{64, 96, 96}));
  EXPECT_EQ(editor.messages.size(), 2u);

  // The selection's button is disabled without a selection: the preset stands.
  piano::Selection none;
  EXPECT_FALSE(selection_commands_enabled(none));
  // The clicks still hold both requests. A request from a disabled button must not displace the
  // preset, which therefore levels all three notes.
  run_panel(editor.target(), Quantize{}, level, none, clicks);
  EXPECT_EQ(editor.velocities(), (std::vector<std::uint8_t>{64, 64, 64}));
}

TEST(Panel, QuantizeButtons) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor editor("LingusFunk.S066.sty", "Main A", 2, {{50, 40, 36, 100, 12}, {100, 40, 38, 100, 12}});
  piano::Selection none;
  PanelClicks clicks;
  clicks.quantize_selection = true;  // disabled without a selection
  run_panel(editor.target(), Quantize{}, VelocityLevel{}, none, clicks);
  EXPECT_FALSE(editor.history.can_undo());
  // The selection request is still set here, and being disabled it must not block quantizing the
  // whole part.
  clicks.quantize_all = true;
  run_panel(editor.target(), Quantize{}, VelocityLevel{}, none, clicks);
  EXPECT_EQ(editor.notes()[0].tick, 48u);
  EXPECT_EQ(editor.notes()[1].tick, 96u);
  EXPECT_TRUE(editor.messages.empty());
}

TEST(Rows, ValueFieldPercentAndTooltips) {
  VelocityLevel level;
  EXPECT_EQ(widgets::level_field(level), 100);  // "к значению" starts at 100
  // Switching to a fixed value takes the number shown in the field, so the displayed 100 becomes
  // the stored target.
  widgets::set_level_target(level, true, widgets::level_field(level));
  EXPECT_EQ(level.target, (std::variant<VelocityLevel::Mean, VelocityLevel::Value>{VelocityLevel::Value{100}}));
  widgets::set_level_target(level, true, 42);
  EXPECT_EQ(widgets::level_field(level), 42);
  // With false the target returns to the mean and the number passed along, 42, is dropped.
  widgets::set_level_target(level, false, 42);
  EXPECT_EQ(level.target, (std::variant<VelocityLevel::Mean, VelocityLevel::Value>{VelocityLevel::Mean{}}));

  Quantize q;
  q.swing = widgets::from_percent(66.5);
  EXPECT_DOUBLE_EQ(q.swing, 0.665);
  EXPECT_DOUBLE_EQ(widgets::percent(q.swing), 66.5);
  EXPECT_EQ(widgets::preset_tooltip(widgets::kLevelPresets[2]), "Всей партии сразу velocity 127, 100 %");
}

}  // namespace
}  // namespace style_editor::quantize

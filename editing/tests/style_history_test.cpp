// The style editor's undo, redo, track replacement and paste on real styles.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/style_history.h"
#include "editing/tests/fixtures.h"
#include "tests/support/shared_files.h"

namespace style_editor::history {
namespace {

using sty_format::edit::Note;

// A fixture style open in the editor with the selected section and part.
struct Editor {
  explicit Editor(const std::string& file) : style(testing::style(file)) {}
  StylePart part(const std::string& section, std::uint8_t index) {
    return StylePart{OpenStyle{style, history}, testing::section_named(style, section), index, messages};
  }
  sty_format::Style style;
  StyleHistory history;
  std::vector<std::string> messages;
};

// Records what the step session's hook was told.
struct HookLog {
  std::vector<std::optional<std::string>> calls;
  StepHook hook() {
    return [this](const std::optional<std::string>& label) { calls.push_back(label); };
  }
};

TEST(StyleHistory, UndoAndRedoReportAndAlwaysTellTheStepSession) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor editor("Cantabile.prs");
  const auto original = editor.style;
  const auto target = editor.part("Main A", 2);
  set_track(target, "удалить ноты", {});
  ASSERT_NE(editor.style, original);

  HookLog undo_hook, redo_hook;
  undo(target, undo_hook.hook());
  EXPECT_EQ(editor.style, original);
  undo(target, undo_hook.hook());  // nothing left to undo: no message, the hook still runs
  redo(target, redo_hook.hook());
  redo(target, redo_hook.hook());
  EXPECT_EQ(editor.messages, (std::vector<std::string>{"Отменено: удалить ноты", "Возвращено: удалить ноты"}));
  EXPECT_EQ(undo_hook.calls, (std::vector<std::optional<std::string>>{"удалить ноты", std::nullopt}));
  EXPECT_EQ(redo_hook.calls, (std::vector<std::optional<std::string>>{"удалить ноты", std::nullopt}));

  // Without an open style the hook runs too, and nothing is said.
  std::vector<std::string> messages;
  HookLog no_style;
  undo(StylePart{std::nullopt, 0, 2, messages}, no_style.hook());
  redo(StylePart{std::nullopt, 0, 2, messages}, nullptr);
  EXPECT_EQ(no_style.calls, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_TRUE(messages.empty());
}

TEST(StyleHistory, SetTrackReplacesTheSelectedPartAsOneLabelledStep) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor editor("16beat.S556.prs");
  const auto target = editor.part("Main B", 2);  // Bass: channel 11
  const std::size_t main_b = target.section;
  const auto chord = editor.style.notes(main_b, 11);
  ASSERT_FALSE(chord.empty());
  const std::vector<Note> bass = {{0, 480, 40, 100, 10}, {960, 480, 43, 90, 10}};
  set_track(target, "нарисовать ноту", bass);
  EXPECT_EQ(editor.style.notes(main_b, 10), bass);
  EXPECT_EQ(editor.style.notes(main_b, 11), chord);  // other parts stay
  EXPECT_EQ(editor.history.undo_label(), "нарисовать ноту");
  EXPECT_EQ(editor.history.undo_steps().size(), 1u);

  set_track(target, "нарисовать ноту", bass);  // the same notes again: no step
  EXPECT_EQ(editor.history.undo_steps().size(), 1u);

  std::vector<std::string> messages;
  set_track(StylePart{std::nullopt, 0, 2, messages}, "удалить ноты", bass);
  EXPECT_TRUE(messages.empty());
}

TEST(StyleHistory, PasteIntoAnotherSectionLandsOnThatPartsSourceChannelAtTheSameTicks) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor editor("LingusFunk.S066.sty");
  const auto from = editor.part("Main A", 0);  // Sub Rhythm plays from channel 10 (0-based) in Main A
  const auto clipboard = editor.style.notes(from.section, 8);
  ASSERT_FALSE(clipboard.empty());
  ASSERT_EQ(clipboard.front().channel, 10);

  const auto to = editor.part("Ending A", 1);  // Rhythm plays from channel 8 there
  ASSERT_EQ(source_channel(editor.style, to.section, 9), 8);
  const auto before = editor.style.notes(to.section, 9);
  piano::Selection selection = {{1, 2, 3}};
  paste(to, clipboard, selection);

  const auto after = editor.style.notes(to.section, 9);
  piano::Selection expected;
  for (auto note : clipboard) {
    note.channel = 8;
    expected.insert(piano::id(note));
    EXPECT_NE(std::find(after.begin(), after.end(), note), after.end()) << note.tick << " " << int(note.key);
  }
  EXPECT_EQ(after.size(), before.size() + clipboard.size());
  EXPECT_EQ(selection, expected);
  EXPECT_EQ(editor.history.undo_label(), "вставить ноты");
  EXPECT_EQ(editor.style.notes(from.section, 8), clipboard);
}

TEST(StyleHistory, PasteIntoAPartWithoutChannelSelectsTheChannelItGot) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // Chord 2 has no channel in Main A, and its own channel 12 plays Bass there: the part gets channel 0.
  Editor editor("LingusFunk.S066.sty");
  const auto target = editor.part("Main A", 4);
  ASSERT_TRUE(editor.style.sources_for("Main A", 12).empty());
  const std::vector<Note> clipboard = {{0, 96, 60, 100, 3}, {384, 96, 67, 80, 3}};
  piano::Selection selection;
  paste(target, clipboard, selection);

  const auto pasted = editor.style.notes(target.section, 12);
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_EQ(pasted[0].channel, 0);
  EXPECT_EQ(selection, piano::ids(pasted));
  EXPECT_EQ(editor.style.notes(target.section, 10).size(), 8u);  // Bass keeps its notes
  EXPECT_TRUE(editor.style.validate().empty());
  EXPECT_TRUE(editor.messages.empty());
}

TEST(StyleHistory, PasteWithAnEmptyClipboardOrNoStyleDoesNothing) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor editor("Cantabile.prs");
  const auto original = editor.style;
  piano::Selection selection = {{0, 60, 9}};
  paste(editor.part("Main A", 1), {}, selection);
  EXPECT_EQ(editor.style, original);
  EXPECT_EQ(selection.size(), 1u);

  std::vector<std::string> messages;
  paste(StylePart{std::nullopt, 0, 1, messages}, {{0, 10, 60, 100, 9}}, selection);
  EXPECT_EQ(selection.size(), 1u);
}

TEST(StyleHistory, ARefusedEditIsReportedAndRecordsNothing) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // Every source channel of Main A plays Sub Rhythm: Chord 2 cannot get one.
  Editor editor("LingusFunk.S066.sty");
  ASSERT_TRUE(testing::take_every_source(editor.style, "Main A"));
  const auto full = editor.style;

  set_track(editor.part("Main A", 4), "нарисовать ноту", {{0, 96, 60, 100, 12}});
  EXPECT_EQ(editor.style, full);
  EXPECT_FALSE(editor.history.can_undo());
  ASSERT_EQ(editor.messages.size(), 1u);
  EXPECT_EQ(editor.messages[0],
            "Ноты не записаны: в секции Main A все 16 каналов-источников заняты другими партиями: для партии канала 13 "
            "места нет");
}

}  // namespace
}  // namespace style_editor::history

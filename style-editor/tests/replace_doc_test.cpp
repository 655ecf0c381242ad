// A new or opened style in place of the open one: at once while the open one is not modified, else only after the
// question, whose "Отмена" keeps the edits and their undo steps.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "style-editor/new_style.h"
#include "style-editor/play_page.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor {
namespace {

namespace fs = std::filesystem;
using testing::EditorRig;

TEST(UnsavedWork, ANewDocumentAsMadeHoldsNone) {
  struct Case {
    const char* what;
    std::uint64_t seq, saved_seq;
    bool holds;
  };
  // The third row shows that any difference counts, not just a higher number: undoing past the
  // save leaves 3 against 4, and the file no longer matches. A document that was never saved is
  // judged by whether its number has left 0.
  for (const Case& c : std::vector<Case>{{"as opened or saved", 4, 4, false},
                                         {"edited since the save", 5, 4, true},
                                         {"a save undone", 3, 4, true},
                                         {"a new document as made", 0, kNeverSaved, false},
                                         {"a new document edited", 1, kNeverSaved, true}})
    EXPECT_EQ(holds_unsaved_work(c.seq, c.saved_seq), c.holds) << c.what;
  EXPECT_EQ(discard_text("стиля"), "Изменения стиля не сохранены. Отбросить их?");
}

// The editor with a style saved to a file, then made two bars shorter in Main A.
struct Edited {
  // Declaration order matters: editor refers into rig, and file takes its folder from rig, so rig
  // has to be built first.
  EditorRig rig;
  StyleEditor& editor = rig.editor;
  fs::path file = rig.folder() / "Saved.sty";

  Edited() {
    // The dialog answers with the same file each time, so pick_and_open reopens what the
    // constructor saved. The lambda holds this, so an Edited has to stay where it was built.
    editor.file_dialog = [this](const platform::FileDialog&) -> common::Result<std::optional<fs::path>> {
      return std::optional(file);
    };
    editor.open_new_form();
    editor.create_from_form();
    editor.save_to(file);
  }
  // Not called by the constructor: a fresh Edited holds a saved, unmodified style until a test
  // asks for the edit, which leaves one undo step.
  void edit() {
    editor.length_edit = 2;
    editor.apply_section_length();
  }
};

TEST(ReplacingAStyle, UnsavedWorkGoesOnlyAfterTheQuestion) {
  const auto create = [](StyleEditor& editor) {
    editor.open_new_form();
    // A name other than the default lets the last check tell the made style from the one in the
    // file, "MyStyle".
    editor.new_form->name = "Другой";
    editor.create_from_form();
  };
  const auto open = [](StyleEditor& editor) { editor.pick_and_open(); };
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "«Открыть…»" : "«Новый стиль…», «Создать»");
    Edited e;
    ASSERT_TRUE(e.editor.doc && e.editor.doc->path == e.file) << "saved";
    const auto replace = [&] { opened ? open(e.editor) : create(e.editor); };

    // Nothing unsaved: replaced at once.
    replace();
    EXPECT_FALSE(e.editor.pending_replace);
    // A style read from a file keeps its path, while a made one has none until it is saved.
    EXPECT_EQ(e.editor.doc->path, opened ? std::optional(e.file) : std::nullopt);
    // Brings the made style to the same starting point as the opened one, saved under e.file,
    // before the edit.
    if (!opened) e.editor.save_to(e.file);

    e.edit();
    // A copy, so it still holds the edited content after the document is replaced.
    const sty_format::Style edited = e.editor.doc->style;
    replace();
    // Replacement{} is a pending new style, which is not the same as an empty pending_replace,
    // where no question is open.
    EXPECT_EQ(e.editor.pending_replace, opened ? Replacement{e.file} : Replacement{});
    EXPECT_EQ(e.editor.doc->style, edited) << "nothing replaced before the answer";
    EXPECT_EQ(e.editor.new_form.has_value(), !opened) << "the form waits with the question";
    e.editor.replace_cancel();
    EXPECT_FALSE(e.editor.pending_replace);
    EXPECT_EQ(e.editor.doc->style, edited);
    EXPECT_EQ(e.editor.doc->history.undo_label(), "длина секции") << "the edit can still be undone";

    // The cancelled question is gone, so the replacement has to be requested again before it can
    // be confirmed.
    replace();
    e.editor.replace_confirm();
    EXPECT_FALSE(e.editor.pending_replace);
    EXPECT_NE(e.editor.doc->style, edited);
    // The new document starts with its own empty history, so undo can't bring the discarded edit
    // back.
    EXPECT_FALSE(e.editor.doc->history.can_undo());
    EXPECT_FALSE(e.editor.new_form);
    EXPECT_EQ(e.editor.doc->path, opened ? std::optional(e.file) : std::nullopt);
    EXPECT_EQ(shown_name(e.editor.doc->style), opened ? "MyStyle" : "Другой");
  }
}

// Closing the form withdraws only a question that the form itself raised; a pending file stays
// pending.
TEST(ReplacingAStyle, TheFormsCancelTakesItsQuestionAlong) {
  Edited e;
  e.edit();
  e.editor.open_new_form();
  e.editor.create_from_form();
  ASSERT_EQ(e.editor.pending_replace, Replacement{});
  e.editor.close_new_form();
  EXPECT_FALSE(e.editor.new_form);
  EXPECT_FALSE(e.editor.pending_replace);

  // Nothing was replaced above, so the style is still modified and opening a file raises the
  // question again.
  e.editor.pick_and_open();
  ASSERT_EQ(e.editor.pending_replace, Replacement{e.file});
  e.editor.close_new_form();
  EXPECT_EQ(e.editor.pending_replace, Replacement{e.file}) << "a file to open is not the form's";
}

// Whatever shows "изменён" (the side panel, the play page's file row, the file bar) is what the question asks about,
// whichever way the style came and went.
TEST(ReplacingAStyle, WhatShowsModifiedIsAskedAbout) {
  // make brings a freshly saved Edited into the state under test, and unsaved is the one answer
  // that all displays and the question must share.
  struct Case {
    const char* what;
    std::function<void(Edited&)> make;
    bool unsaved;
  };
  // A style fresh from «Создать» counts as unsaved even without an edit, because no file holds it
  // yet. Undoing the only edit returns to the saved state, so that row expects no question.
  const std::vector<Case> cases{
      {"opened", [](Edited& e) { e.editor.open(e.file); }, false},
      {"made with «Создать»", [](Edited& e) { e.editor.open_new_form(); e.editor.create_from_form(); }, true},
      {"made and saved", [](Edited&) {}, false},
      {"saved, then edited", [](Edited& e) { e.edit(); }, true},
      {"edited, then undone", [](Edited& e) { e.edit(); e.editor.undo(); }, false},
  };
  for (const Case& c : cases) {
    for (const bool opened : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (opened ? ", then «Открыть…»" : ", then «Новый стиль…», «Создать»"));
      Edited e;
      c.make(e);
      ASSERT_TRUE(e.editor.doc);
      // Read only before the replacement below; what follows goes through the editor again, since
      // the document may be another one by then.
      const StyleDoc& doc = *e.editor.doc;
      EXPECT_EQ(e.editor.style_unsaved(), c.unsaved);
      EXPECT_EQ(panel::doc_subtitle(doc, 1).ends_with(" · изменён"), c.unsaved) << "the side panel";
      EXPECT_EQ(page::file_line(doc).ends_with(" · изменён"), c.unsaved) << "the play page";
      EXPECT_EQ(e.editor.file_bar_info()->modified, c.unsaved) << "the file bar";

      // Comparing styles would not show a replacement here, as reopening the same file can give
      // equal content. The serial changes when a document is installed, so it tells the two apart.
      const std::uint64_t installed = e.editor.doc_serial;
      if (opened) {
        e.editor.pick_and_open();
      } else {
        e.editor.open_new_form();
        e.editor.new_form->name = "Другой";
        e.editor.create_from_form();
      }
      EXPECT_EQ(e.editor.pending_replace.has_value(), c.unsaved) << "the question";
      EXPECT_EQ(e.editor.doc_serial == installed, c.unsaved) << "replaced only without the question";
    }
  }
}

// A recording of the open style is work on it: a new or opened style in its place stops the recording and writes its
// take first, as "■" does, and then the question asks before that work goes.
TEST(ReplacingAStyle, ARunningRecordingIsWrittenAndAskedAbout) {
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "«Открыть…»" : "«Новый стиль…», «Создать»");
    Edited e;
    e.rig.attach();
    e.editor.record_button();
    ASSERT_TRUE(e.editor.pattern_rec);
    // Copied now because pattern_rec is empty once the recording stops, and the channel is needed
    // to find the take.
    const std::uint8_t channel = e.editor.pattern_rec->part_channel;
    // Pushed into the replies ring as the player would do it. Both events are for key 60, the
    // first with 100 and the second, at 480, with 0, which ends the note, so two events make one
    // recorded note.
    for (const style_engine::RecordedNote note : {style_engine::RecordedNote{0, 0, 60, 100}, {480, 0, 60, 0}})
      ASSERT_TRUE(e.rig.style_rings.replies->push(style_engine::FromPlayer::recorded(note)));
    // The events are still waiting in the ring, so the style counts as saved. The question below
    // can therefore only come from the take being written.
    ASSERT_FALSE(e.editor.style_unsaved());
    // Drops the messages from the setup so that the exact comparison below sees just the one about
    // the take.
    e.editor.messages.clear();
    const std::uint64_t installed = e.editor.doc_serial;
    if (opened) {
      e.editor.pick_and_open();
    } else {
      e.editor.open_new_form();
      e.editor.create_from_form();
    }
    EXPECT_FALSE(e.editor.pattern_rec);
    EXPECT_EQ(e.editor.messages, std::vector<std::string>{"Записано нот: 1"});
    EXPECT_EQ(e.editor.doc_serial, installed) << "the style with the take was replaced without the question";
    EXPECT_EQ(e.editor.pending_replace, opened ? Replacement{e.file} : Replacement{});
    // Cancelling keeps the style with the take in it, as an undo step of its own.
    e.editor.replace_cancel();
    const auto notes = e.editor.doc->style.notes(e.editor.section, channel);
    // Stops the test on an empty take, before notes[0] is read.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_EQ(e.editor.doc->history.undo_label(), "запись");
  }
}

}  // namespace
}  // namespace style_editor

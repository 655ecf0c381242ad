// The Song tab's file row: enabled buttons, the dialogs it asks for, save as with and without the overwrite
// question, and the file name line.

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "editing/doc_paths.h"
#include "song-editor/document.h"
#include "song-editor/file_row.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor::song {
namespace {

namespace fs = std::filesystem;
using style_editor::testing::EditorRig;

// A dialog that records its request and answers with a fixed choice.
struct FakeDialog {
  // An empty value stands for a cancelled dialog. A test may change it between calls, because the
  // runner reads it each time it is called.
  std::optional<fs::path> answer;
  // Requests are kept in call order, so back() is the latest one.
  std::vector<platform::FileDialog> asked;
  // The runner holds a pointer to this object, so the FakeDialog has to outlive every runner taken
  // from it.
  FileDialogRunner runner() {
    return [this](const platform::FileDialog& request) -> common::Result<std::optional<fs::path>> {
      asked.push_back(request);
      return answer;
    };
  }
};

TEST(SongFileRow, ButtonsAreEnabledByTheirRules) {
  // One row of the table: which parts of the state are present, and the buttons expected for them.
  struct Case {
    const char* name;
    bool song, path, waiting, take;
    FileRowRules rules;
  };
  // Each case adds one condition to the case before, so a difference in the expected buttons can
  // be put down to that condition.
  for (const Case& c : {
           Case{"nothing open", false, false, false, false, {true, true, false, false, false}},
           Case{"new song", true, false, false, false, {true, true, false, true, false}},
           Case{"song with a file", true, true, false, false, {true, true, true, true, false}},
           Case{"a save waits for the question", true, true, true, false, {true, true, true, true, true}},
           Case{"recording: the dialogs and the save would stall the take", true, true, true, true,
                {false, false, false, false, false}},
       }) {
    SCOPED_TRACE(c.name);
    SongState state;
    // Presence is what counts for the rules tested here, so a default song, a path to no real file
    // and an empty take are enough.
    if (c.song) state.song.emplace();
    if (c.path) state.path = "/tmp/x.mid";
    if (c.waiting) state.pending_overwrite = "/tmp/x.mid";
    if (c.take) state.take.emplace();
    const FileRowRules rules = file_row_rules(state);
    EXPECT_EQ(rules.new_song, c.rules.new_song);
    EXPECT_EQ(rules.open, c.rules.open);
    EXPECT_EQ(rules.save, c.rules.save);
    EXPECT_EQ(rules.save_as, c.rules.save_as);
    EXPECT_EQ(rules.replace, c.rules.replace);
  }
}

TEST(SongFileRow, AQuestionAnsweredDuringATakeWaitsForItsEnd) {
  EditorRig rig;
  new_song(rig.editor);
  const fs::path file = rig.folder() / "song.mid";
  // Gives the song a path and a file on disk; without both, the save requested below would have no
  // existing file to ask about.
  save_song_to(rig.editor, file);
  rig.editor.song.history->edit(*rig.editor.song.song, "ноты",
                                [](song_format::Song& s) { s.set_notes(0, {{0, 240, 60, 100, 0}}); });
  // The target already exists, so this records the question in pending_overwrite and writes
  // nothing yet.
  request_save(rig.editor.song);
  ASSERT_EQ(rig.editor.song.pending_overwrite, file);
  // The edit added a note, so a written file would be larger. Comparing sizes is therefore enough
  // to tell whether a save took place.
  const auto before = fs::file_size(file);
  // Cleared so that the later check for no messages speaks of overwrite_replace alone and not of
  // the first save.
  rig.editor.messages.clear();

  rig.editor.song.take.emplace();
  // Called directly, past the disabled button: the handler has to refuse by itself when a take
  // starts while the question is open.
  overwrite_replace(rig.editor);
  EXPECT_EQ(fs::file_size(file), before) << "written during the take";
  EXPECT_TRUE(rig.editor.messages.empty());
  EXPECT_EQ(rig.editor.song.pending_overwrite, file) << "the question stays";

  rig.editor.song.take.reset();
  // The same call goes through once the take is gone. It writes the larger file, closes the
  // question and marks the song as saved.
  overwrite_replace(rig.editor);
  EXPECT_GT(fs::file_size(file), before);
  EXPECT_FALSE(rig.editor.song.pending_overwrite);
  EXPECT_FALSE(modified(rig.editor.song));
}

TEST(SongFileRow, OpenDialogOffersMidiFilesFromTheSongsFolder) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  FakeDialog dialog;
  dialog.answer = std::nullopt;  // cancelled
  // Nothing is read from this path; its parent serves as the folder the dialog starts in.
  rig.editor.settings.song.last_file = "/music/old/last.mid";
  pick_and_open(rig.editor, dialog.runner());
  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0].kind, platform::FileDialog::Kind::Open);
  ASSERT_EQ(dialog.asked[0].filters.size(), 1u);
  EXPECT_EQ(dialog.asked[0].filters[0].name, "MIDI");
  EXPECT_EQ(dialog.asked[0].filters[0].extensions, (std::vector<std::string>{"mid", "midi", "kar"}));
  EXPECT_EQ(dialog.asked[0].folder, fs::path("/music/old")) << "no song open: the last file's folder";
  // Cancelling is a normal outcome: no song is opened and no message is shown.
  EXPECT_FALSE(rig.editor.song.song);
  EXPECT_TRUE(rig.editor.messages.empty());

  // The fixture is copied to the rig's own folder, which differs from /music/old, so the folder
  // checked at the end shows where it came from.
  const fs::path file = rig.folder() / "bass.mid";
  kelvane::testing::copy_fixture("midi/WalkingBassMidiDB.mid", file);
  dialog.answer = file;
  pick_and_open(rig.editor, dialog.runner());
  ASSERT_TRUE(rig.editor.song.song);
  EXPECT_EQ(rig.editor.song.path, file);
  // The song has not been edited since it was opened, so opening again needs no question about
  // unsaved work.
  pick_and_open(rig.editor, dialog.runner());
  EXPECT_EQ(dialog.asked.back().folder, rig.folder()) << "the open song's folder first";
}

TEST(SongFileRow, SaveAsANewNameSavesAtOnceAndAnExistingOneAsksFirst) {
  EditorRig rig;
  new_song(rig.editor);
  rig.editor.messages.clear();
  FakeDialog dialog;
  const fs::path fresh = rig.folder() / "fresh.mid";
  dialog.answer = fresh;
  save_as_dialog(rig.editor, dialog.runner());
  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0].kind, platform::FileDialog::Kind::Save);
  // A song that was never saved gets a default name to start from; once it has a path, the dialog
  // suggests that file's name and folder instead.
  EXPECT_EQ(dialog.asked[0].file_name, "song.mid");
  EXPECT_FALSE(dialog.asked[0].folder) << "a song without a path names no folder";
  EXPECT_EQ(dialog.asked[0].filters[0].extensions, std::vector<std::string>{"mid"});
  EXPECT_FALSE(dialog.asked[0].confirm_overwrite) << "the tab's own question is the one the user answers";
  EXPECT_TRUE(fs::exists(fresh)) << "a new name is written without a question";
  EXPECT_FALSE(rig.editor.song.pending_overwrite);
  EXPECT_EQ(rig.editor.song.path, fresh);

  // Now the file exists: the same choice waits for the question, and "Отмена" writes nothing.
  rig.editor.song.history->edit(*rig.editor.song.song, "ноты",
                                [](song_format::Song& s) { s.set_notes(0, {{0, 240, 60, 100, 0}}); });
  const auto before = fs::file_size(fresh);
  // The dialog still answers with the same path, but the file now exists, so the choice is held in
  // pending_overwrite instead of being saved.
  save_as_dialog(rig.editor, dialog.runner());
  EXPECT_EQ(dialog.asked.back().file_name, "fresh.mid");
  EXPECT_EQ(dialog.asked.back().folder, rig.folder());
  EXPECT_EQ(rig.editor.song.pending_overwrite, fresh);
  EXPECT_EQ(overwrite_text(fresh), fmt::format("Файл {} уже есть. Заменить? Прежний сохранится как .bak.", fresh.string()));
  // Cancelling drops the question alone: the file keeps its size, and the song stays modified so
  // the edit can still be saved later.
  overwrite_cancel(rig.editor.song);
  EXPECT_FALSE(rig.editor.song.pending_overwrite);
  EXPECT_EQ(fs::file_size(fresh), before);
  EXPECT_TRUE(modified(rig.editor.song));
}

TEST(SongFileRow, UnsavedWorkGoesOnlyAfterTheQuestion) {
  // Both ways of losing the open song run through the same steps, since they share the question,
  // its cancel and its confirmation.
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "«Открыть .mid…»" : "«Новая песня»");
    EditorRig rig;
    StyleEditor& editor = rig.editor;
    FakeDialog dialog;
    const fs::path file = rig.folder() / "saved.mid";
    dialog.answer = file;
    // An empty Replacement asks for a new song and one with a path asks for that file; the open
    // branch reaches the same question through the dialog.
    const auto replace = [&] {
      if (opened) {
        pick_and_open(editor, dialog.runner());
      } else {
        replace_song(editor, Replacement{});
      }
    };
    // Nothing is open yet, so this goes through at once and provides the song for the next check.
    replace_song(editor, Replacement{});
    ASSERT_TRUE(editor.song.song);
    replace_song(editor, Replacement{});
    EXPECT_FALSE(editor.song.pending_replace) << "a new song as made loses nothing";
    // Puts an unedited version on disk. The open branch later loads it, and it differs from the
    // edited song by the note added below.
    save_song_to(editor, file);

    edit(editor.song, "ноты", [](song_format::Song& s) { s.set_notes(0, {{0, 240, 60, 100, 0}}); });
    // A full copy, so the checks below compare the content of the song and not merely that some
    // song is open.
    const song_format::Song edited = *editor.song.song;
    replace();
    EXPECT_EQ(editor.song.pending_replace, opened ? Replacement{file} : Replacement{});
    EXPECT_EQ(*editor.song.song, edited) << "nothing replaced before the answer";
    replace_cancel(editor.song);
    EXPECT_FALSE(editor.song.pending_replace);
    EXPECT_EQ(*editor.song.song, edited);
    EXPECT_EQ(editor.song.history->undo_label(), "ноты") << "the edit can still be undone";

    // The cancel above discarded the request, so the question has to be raised again before it can
    // be confirmed.
    replace();
    editor.song.take.emplace();
    // Confirming during a take changes nothing and keeps the question, which is why the second
    // confirmation below needs no new request.
    replace_confirm(editor);
    EXPECT_EQ(*editor.song.song, edited) << "not while a take records";
    editor.song.take.reset();
    replace_confirm(editor);
    EXPECT_FALSE(editor.song.pending_replace);
    EXPECT_NE(*editor.song.song, edited);
    // The replacement starts with a history of its own; old undo steps would otherwise be applied
    // to a song they were not made for.
    EXPECT_FALSE(editor.song.history->can_undo());
    // A new song must not inherit the old path, or its first plain save would aim at the previous
    // song's file.
    EXPECT_EQ(editor.song.path, opened ? std::optional(file) : std::nullopt);
    EXPECT_EQ(discard_text("песни"), "Изменения песни не сохранены. Отбросить их?");
  }
}

TEST(SongFileRow, ADialogThatCannotOpenIsSaid) {
  EditorRig rig;
  // Returns an error, not an empty answer: a failed dialog must be told apart from a cancelled
  // one, which stays silent.
  FileDialogRunner broken = [](const platform::FileDialog&) -> common::Result<std::optional<fs::path>> {
    return common::Error("zenity: not found");
  };
  pick_and_open(rig.editor, broken);
  // The runner's own error text is appended to the message, so the user sees the cause; comparing
  // the whole list also rules out a second message.
  EXPECT_EQ(rig.editor.messages, std::vector<std::string>{"Окно выбора файла не открылось: zenity: not found"});
}

TEST(SongFileRow, FileNameLineShowsTitleModifiedMarkAndFacts) {
  SongState state;
  state.song = empty_song(120.0, 3, 4);
  EXPECT_FALSE(file_label(state)) << "no path, no line";
  state.path = "/songs/Ballad.mid";
  state.history.emplace();
  // A song counts as modified when the history's sequence number differs from the saved one, so
  // setting them equal stands in for a save and keeps the asterisk away.
  state.saved_seq = state.history->seq();
  EXPECT_EQ(*file_label(state), "Ballad.mid");

  // A title from the first track chunk, trimmed; titles of other chunks do not count. Each edit is saved.
  const auto titled = [&](std::uint16_t home, std::vector<std::uint8_t> text) {
    // Adds a track name (meta type 0x03) to the chunk given by home. The id is the number of
    // events plus one, which stays unique here because nothing is removed.
    state.history->edit(*state.song, "название", [&](song_format::Song& s) {
      s.events.push_back({s.events.size() + 1, song_format::TrackEvent{0, sty_format::smf::Meta{0x03, text}}, home});
    });
    // Marks the edit as saved, so the labels compared below differ by the title alone and not by
    // the asterisk.
    state.saved_seq = state.history->seq();
  };
  // Chunk 1 is named first, while chunk 0 has no title, so this would show up if the label fell
  // back to another chunk.
  titled(1, {'S', 'o', 'l', 'o'});
  EXPECT_EQ(*file_label(state), "Ballad.mid");
  titled(0, {' ', 'M', 'o', 'o', 'n', ' '});
  EXPECT_EQ(*file_label(state), "Ballad.mid «Moon»");
  // This edit is not followed by a save, which brings out the asterisk. The note ends at 5760
  // ticks, and a 3/4 bar is 3 * 480 = 1440 ticks, so the song is 4 bars long in the facts below.
  state.history->edit(*state.song, "ноты", [](song_format::Song& s) { s.set_notes(0, {{0, 1920 * 3, 60, 90, 0}}); });
  EXPECT_EQ(*file_label(state), "Ballad.mid «Moon» *");

  state.history->edit(*state.song, "маркеры", [](song_format::Song& s) {
    s.add_marker(0, "Intro");
    s.add_marker(1440, "Verse");
  });
  // Markers and bars are counted from the song as edited, whether saved or not. Both markers, at 0
  // and at 1440 (the start of bar 2), lie inside the 4 bars and do not lengthen the song.
  EXPECT_EQ(info_label(song_facts(state)), "SMF 0 · PPQ 480 · 3/4 · тактов 4 · маркеров 2");
}

}  // namespace
}  // namespace style_editor::song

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
  std::optional<fs::path> answer;
  std::vector<platform::FileDialog> asked;
  FileDialogRunner runner() {
    return [this](const platform::FileDialog& request) -> common::Result<std::optional<fs::path>> {
      asked.push_back(request);
      return answer;
    };
  }
};

TEST(SongFileRow, ButtonsAreEnabledByTheirRules) {
  struct Case {
    const char* name;
    bool song, path, take;
    FileRowRules rules;
  };
  for (const Case& c : {
           Case{"nothing open", false, false, false, {true, true, false, false}},
           Case{"new song", true, false, false, {true, true, false, true}},
           Case{"song with a file", true, true, false, {true, true, true, true}},
           Case{"recording: the dialogs and the save would stall the take", true, true, true, {false, false, false, false}},
       }) {
    SCOPED_TRACE(c.name);
    SongState state;
    if (c.song) state.song.emplace();
    if (c.path) state.path = "/tmp/x.mid";
    if (c.take) state.take.emplace();
    const FileRowRules rules = file_row_rules(state);
    EXPECT_EQ(rules.new_song, c.rules.new_song);
    EXPECT_EQ(rules.open, c.rules.open);
    EXPECT_EQ(rules.save, c.rules.save);
    EXPECT_EQ(rules.save_as, c.rules.save_as);
  }
}

TEST(SongFileRow, OpenDialogOffersMidiFilesFromTheSongsFolder) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  FakeDialog dialog;
  dialog.answer = std::nullopt;  // cancelled
  rig.editor.settings.song.last_file = "/music/old/last.mid";
  pick_and_open(rig.editor, dialog.runner());
  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0].kind, platform::FileDialog::Kind::Open);
  ASSERT_EQ(dialog.asked[0].filters.size(), 1u);
  EXPECT_EQ(dialog.asked[0].filters[0].name, "MIDI");
  EXPECT_EQ(dialog.asked[0].filters[0].extensions, (std::vector<std::string>{"mid", "midi", "kar"}));
  EXPECT_EQ(dialog.asked[0].folder, fs::path("/music/old")) << "no song open: the last file's folder";
  EXPECT_FALSE(rig.editor.song.song);
  EXPECT_TRUE(rig.editor.messages.empty());

  const fs::path file = rig.folder() / "bass.mid";
  kelvane::testing::copy_fixture("midi/WalkingBassMidiDB.mid", file);
  dialog.answer = file;
  pick_and_open(rig.editor, dialog.runner());
  ASSERT_TRUE(rig.editor.song.song);
  EXPECT_EQ(rig.editor.song.path, file);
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
  EXPECT_EQ(dialog.asked[0].file_name, "song.mid");
  EXPECT_FALSE(dialog.asked[0].folder) << "a song without a path names no folder";
  EXPECT_EQ(dialog.asked[0].filters[0].extensions, std::vector<std::string>{"mid"});
  EXPECT_TRUE(fs::exists(fresh)) << "a new name is written without a question";
  EXPECT_FALSE(rig.editor.song.pending_overwrite);
  EXPECT_EQ(rig.editor.song.path, fresh);

  // Now the file exists: the same choice waits for the question, and "Отмена" writes nothing.
  rig.editor.song.history->edit(*rig.editor.song.song, "ноты",
                                [](song_format::Song& s) { s.set_notes(0, {{0, 240, 60, 100, 0}}); });
  const auto before = fs::file_size(fresh);
  save_as_dialog(rig.editor, dialog.runner());
  EXPECT_EQ(dialog.asked.back().file_name, "fresh.mid");
  EXPECT_EQ(dialog.asked.back().folder, rig.folder());
  EXPECT_EQ(rig.editor.song.pending_overwrite, fresh);
  EXPECT_EQ(overwrite_text(fresh), fmt::format("Файл {} уже есть. Заменить? Прежний сохранится как .bak.", fresh.string()));
  overwrite_cancel(rig.editor.song);
  EXPECT_FALSE(rig.editor.song.pending_overwrite);
  EXPECT_EQ(fs::file_size(fresh), before);
  EXPECT_TRUE(modified(rig.editor.song));
}

TEST(SongFileRow, ADialogThatCannotOpenIsSaid) {
  EditorRig rig;
  FileDialogRunner broken = [](const platform::FileDialog&) -> common::Result<std::optional<fs::path>> {
    return common::Error("zenity: not found");
  };
  pick_and_open(rig.editor, broken);
  EXPECT_EQ(rig.editor.messages, std::vector<std::string>{"Окно выбора файла не открылось: zenity: not found"});
}

TEST(SongFileRow, FileNameLineShowsTitleModifiedMarkAndFacts) {
  SongState state;
  state.song = empty_song(120.0, 3, 4);
  EXPECT_FALSE(file_label(state)) << "no path, no line";
  state.path = "/songs/Ballad.mid";
  state.history.emplace();
  state.saved_seq = state.history->seq();
  EXPECT_EQ(*file_label(state), "Ballad.mid");

  // A title from the first track chunk, trimmed; titles of other chunks do not count.
  state.song->events.push_back(
      {1, song_format::TrackEvent{0, sty_format::smf::Meta{0x03, {'S', 'o', 'l', 'o'}}}, 1});
  EXPECT_EQ(*file_label(state), "Ballad.mid");
  state.song->events.push_back(
      {2, song_format::TrackEvent{0, sty_format::smf::Meta{0x03, {' ', 'M', 'o', 'o', 'n', ' '}}}, 0});
  EXPECT_EQ(*file_label(state), "Ballad.mid «Moon»");
  state.history->edit(*state.song, "ноты", [](song_format::Song& s) { s.set_notes(0, {{0, 1920 * 3, 60, 90, 0}}); });
  EXPECT_EQ(*file_label(state), "Ballad.mid «Moon» *");

  state.song->add_marker(0, "Intro");
  state.song->add_marker(1440, "Verse");
  EXPECT_EQ(info_label(*state.song), "SMF 0 · PPQ 480 · 3/4 · тактов 4 · маркеров 2");
}

}  // namespace
}  // namespace style_editor::song

// The window's close with an unsaved style or song: which questions it asks, in which order, and what each answer
// does to the documents, their files and the close.

#include "gui/close_question.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/midi_event.h"
#include "song-editor/document.h"
#include "song-editor/recording.h"
#include "style-editor/tests/editor_rig.h"

namespace kelvane::run::gui {
namespace {

namespace fs = std::filesystem;
namespace song = style_editor::song;
using style_editor::testing::EditorRig;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An editor whose style and song were made new, saved to files unless `never_saved`, and edited when `edited`; the
// save dialog answers with `chosen` and records whether it was to ask before giving back an existing file.
struct Documents {
  EditorRig rig;
  style_editor::StyleEditor& editor = rig.editor;
  fs::path style_file = rig.folder() / "Saved.sty";
  fs::path song_file = rig.folder() / "saved.mid";
  std::optional<fs::path> chosen;
  std::vector<bool> dialogs;  // each dialog's confirm_overwrite

  Documents(bool never_saved, bool edited) {
    editor.file_dialog = [this](const platform::FileDialog& request) -> common::Result<std::optional<fs::path>> {
      dialogs.push_back(request.confirm_overwrite);
      return chosen;
    };
    editor.open_new_form();
    editor.create_from_form();
    song::new_song(editor);
    if (!never_saved) {
      editor.save_to(style_file);
      song::save_song_to(editor, song_file);
    }
    if (edited) {
      editor.length_edit = 2;
      editor.apply_section_length();
      song::edit(editor.song, "ноты", [](song_format::Song& s) { s.set_notes(0, {{0, 240, 60, 100, 0}}); });
    }
    dialogs.clear();
  }
  bool style_unsaved() const { return editor.style_unsaved(); }
  bool song_unsaved() const { return song::holds_unsaved_work(editor.song); }
};

// Only what holds unsaved work is asked about.
TEST(CloseQuestion, NothingUnsavedClosesAtOnce) {
  {
    EditorRig rig;
    CloseQuestion close;
    close.request(rig.editor);
    EXPECT_TRUE(close.agreed()) << "no documents";
  }
  {
    Documents d(false, false);
    CloseQuestion close;
    close.request(d.editor);
    EXPECT_FALSE(close.asking()) << "saved";
    EXPECT_TRUE(close.agreed());
  }
  // A style made with the form holds what the form chose until it is saved; a new song as made holds nothing.
  Documents d(true, false);
  CloseQuestion close;
  close.request(d.editor);
  ASSERT_EQ(close.asking(), Unsaved::Style);
  close.answer(d.editor, CloseAnswer::Discard);
  EXPECT_FALSE(close.asking());
  EXPECT_TRUE(close.agreed());
}

TEST(CloseQuestion, TheTextsNameTheFiles) {
  Documents saved(false, true);
  EXPECT_EQ(close_text(saved.editor, Unsaved::Style), "Стиль «Saved.sty» изменён. Сохранить изменения?");
  EXPECT_EQ(close_text(saved.editor, Unsaved::Song), "Песня «saved.mid» изменена. Сохранить изменения?");
  Documents fresh(true, true);
  EXPECT_EQ(close_text(fresh.editor, Unsaved::Style), "Новый стиль не сохранён. Сохранить его?");
  EXPECT_EQ(close_text(fresh.editor, Unsaved::Song), "Новая песня не сохранена. Сохранить её?");
}

// "Отмена" keeps the window and the edits; asked again, "Сохранить" writes the style's own file and the song's
// question follows, whose "Не сохранять" leaves its file as it was and lets the window close.
TEST(CloseQuestion, StyleThenSongEachAnsweredInTurn) {
  Documents d(false, true);
  const std::string song_before = bytes_of(d.song_file);
  const std::string style_before = bytes_of(d.style_file);
  CloseQuestion close;
  close.request(d.editor);
  ASSERT_EQ(close.asking(), Unsaved::Style);
  close.request(d.editor);
  EXPECT_EQ(close.asking(), Unsaved::Style) << "a second request while asking";

  close.answer(d.editor, CloseAnswer::Cancel);
  EXPECT_FALSE(close.asking());
  EXPECT_FALSE(close.agreed());
  EXPECT_TRUE(d.style_unsaved());
  EXPECT_TRUE(d.song_unsaved());
  EXPECT_EQ(d.editor.doc->history.undo_label(), "длина секции") << "the edit can still be undone";
  EXPECT_EQ(bytes_of(d.style_file), style_before);

  close.request(d.editor);
  ASSERT_EQ(close.asking(), Unsaved::Style);
  close.answer(d.editor, CloseAnswer::Save);
  EXPECT_TRUE(d.dialogs.empty()) << "a style with a file needs no dialog";
  EXPECT_FALSE(d.style_unsaved());
  EXPECT_NE(bytes_of(d.style_file), style_before);
  EXPECT_EQ(bytes_of(d.style_file), [&] {
    const auto written = d.editor.doc->style.write();
    return std::string(written.begin(), written.end());
  }());
  ASSERT_EQ(close.asking(), Unsaved::Song);
  EXPECT_FALSE(close.agreed());

  close.answer(d.editor, CloseAnswer::Discard);
  EXPECT_FALSE(close.asking());
  EXPECT_TRUE(close.agreed());
  EXPECT_EQ(bytes_of(d.song_file), song_before);
  EXPECT_TRUE(d.song_unsaved());
}

// Only the documents with unsaved work are asked about: an edited song alone asks once, and its "Сохранить" writes
// its file.
TEST(CloseQuestion, OnlyTheEditedDocumentIsAskedAbout) {
  Documents d(false, false);
  song::edit(d.editor.song, "ноты", [](song_format::Song& s) { s.set_notes(0, {{0, 240, 64, 90, 0}}); });
  const std::string song_before = bytes_of(d.song_file);
  CloseQuestion close;
  close.request(d.editor);
  ASSERT_EQ(close.asking(), Unsaved::Song);
  close.answer(d.editor, CloseAnswer::Save);
  EXPECT_TRUE(close.agreed());
  EXPECT_FALSE(d.song_unsaved());
  EXPECT_NE(bytes_of(d.song_file), song_before);
  EXPECT_TRUE(d.editor.song.path == d.song_file);
}

// Documents never saved go through the save dialog, which asks itself before it gives back a file that exists; a
// cancelled dialog is the question's "Отмена".
TEST(CloseQuestion, ANewDocumentIsSavedUnderTheNameChosen) {
  struct Case {
    const char* what;
    bool chosen;
  };
  for (const Case c : {Case{"the dialog cancelled", false}, Case{"a name chosen", true}}) {
    SCOPED_TRACE(c.what);
    Documents d(true, true);
    CloseQuestion close;
    close.request(d.editor);
    ASSERT_EQ(close.asking(), Unsaved::Style);
    if (c.chosen) d.chosen = d.rig.folder() / "Mine.sty";
    close.answer(d.editor, CloseAnswer::Save);
    EXPECT_EQ(d.dialogs, std::vector<bool>{true});
    if (!c.chosen) {
      EXPECT_FALSE(close.asking());
      EXPECT_FALSE(close.agreed());
      EXPECT_TRUE(d.style_unsaved());
      continue;
    }
    EXPECT_TRUE(fs::exists(d.rig.folder() / "Mine.sty"));
    EXPECT_EQ(d.editor.doc->path, d.rig.folder() / "Mine.sty");
    ASSERT_EQ(close.asking(), Unsaved::Song);
    d.chosen = d.rig.folder() / "mine.mid";
    close.answer(d.editor, CloseAnswer::Save);
    EXPECT_EQ(d.dialogs, (std::vector<bool>{true, true}));
    EXPECT_TRUE(fs::exists(d.rig.folder() / "mine.mid"));
    EXPECT_FALSE(d.song_unsaved());
    EXPECT_TRUE(close.agreed());
  }
}

// A save that fails keeps the window open with the work, and the editor says why.
TEST(CloseQuestion, AFailedSaveIsACancel) {
  Documents d(false, true);
  d.editor.doc->path = d.style_file / "under a file.sty";
  CloseQuestion close;
  close.request(d.editor);
  d.editor.messages.clear();
  close.answer(d.editor, CloseAnswer::Save);
  EXPECT_FALSE(close.asking());
  EXPECT_FALSE(close.agreed());
  EXPECT_TRUE(d.style_unsaved());
  ASSERT_EQ(d.editor.messages.size(), 1u);
  EXPECT_TRUE(d.editor.messages[0].starts_with("Стиль не сохранён: ")) << d.editor.messages[0];
}

// The band's blocks rendered on a thread of their own, as the audio thread renders them, while it lives.
class AudioThread {
 public:
  explicit AudioThread(song_engine::Band& band)
      : thread_([this, &band] {
          auto silent = [](std::size_t, engine::event::BlockEvent) {};
          while (!stop_.load()) {
            band.render(256, 48000.0, silent);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~AudioThread() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::span<const std::uint8_t> span_of(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The notes on the first track of a song file's bytes.
std::size_t first_track_notes(const std::string& bytes) {
  auto song = song_format::Song::parse(span_of(bytes));
  if (!song) return 0;
  return song->tracks[0].notes(song->end_tick()).size();
}

// A recording still running when the close is asked for ends as its stop button ends it and is written as one undo
// step with its report line: the question then offers to save the document that holds it. The song's take ends
// when the player has sent its end, or, with the audio stopped, with what arrived.
TEST(CloseQuestion, ARecordingRunningAtTheCloseIsInTheDocumentItOffersToSave) {
  enum class Recorder { SongPlayerRunning, SongAudioStopped, Style };
  struct Case {
    const char* what;
    Recorder recorder;
  };
  for (const Case c : {Case{"a song take, the player running", Recorder::SongPlayerRunning},
                       Case{"a song take, the audio stopped", Recorder::SongAudioStopped},
                       Case{"the style's own recording", Recorder::Style}}) {
    SCOPED_TRACE(c.what);
    Documents d(false, false);
    // Attached, what attaching sent left for the players (the song among it).
    d.rig.band = d.editor.attach(d.rig.style_rings, d.rig.song_rings);
    const bool song_take = c.recorder != Recorder::Style;
    if (song_take) {
      d.editor.settings.song.count_in = 0;
      d.editor.settings.song.armed = 0x0001;  // the right hand's track alone
      song::record_click(d.editor);
      ASSERT_TRUE(d.editor.song.take);
      // Two notes over three blocks, the take begun in the first.
      d.rig.play({engine::event::pack(0x90, 72, 100)});
      d.rig.play({engine::event::pack(0x80, 72, 0), engine::event::pack(0x90, 74, 90)});
      d.rig.play({engine::event::pack(0x80, 74, 0)});
    } else {
      d.editor.record_button();
      ASSERT_TRUE(d.editor.pattern_rec);
      for (const style_engine::RecordedNote note : {style_engine::RecordedNote{0, 0, 60, 100}, {480, 0, 60, 0},
                                                    {960, 0, 64, 90}, {1440, 0, 64, 0}})
        ASSERT_TRUE(d.rig.style_rings.replies->push(style_engine::FromPlayer::recorded(note)));
    }
    ASSERT_FALSE(d.style_unsaved() || d.song_unsaved()) << "nothing in the documents before the close";
    d.editor.messages.clear();

    CloseQuestion close;
    {
      std::optional<AudioThread> audio;
      if (c.recorder == Recorder::SongPlayerRunning) audio.emplace(*d.rig.band);
      close.request(d.editor);
    }
    EXPECT_FALSE(d.editor.song.take || d.editor.pattern_rec) << "the recording still runs";
    EXPECT_FALSE(close.agreed()) << "the window closed with the take";
    ASSERT_EQ(close.asking(), song_take ? Unsaved::Song : Unsaved::Style);
    ASSERT_EQ(d.editor.messages.size(), 1u);
    if (song_take) {
      EXPECT_EQ(d.editor.messages[0], "Записано (Replace): дорожка — нот: 1 — 2");
      ASSERT_TRUE(d.editor.song.history);
      EXPECT_EQ(d.editor.song.history->undo_label(), std::optional<std::string_view>("запись"));
      EXPECT_EQ(d.editor.song.history->undo_steps().size(), 1u) << "the take is one undo step";
    } else {
      EXPECT_EQ(d.editor.messages[0], "Записано нот: 2");
      EXPECT_EQ(d.editor.doc->history.undo_label(), "запись");
    }

    // "Сохранить" writes the take with the document.
    const auto recorded = d.editor.doc->style.notes(d.editor.section, std::uint8_t(d.editor.part + 8));
    close.answer(d.editor, CloseAnswer::Save);
    EXPECT_TRUE(close.agreed());
    if (song_take) {
      EXPECT_EQ(first_track_notes(bytes_of(d.song_file)), 2u) << "the take is not in the saved song";
    } else {
      const std::string bytes = bytes_of(d.style_file);
      auto saved = sty_format::Style::parse(span_of(bytes));
      ASSERT_TRUE(saved);
      const auto notes = saved->notes(d.editor.section, std::uint8_t(d.editor.part + 8));
      EXPECT_EQ(notes, recorded);
      std::vector<std::uint8_t> keys;
      for (const auto& note : notes) keys.push_back(note.key);
      EXPECT_EQ(keys, (std::vector<std::uint8_t>{60, 64})) << "the take is not in the saved style";
    }
  }
}

}  // namespace
}  // namespace kelvane::run::gui

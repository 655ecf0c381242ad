// The close box with an edited style and song: the window asks about each before it ends, in the middle of the
// window over the rest held still, and acts on the answer as a user clicks or types it. An unedited window closes at
// once; a take still recording is written into the song first.

#include <fstream>
#include <string>
#include <vector>

#include "midi/tests/jack_midi_client.h"
#include "tests/support/files.h"
#include "tests/support/midicsv.h"
#include "tests/window/edit_page_fixture.h"

namespace kelvane::testing {
namespace {

// Note-ons of a song file as midicsv reads it, of one key or (-1) of any.
std::size_t note_ons(const fs::path& file, int key = -1) {
  const auto text = midicsv::run(file);
  EXPECT_TRUE(text.has_value()) << "midicsv cannot read " << file;
  if (!text) return 0;
  std::size_t count = 0;
  for (const midicsv::Event& e : midicsv::events(midicsv::parse(*text)))
    count += (e.status & 0xF0) == 0x90 && e.data2 > 0 && (key < 0 || e.data1 == key);
  return count;
}


class CloseWindow : public EditPageWindow {
 protected:
  // The program on the Styles tab in editor mode with copies of the fixture style and song reopened; the window.
  std::optional<XDisplay::WindowId> open_both() {
    style_ = dir_ / "LingusFunk.S066.sty";
    song_ = dir_ / "bass.mid";
    return open_edit_page_and_song();
  }

  // open_both, then edit_both; the files' bytes as they were opened are kept in style_bytes_ and song_bytes_. The
  // window, when both were edited.
  std::optional<XDisplay::WindowId> open_and_edit_both() {
    const auto window = open_both();
    if (!window) return std::nullopt;
    style_bytes_ = read_bytes(style_);
    song_bytes_ = read_bytes(song_);
    if (!edit_both(*window)) return std::nullopt;
    return window;
  }

  // The selected part's notes deleted on the edit page and the selected track's on the Song tab, each with Ctrl+A
  // and Delete; the window left on the Song tab. Whether the edit page shows a step to undo.
  bool edit_both(XDisplay::WindowId window) {
    x_->move(window, kScrollBarX, 400);
    x_->key("a", true);
    x_->key("Delete");
    // «Новый стиль…», «Открыть…», «Сохранить», «Сохранить как…» and now «Отменить».
    const Image edited = page_top(window, "close-style-edited", 5);
    EXPECT_EQ(file_bar(edited).size(), 5u) << "the style was not edited";
    const auto labels = drawn_runs(edited, kTitleFill, 12, 30, 12);
    EXPECT_GE(labels.size(), 9u);
    if (labels.size() < 9 || file_bar(edited).size() != 5) return false;
    x_->click(window, (labels[8].first + labels[8].second) / 2, 21);
    shot_when(window, "close-song-tab", [&](const Image& image) { return tab_underlined(image, labels[8]); });
    x_->move(window, kScrollBarX, 400);
    x_->key("a", true);
    x_->key("Delete");
    std::this_thread::sleep_for(500ms);
    return true;
  }

  // The close box clicked; the question once it shows.
  std::optional<Asked> close_and_ask(XDisplay::WindowId window, const std::string& name) {
    x_->close_box(window);
    std::optional<Asked> asked;
    shot_when(window, name, [&](const Image& image) { return (asked = close_question_in(image)).has_value(); });
    EXPECT_TRUE(asked) << "no question before the edits are dropped";
    return asked;
  }

  // A button of the question clicked; the question that follows it (none when it has gone), once the picture no
  // longer shows the one answered.
  std::optional<Asked> answer(XDisplay::WindowId window, const Asked& asked, std::size_t button,
                                      const std::string& name) {
    x_->click(window, asked.buttons[button].cx(), asked.buttons[button].cy());
    std::optional<Asked> next;
    if (!x_eventually([&] { return !x_->exists(window); }, 50)) {
      shot_when(window, name, [&](const Image& image) {
        next = close_question_in(image);
        return !next || next->amber != asked.amber;
      });
    }
    return next;
  }

  // The file dialog the window shows, once drawn, cancelled with Escape as a user does; whether one showed.
  bool cancel_dialog(const std::string& name) {
    const auto dialog = x_->wait_for_window("Zenity", 20s);
    if (!dialog) return false;
    EXPECT_TRUE(wait_until_drawn(*dialog)) << "the file dialog shows nothing";
    shot(*dialog, name);
    for (int tries = 0; tries < 3 && x_->exists(*dialog); ++tries) {
      x_->focus(*dialog);
      x_->key("Escape");
      x_eventually([&] { return !x_->exists(*dialog); }, 50);
    }
    close_left_open(*dialog);
    return true;
  }

  fs::path style_, song_;
  std::vector<std::uint8_t> style_bytes_, song_bytes_;
};

// "Отмена" keeps the window with its edits; asked again, "Сохранить" writes the style, the song's question follows,
// and its "Сохранить" writes the song: the window ends, both files read back with the edits.
TEST_F(CloseWindow, SaveWritesBothFilesAndEnds) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE_FIXTURES("styles");
  KELVANE_REQUIRE(midicsv::available(), "needs midicsv");
  const auto window = open_and_edit_both();
  ASSERT_TRUE(window);
  const auto song_notes = note_ons(song_);

  const auto asked = close_and_ask(*window, "close-asked");
  ASSERT_TRUE(asked);
  EXPECT_FALSE(answer(*window, *asked, 2, "close-cancelled")) << "«Отмена» leaves a question";
  EXPECT_FALSE(kelvane_->wait_exit(1500ms).has_value()) << "the window ended on «Отмена»";
  EXPECT_EQ(read_bytes(style_), style_bytes_);

  const auto again = close_and_ask(*window, "close-asked-again");
  ASSERT_TRUE(again) << "the edits were not kept";
  EXPECT_EQ(again->amber, asked->amber) << "the style's question first";
  const auto song_question = answer(*window, *again, 0, "close-song-asked");
  ASSERT_TRUE(kelvane_->wait_for("Стиль сохранён: " + style_.string(), 10s)) << kelvane_->out();
  ASSERT_TRUE(song_question) << "no question about the song";
  EXPECT_EQ(kelvane_->wait_exit(0ms), std::nullopt);
  x_->click(*window, song_question->buttons[0].cx(), song_question->buttons[0].cy());
  const auto code = kelvane_->wait_exit(20s);
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 0);
  EXPECT_NE(kelvane_->out().find("Песня сохранена: " + song_.string()), std::string::npos) << kelvane_->out();
  EXPECT_NE(kelvane_->out().find("Сохранено: звук 1 плагинов и проект"), std::string::npos) << kelvane_->out();

  const auto saved = read_back(style_);
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->write(), style_bytes_) << "the style's edit is not in its file";
  EXPECT_TRUE(fs::exists(style_.string() + ".bak"));
  EXPECT_LT(note_ons(song_), song_notes) << "the song's edit is not in its file";
  EXPECT_GT(note_ons(song_.string() + ".bak"), note_ons(song_));
}

// "Не сохранять" for each: the window ends and neither file is written.
TEST_F(CloseWindow, DontSaveEndsWithoutWriting) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto window = open_and_edit_both();
  ASSERT_TRUE(window);

  const auto asked = close_and_ask(*window, "close-discard-style");
  ASSERT_TRUE(asked);
  const auto song_question = answer(*window, *asked, 1, "close-discard-song");
  ASSERT_TRUE(song_question) << "no question about the song";
  x_->click(*window, song_question->buttons[1].cx(), song_question->buttons[1].cy());
  const auto code = kelvane_->wait_exit(20s);
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(read_bytes(style_), style_bytes_);
  EXPECT_EQ(read_bytes(song_), song_bytes_);
  EXPECT_FALSE(fs::exists(style_.string() + ".bak"));
  EXPECT_FALSE(fs::exists(song_.string() + ".bak"));
  EXPECT_EQ(kelvane_->out().find("Стиль сохранён"), std::string::npos) << kelvane_->out();
  EXPECT_EQ(kelvane_->out().find("Песня сохранена"), std::string::npos) << kelvane_->out();
}

// The keys answer the question as they answer a system's dialog: Escape is "Отмена", which keeps the window with
// its edits; asked again, Enter is "Сохранить", for the style and then for the song, and the window ends with both
// files written.
TEST_F(CloseWindow, EscapeCancelsAndEnterSaves) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto window = open_and_edit_both();
  ASSERT_TRUE(window);

  const auto asked = close_and_ask(*window, "close-keys-asked");
  ASSERT_TRUE(asked);
  x_->key("Escape");
  const Image escaped =
      shot_when(*window, "close-keys-escaped", [](const Image& image) { return !close_question_in(image); });
  EXPECT_FALSE(close_question_in(escaped)) << "Escape left the question";
  EXPECT_FALSE(kelvane_->wait_exit(1500ms).has_value()) << "the window ended on Escape";
  EXPECT_EQ(read_bytes(style_), style_bytes_);

  const auto again = close_and_ask(*window, "close-keys-asked-again");
  ASSERT_TRUE(again);
  x_->key("Return");
  ASSERT_TRUE(kelvane_->wait_for("Стиль сохранён: " + style_.string(), 10s)) << "Enter did not save the style";
  std::optional<Asked> song_question;
  shot_when(*window, "close-keys-song-asked", [&](const Image& image) {
    song_question = close_question_in(image);
    return song_question && song_question->amber != again->amber;
  });
  ASSERT_TRUE(song_question) << "no question about the song";
  x_->key("Return");
  const auto code = kelvane_->wait_exit(20s);
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 0);
  EXPECT_NE(kelvane_->out().find("Песня сохранена: " + song_.string()), std::string::npos) << kelvane_->out();
  EXPECT_NE(read_bytes(style_), style_bytes_);
  EXPECT_NE(read_bytes(song_), song_bytes_);
}

// A style made with the form and never saved: the question's "Сохранить" opens the save dialog, and cancelling it
// keeps the window open with its style unsaved. The window's dialogs open again afterwards: "Сохранить как…" and
// "Открыть…" show one, and so does "Сохранить" when the close asks once more.
TEST_F(CloseWindow, ACancelledSaveDialogLeavesTheDialogsWorking) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = open_edit_page();
  ASSERT_TRUE(window);
  ASSERT_TRUE(make_new_style(*window, "Kept"));

  const auto asked = close_and_ask(*window, "close-new-style-asked");
  ASSERT_TRUE(asked);
  x_->click(*window, asked->buttons[0].cx(), asked->buttons[0].cy());
  ASSERT_TRUE(cancel_dialog("close-new-style-dialog")) << "«Сохранить» showed no save dialog";
  const Image after = shot_when(*window, "close-new-style-cancelled", [](const Image& image) {
    return !close_question_in(image).has_value();
  });
  EXPECT_FALSE(close_question_in(after)) << "the question stays after the cancelled dialog";
  EXPECT_FALSE(kelvane_->wait_exit(1500ms).has_value()) << "the window ended without the style saved";

  // «Новый стиль…», «Открыть…», «Сохранить как…»: the style has no file and no step to undo.
  const Image top = page_top(*window, "close-new-style-page", 3);
  const auto bar = file_bar(top);
  ASSERT_EQ(bar.size(), 3u);
  x_->click(*window, bar[2].cx(), bar[2].cy());
  EXPECT_TRUE(cancel_dialog("close-new-style-save-as")) << "«Сохранить как…» showed no dialog";
  x_->click(*window, bar[1].cx(), bar[1].cy());
  EXPECT_TRUE(cancel_dialog("close-new-style-open")) << "«Открыть…» showed no dialog";

  const auto again = close_and_ask(*window, "close-new-style-asked-again");
  ASSERT_TRUE(again);
  x_->click(*window, again->buttons[0].cx(), again->buttons[0].cy());
  EXPECT_TRUE(cancel_dialog("close-new-style-dialog-again")) << "«Сохранить» showed no dialog the second time";
  EXPECT_FALSE(kelvane_->wait_exit(1500ms).has_value());
}

// "● Запись" with no count-in over a song as it was opened, two keys played, and the close box while "■ Стоп записи"
// shows: the take ends as ■ ends it and is written into the song with its report line, the question about the song
// follows, and its "Сохранить" writes the song with the take's notes.
TEST_F(CloseWindow, ATakeRecordingAtTheCloseIsInTheSongItSaves) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE(midicsv::available(), "needs midicsv");
  auto keys = midi::testing::JackMidiClient::open("kvwinclosetake");
  ASSERT_TRUE(keys);
  song_ = dir_ / "bass.mid";
  fs::copy_file(fixture("midi/WalkingBassMidiDB.mid"), song_);
  std::ofstream(dir_ / "styles.json") << "{\"song\": {\"last_file\": \"" << song_.string()
                                      << "\", \"count_in\": 0, \"metronome\": false, \"replace\": false}}";
  const auto window =
      start({"gui", "--config", write(keys_project(peer_->name(), keys->output_port())).string(), "--tab", "song"});
  ASSERT_TRUE(kelvane_->wait_for("Песня " + song_.string() + " открыта", 10s)) << kelvane_->out();
  ASSERT_TRUE(kelvane_->wait_for("MIDI-вход открыт: " + keys->output_port(), 20s)) << kelvane_->out();
  const auto played_before = note_ons(song_, 72) + note_ons(song_, 74);
  const auto song_bytes = read_bytes(song_);

  // "● Запись": the button with the red text below the transport; recording, it is "■ Стоп записи" on a red fill.
  const Box play = play_button(window, "close-take-top");
  ASSERT_GT(play.x1, 0) << "no play button";
  const Image standing = shot(window, "close-take-standing");
  std::optional<Box> record;
  for (int y = play.y1 + 40; !record && y < standing.height; ++y)
    for (int x = kTabsLeft; x < kTabsLeft + 120 && !record; ++x)
      if (near(standing.at(x, y), kRecordText, 10)) record = control_at(standing, kControlFill, kTabsLeft, y - 8);
  ASSERT_TRUE(record) << "no record button";
  std::optional<Box> stop;
  for (int tries = 0; tries < 3 && !stop; ++tries) {
    x_->click(window, record->cx(), record->cy());
    std::this_thread::sleep_for(300ms);
    x_->move(window, 900, 40);
    const auto recording = [&](const Image& image) {
      return (stop = control_at(image, kRecordText, kTabsLeft, kTabsTop)).has_value();
    };
    shot_when(window, "close-take-recording", recording, 5s);
  }
  ASSERT_TRUE(stop) << "the take did not start: " << kelvane_->out();

  for (const std::uint8_t key : {72, 74}) {
    keys->send({0x90, key, 100});
    std::this_thread::sleep_for(300ms);
    keys->send({0x80, key, 0});
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_EQ(kelvane_->out().find("Записано"), std::string::npos) << "the take ended before the close";
  const auto asked = close_and_ask(window, "close-take-asked");
  ASSERT_TRUE(asked) << "the window closed with the take: " << kelvane_->out();
  EXPECT_TRUE(kelvane_->wait_for("Записано (Overdub): дорожка — нот: 1 — 2", 10s))
      << "no report of the take: " << kelvane_->out() << keys->missed();
  EXPECT_EQ(read_bytes(song_), song_bytes) << "the song was written before the answer";

  x_->click(window, asked->buttons[0].cx(), asked->buttons[0].cy());
  const auto code = kelvane_->wait_exit(20s);
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 0);
  EXPECT_NE(kelvane_->out().find("Песня сохранена: " + song_.string()), std::string::npos) << kelvane_->out();
  EXPECT_EQ(note_ons(song_, 72) + note_ons(song_, 74), played_before + 2) << "the take is not in the saved song";
}

// The edit page's "● Запись" over a style as it was opened, two keys played, and the close box while it records: the
// recording ends as its ■ does and is written into the style with its report line, the question about the style
// follows, and its "Сохранить" writes the style with the take.
TEST_F(CloseWindow, AStyleRecordingAtTheCloseIsInTheStyleItSaves) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto keys = midi::testing::JackMidiClient::open("kvwinclosestyle");
  ASSERT_TRUE(keys);
  const auto window = open_edit_page(write(keys_project(peer_->name(), keys->output_port())));
  ASSERT_TRUE(window);
  ASSERT_TRUE(kelvane_->wait_for("MIDI-вход открыт: " + keys->output_port(), 20s)) << kelvane_->out();
  style_ = dir_ / "LingusFunk.S066.sty";
  style_bytes_ = read_bytes(style_);

  // Recording: the section plays ("■ Стоп" is narrower than "▶ Играть секцию") once a frame has taken the click.
  std::optional<RecordingBar> idle;
  page_top(*window, "close-style-take-page", 4);
  shot_when(*window, "close-style-take-idle", [&](const Image& shot) { return (idle = recording_bar(shot)).has_value(); });
  ASSERT_TRUE(idle) << "the recording bar's buttons are not enabled";
  const auto started = [&](const Image& shot) {
    const auto bar = recording_bar(shot);
    return bar && bar->play.x1 < idle->play.x1 - 20;
  };
  bool recording = false;
  for (int tries = 0; tries < 3 && !recording; ++tries) {
    x_->click(*window, idle->red.cx(), idle->red.cy());
    std::this_thread::sleep_for(300ms);
    x_->move(*window, 900, 20);
    recording = started(shot_when(*window, "close-style-take-recording", started, 5s));
  }
  ASSERT_TRUE(recording) << "the recording did not start: " << kelvane_->out();

  for (const std::uint8_t key : {60, 62}) {
    keys->send({0x90, key, 100});
    std::this_thread::sleep_for(250ms);
    keys->send({0x80, key, 0});
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_EQ(kelvane_->out().find("Записано"), std::string::npos) << "the recording ended before the close";
  const auto asked = close_and_ask(*window, "close-style-take-asked");
  ASSERT_TRUE(asked) << "the window closed with the recording: " << kelvane_->out();
  EXPECT_TRUE(kelvane_->wait_for("Записано нот: ", 10s)) << "no report of the take: " << kelvane_->out() << keys->missed();
  EXPECT_EQ(read_bytes(style_), style_bytes_) << "the style was written before the answer";

  x_->click(*window, asked->buttons[0].cx(), asked->buttons[0].cy());
  const auto code = kelvane_->wait_exit(20s);
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 0);
  EXPECT_NE(kelvane_->out().find("Стиль сохранён: " + style_.string()), std::string::npos) << kelvane_->out();
  const auto saved = read_back(style_);
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->write(), style_bytes_) << "the take is not in the saved style";
}

// With the style and the song as they were opened, the close box ends the window at once.
TEST_F(CloseWindow, UneditedDocumentsCloseWithoutAQuestion) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto window = open_both();
  ASSERT_TRUE(window);
  x_->close_box(*window);
  const auto code = kelvane_->wait_exit(20s);
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, 0);
  EXPECT_NE(kelvane_->out().find("Сохранено: звук 1 плагинов и проект"), std::string::npos) << kelvane_->out();
}

}  // namespace
}  // namespace kelvane::testing

// The Song tab's panels in the real window: the open song sent to the MIDI output with the preset row, a track's
// volume knob dragged and sent there as CC 7, and the tracks routed back to slot 1 heard on the server; a take
// recorded over the style from a keyboard on the MIDI input and undone in one step; a chord step-entered from it; an
// overwrite answered during a take, written only after it.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "midi/tests/jack_midi_client.h"
#include "tests/window/midi_received.h"
#include "tests/support/files.h"
#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

constexpr Rgb kArmed{200, 60, 60};
constexpr Rgb kRecording{230, 70, 70};
constexpr Rgb kQuestion{240, 190, 90};

// The red R buttons of the armed tracks, top to bottom: runs of the red at least 8 wide, one per row.
std::vector<Box> armed_buttons(const Image& image) {
  std::vector<Box> found;
  for (int y = kTabsTop; y < image.height; ++y) {
    for (int x = kTabsLeft; x < kTabsLeft + 200; ++x) {
      if (!near(image.at(x, y), kArmed, 2)) continue;
      if (!found.empty() && y <= found.back().y1 + 1) break;
      Box b{x, y, x, y};
      while (b.x1 + 1 < image.width && near(image.at(b.x1 + 1, y), kArmed, 2)) ++b.x1;
      while (b.y1 + 1 < image.height && near(image.at(x, b.y1 + 1), kArmed, 2)) ++b.y1;
      if (b.x1 - b.x0 >= 8) found.push_back(b);
      break;
    }
  }
  return found;
}

// Whether the status right of the red stop button reads "● запись" (the take records) rather than "отсчёт: N": the
// dot is the only solid patch of the red there.
bool recording_dot(const Image& image, const Box& stop) {
  const auto red = [&](int x, int y) { return near(image.at(x, y), kRecording, 12); };
  for (int y = stop.y0; y + 4 <= stop.y1; ++y) {
    for (int x = stop.x1 + 2; x + 4 < std::min(stop.x1 + 120, image.width); ++x) {
      bool solid = true;
      for (int dy = 0; dy < 4 && solid; ++dy)
        for (int dx = 0; dx < 4 && solid; ++dx) solid = red(x + dx, y + dy);
      if (solid) return true;
    }
  }
  return false;
}

// Whether there is red text right of the stop button: the take's status.
bool red_status(const Image& image, const Box& stop) {
  return !xs_of(image, kRecording, stop.x1 + 2, stop.y0, stop.x1 + 120, stop.y1, 12).empty();
}

// The top of the first collapsing section header: a row in the accent colour across the tab.
std::optional<int> header_top(const Image& image) {
  for (int y = kTabsTop; y < image.height; ++y)
    if (near(image.at(kTabsLeft + 300, y), kAccent, 2) && near(image.at(kTabsLeft + 700, y), kAccent, 2)) return y;
  return std::nullopt;
}

// A MIDI file as midicsv reads it: each record's fields, quotes kept.
std::vector<std::vector<std::string>> midicsv(const fs::path& file) {
  std::vector<std::vector<std::string>> records;
  FILE* out = ::popen(("midicsv '" + file.string() + "'").c_str(), "r");
  if (out == nullptr) return records;
  char line[4096];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::vector<std::string> fields;
    std::stringstream text(line);
    for (std::string field; std::getline(text, field, ',');) {
      field.erase(0, field.find_first_not_of(' '));
      field.erase(field.find_last_not_of(" \r\n") + 1);
      fields.push_back(field);
    }
    records.push_back(std::move(fields));
  }
  ::pclose(out);
  return records;
}

// The records of one type ("Note_on_c", "Marker_t", ...).
std::vector<std::vector<std::string>> records_of(const std::vector<std::vector<std::string>>& records,
                                                 const std::string& type) {
  std::vector<std::vector<std::string>> out;
  for (const auto& r : records)
    if (r.size() > 2 && r[2] == type) out.push_back(r);
  return out;
}

// A note as midicsv lists it: time, channel from 0, key, velocity; releases (velocity 0) left out.
struct CsvNote {
  long tick;
  int channel, key, velocity;
  auto operator<=>(const CsvNote&) const = default;
};
std::vector<CsvNote> notes_of(const std::vector<std::vector<std::string>>& records) {
  std::vector<CsvNote> notes;
  for (const auto& r : records_of(records, "Note_on_c"))
    if (r.size() == 6 && std::stoi(r[5]) > 0)
      notes.push_back({std::stol(r[1]), std::stoi(r[3]), std::stoi(r[4]), std::stoi(r[5])});
  std::sort(notes.begin(), notes.end());
  return notes;
}

class SongRoutesWindow : public Window {
 protected:
  // The format list set from its `from`-th choice to its `to`-th (0: SMF 0, 1: SMF 1).
  void choose_format(XDisplay::WindowId window, int from, int to) {
    const auto row = song_file_row(window, "song-format", 3);
    ASSERT_GE(row.size(), 3u);
    // The list's field starts right of "Открыть .mid…"; its choices open below it, the current one lit.
    const int x = row[1].x1 + 40;
    x_->click(window, x, row[1].cy());
    const auto lit = [&](const Image& image) {
      std::vector<int> ys;
      for (int y = row[1].y1; y < std::min(row[1].y1 + 100, image.height); ++y)
        if (near(image.at(x, y), kAccent, 12)) ys.push_back(y);
      return ys;
    };
    const auto ys = lit(shot_when(window, "song-format-open", [&](const Image& image) { return !lit(image).empty(); }));
    ASSERT_FALSE(ys.empty()) << "the list's current choice is not lit";
    const int height = ys.back() - ys.front() + 1;
    x_->click(window, x, (ys.front() + ys.back()) / 2 + (to - from) * height);
    std::this_thread::sleep_for(500ms);
  }
  // The window on the Song tab with the reopened style open, `keys` as its MIDI input and slot 1 playing the
  // test synth; nullopt (and a failure) when the style does not open.
  std::optional<XDisplay::WindowId> start_with_keys(midi::testing::JackMidiClient& keys, const std::string& more = "") {
    const auto style = reopened_style(more);
    config::Config project;
    project.audio.host = "JACK";
    project.audio.device = peer_->name();
    project.audio.input = false;
    project.midi.inputs = {keys.output_port()};
    project.slots.resize(1);
    project.slots[0].instrument = (build_dir() / "tests" / "plugins" / "test-synth.so").string();
    project.slots[0].midi_channels = {1};
    const auto window = start({"gui", "--config", write(project).string(), "--tab", "song"});
    const bool opened = kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s);
    EXPECT_TRUE(opened) << kelvane_->out();
    if (!opened) return std::nullopt;
    x_->focus(window);
    std::this_thread::sleep_for(500ms);
    return window;
  }
  // How many times the program has said `text` so far.
  std::size_t times_said(const std::string& text) {
    const std::string out = kelvane_->out();
    std::size_t times = 0;
    for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++times;
    return times;
  }
  // Waits until the program has said `text` more than `times` times.
  bool said_again(const std::string& text, std::size_t times, std::chrono::seconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (times_said(text) > times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return times_said(text) > times;
  }
  // The red stop button once its status says the take records after its count-in: keys played before are not part
  // of the take. The status reads "● запись" for the frames before the player starts counting in, then
  // "отсчёт: N", then "● запись" again.
  std::optional<Box> stop_once_recording(XDisplay::WindowId window, const std::string& name) {
    std::optional<Box> stop;
    bool recording = false;
    shot_when(window, name + "-count-in", [&](const Image& image) {
      stop = control_at(image, kRecording, kTabsLeft, kTabsTop);
      return stop && !recording_dot(image, *stop) && red_status(image, *stop);
    });
    shot_when(
        window, name,
        [&](const Image& image) {
          stop = control_at(image, kRecording, kTabsLeft, kTabsTop);
          recording = stop && recording_dot(image, *stop);
          return recording;
        },
        30s);
    return recording ? stop : std::nullopt;
  }
  // The tab scrolled down from its top, two notches at a time, until the end of the table shows: the first editing
  // section's header below an armed row (track 16's) and the preset row between them; the same place each time.
  Image table_end(XDisplay::WindowId window, const std::string& name) {
    x_->wheel(window, 900, 500, -60);
    std::this_thread::sleep_for(400ms);
    Image image = shot(window, name);
    for (int step = 0; step < 30; ++step) {
      const auto armed = armed_buttons(image);
      const auto header = header_top(image);
      if (!armed.empty() && header && armed.back().y1 < *header) break;
      x_->wheel(window, 900, 500, 2);
      std::this_thread::sleep_for(300ms);
      image = shot(window, name);
    }
    return image;
  }
};

TEST_F(SongRoutesWindow, TheSongGoesToTheMidiOutputItsKnobSendsThereAndSlotOnePlaysItAgain) {
  KELVANE_REQUIRE_SONG_WINDOW();
  auto listener = midi::testing::JackMidiClient::open("kvwinsong");
  ASSERT_TRUE(listener);
  const auto opened = song_tab(fmt::format(R"("midi_out": {{"port": "{}"}})", listener->input_port()));
  ASSERT_TRUE(opened);
  const auto window = *opened;
  ASSERT_TRUE(listener->wait_input_connected(true)) << "the MIDI output did not open the listener's port";
  x_->focus(window);
  std::this_thread::sleep_for(300ms);
  shot(window, "song-routes");

  // The preset row stands below the row of track 16, the last armed one, whose knobs are 40 high.
  const Image end = table_end(window, "song-routes-bottom");
  const auto armed = armed_buttons(end);
  ASSERT_FALSE(armed.empty()) << "no armed R button";
  const auto to_slot = control_at(end, kControlFill, kTabsLeft, armed.back().y0 + 44);
  ASSERT_TRUE(to_slot) << "no preset row";
  const auto to_output = control_at(end, kControlFill, to_slot->x1 + 2, to_slot->y0);
  ASSERT_TRUE(to_output);
  x_->click(window, to_output->cx(), to_output->cy());
  const auto saved_to_output = [&] { return read_text(dir_ / "styles.json").find("\"slot\": 100") != std::string::npos; };
  for (int tries = 0; tries < 100 && !saved_to_output(); ++tries) std::this_thread::sleep_for(100ms);
  shot(window, "song-routes-midi-out");
  EXPECT_TRUE(saved_to_output()) << "the bindings are not saved";

  const Box play = play_button(window, "song-routes-top");
  ASSERT_GT(play.x1, 0);
  (void)listener->take();
  x_->click(window, play.cx(), play.cy());
  auto arrived = received_until(*listener, 0x90);
  const Image playing = shot(window, "song-routes-playing");
  // The fixture's notes are on its first track, channel 1.
  EXPECT_GT(messages(arrived, 0x90), 0) << "the song's notes do not reach channel 1 of the output" << listener->missed();
  const float silent = level_over(*peer_, 800ms);
  EXPECT_LT(silent, 0.0005f) << "slot 1 still plays the song";

  // Track 1's volume knob: the first disc of its row, met on a line above the value written in it.
  const auto armed_top = armed_buttons(playing);
  ASSERT_FALSE(armed_top.empty());
  const int line = armed_top[0].y0 + 14;
  const auto discs = discs_on(playing, line, kTabsLeft);
  ASSERT_FALSE(discs.empty()) << "no volume knob in the row of track 1";
  (void)listener->take();
  x_->press(window, discs[0].cx(), line);
  for (int step = 1; step <= 8; ++step) {
    x_->move(window, discs[0].cx(), line - 4 * step);
    std::this_thread::sleep_for(60ms);
  }
  x_->release();
  arrived = received_until(*listener, 0xB0, 7);
  shot(window, "song-routes-volume-dragged");
  EXPECT_GT(messages(arrived, 0xB0, 7), 0) << "the dragged volume is not sent as CC 7 on channel 1";

  table_end(window, "song-routes-back");
  x_->click(window, to_slot->cx(), to_slot->cy());
  const float heard = level_until(*peer_, [](float level) { return level > 0.002f; });
  shot(window, "song-routes-slot-1");
  EXPECT_GT(heard, 0.002f) << "the song routed back to slot 1 is not heard";

  const Box again = play_button(window, "song-routes-top");
  x_->click(window, again.cx(), again.cy());
}

TEST_F(SongRoutesWindow, ATakeOverTheStyleFillsTheHandsAndTheAccompanimentAndUndoesInOneStep) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto keys = midi::testing::JackMidiClient::open("kvwinkeys");
  ASSERT_TRUE(keys);
  const auto started = start_with_keys(*keys);
  ASSERT_TRUE(started);
  const auto window = *started;
  // Without a song the record button is the first control below the file row and the hint; found once the window
  // has drawn them.
  std::optional<Box> new_song, record;
  shot_when(window, "song-take-empty", [&](const Image& empty) {
    new_song = control_at(empty, kControlFill, kTabsLeft, kTabsTop);
    record = new_song ? control_at(empty, kControlFill, kTabsLeft, new_song->y1 + 8) : std::nullopt;
    return record && std::abs(record->x1 - record->x0 - 120) <= 12;
  });
  ASSERT_TRUE(new_song) << "no file row";
  ASSERT_TRUE(record) << "no record button";
  EXPECT_NEAR(record->x1 - record->x0, 120, 12);

  x_->click(window, record->cx(), record->cy());
  // A bar of count-in at the style's tempo, then a chord below the split and a melody above it for four bars.
  const auto stop = stop_once_recording(window, "song-take-recording");
  ASSERT_TRUE(stop) << "no stop button on red beside \"● запись\"";
  // The chord struck again every bar: a busy server that drops the cycle of one strike loses only that one.
  for (int beat = 0; beat < 16; ++beat) {
    if (beat % 4 == 0) {
      if (beat > 0)
        for (std::uint8_t key : {36, 40, 43}) keys->send({0x80, key, 0});
      for (std::uint8_t key : {36, 40, 43}) keys->send({0x90, key, 90});
    }
    const auto key = std::uint8_t(72 + (beat % 8));
    keys->send({0x90, key, 100});
    std::this_thread::sleep_for(250ms);
    keys->send({0x80, key, 0});
    std::this_thread::sleep_for(250ms);
  }
  for (std::uint8_t key : {36, 40, 43}) keys->send({0x80, key, 0});
  std::this_thread::sleep_for(300ms);
  x_->click(window, stop->cx(), stop->cy());
  ASSERT_TRUE(kelvane_->wait_for("Записано (Replace): дорожка — нот: 1 — ", 10s)) << kelvane_->out();
  std::this_thread::sleep_for(500ms);
  shot(window, "song-take-recorded");
  const std::string out = kelvane_->out();
  const std::string report = out.substr(out.find("Записано (Replace)"));
  const std::string counts = report.substr(0, report.find('\n'));
  EXPECT_NE(counts.find(", 3 — "), std::string::npos) << "no left hand on track 3: " << counts;
  EXPECT_NE(counts.find(", 9 — "), std::string::npos) << "no accompaniment on track 9: " << counts;
  EXPECT_NE(counts.find("маркеров секций"), std::string::npos) << counts;

  x_->key("z", true);
  EXPECT_TRUE(kelvane_->wait_for("Песня: отменено «запись»", 5s)) << kelvane_->out();
  std::this_thread::sleep_for(300ms);
  shot(window, "song-take-undone");
}

TEST_F(SongRoutesWindow, ATakeSavedAsSmf0AndSmf1ReadsBackAndItsUndoGivesBackTheFormerBytes) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  KELVANE_REQUIRE(fs::exists("/usr/bin/midicsv"), "needs midicsv");
  auto keys = midi::testing::JackMidiClient::open("kvwinsave");
  ASSERT_TRUE(keys);
  const auto started = start_with_keys(*keys);
  ASSERT_TRUE(started);
  const auto window = *started;
  const auto row = song_file_row(window, "song-save-empty", 1);
  ASSERT_FALSE(row.empty()) << "no file row";
  x_->click(window, row[0].cx(), row[0].cy());
  ASSERT_TRUE(kelvane_->wait_for("Новая песня", 5s)) << kelvane_->out();
  std::this_thread::sleep_for(500ms);
  const auto before = dir_ / "before.mid";
  ASSERT_TRUE(save_song_as(window, before));

  // A take of eight keys, saved as SMF 0. JACK drops the MIDI of a cycle the program's client missed: a take that
  // lost keys while the server missed cycles is undone and played again.
  const std::string recorded = "Записано (Replace): дорожка — нот: 1 — ", undone = "Песня: отменено «запись»";
  fs::path smf0;
  std::chrono::steady_clock::time_point first_key, last_key;
  std::string missed_at;  // for the failure message: the server's missed cycles counted after each key
  std::vector<std::vector<std::string>> zero;  // the last take as read back, and its notes
  std::vector<CsvNote> notes;
  for (int take = 0; take < 3; ++take) {
    if (take > 0) {
      // Ctrl+Z again while the window, just back from the save dialog, has not taken it.
      const auto times = times_said(undone);
      for (int tries = 0; tries < 5 && times_said(undone) == times; ++tries) {
        x_->focus(window);
        x_->key("z", true);
        said_again(undone, times, 2s);
      }
      ASSERT_GT(times_said(undone), times) << kelvane_->out();
    }
    // The record button: the one with the red text, below the transport; found once the window has drawn itself
    // again where the dialog was.
    std::optional<Box> record;
    shot_when(window, fmt::format("song-save-standing-{}", take), [&](const Image& standing) {
      record.reset();
      for (int y = kTabsTop; !record && y < standing.height; ++y)
        for (int x = kTabsLeft; x < kTabsLeft + 120 && !record; ++x)
          if (near(standing.at(x, y), kRecording, 10)) record = control_at(standing, kControlFill, kTabsLeft, y - 8);
      return record.has_value();
    });
    ASSERT_TRUE(record) << "no record button";
    x_->click(window, record->cx(), record->cy());
    // Then the pointer off the button, which shows its own fill while hovered.
    std::this_thread::sleep_for(300ms);
    x_->move(window, 900, 40);
    const auto stop = stop_once_recording(window, fmt::format("song-save-recording-{}", take));
    ASSERT_TRUE(stop) << "no stop button on red beside \"● запись\"";
    // The keys' spacing is measured as they go out: a loaded machine stretches the sleeps between them.
    const unsigned missed = keys->xruns();
    missed_at.clear();
    for (int beat = 0; beat < 8; ++beat) {
      const auto key = std::uint8_t(72 + beat);
      (beat == 0 ? first_key : last_key) = std::chrono::steady_clock::now();
      keys->send({0x90, key, 100});
      std::this_thread::sleep_for(250ms);
      keys->send({0x80, key, 0});
      std::this_thread::sleep_for(250ms);
      missed_at += fmt::format(" {}:{}", key, keys->xruns() - missed);
    }
    const auto times = times_said(recorded);
    x_->click(window, stop->cx(), stop->cy());
    ASSERT_TRUE(said_again(recorded, times, 10s)) << kelvane_->out();
    std::this_thread::sleep_for(500ms);
    // A file of each take's own: the dialog would ask before it replaced one.
    smf0 = dir_ / fmt::format("take{}-smf0.mid", take);
    ASSERT_TRUE(save_song_as(window, smf0));
    zero = midicsv(smf0);
    notes = notes_of(zero);
    const auto right = std::count_if(notes.begin(), notes.end(), [](const CsvNote& n) { return n.channel == 0; });
    if (right == 8 || keys->xruns() == missed) break;
  }

  // Both formats read back with the same notes at the same ticks: the eight keys of the right hand on channel 1,
  // in order, the first to the last as far apart as they were played at the style's 90 per minute (720 ticks a
  // second), within a factor of two: the keys reach the program through a loaded server.
  choose_format(window, 0, 1);
  const auto smf1 = dir_ / "take-smf1.mid";
  ASSERT_TRUE(save_song_as(window, smf1));
  EXPECT_NE(kelvane_->out().find("(SMF 1)"), std::string::npos) << kelvane_->out();
  const auto one = midicsv(smf1);
  ASSERT_FALSE(zero.empty());
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(zero[0][2], "Header");
  EXPECT_EQ(zero[0][3], "0");
  EXPECT_EQ(one[0][3], "1");
  EXPECT_EQ(notes, notes_of(one));
  std::vector<CsvNote> hand;
  for (const CsvNote& note : notes)
    if (note.channel == 0) hand.push_back(note);
  std::string held;
  for (const CsvNote& note : hand) held += fmt::format(" {}@{}", note.key, note.tick);
  ASSERT_EQ(hand.size(), 8u) << "keys in the take:" << held << "; cycles missed by each key's end:" << missed_at;
  for (std::size_t i = 0; i < hand.size(); ++i) {
    EXPECT_EQ(hand[i].key, 72 + int(i));
    if (i > 0) {
      EXPECT_GT(hand[i].tick, hand[i - 1].tick) << i;
    }
  }
  const double played = 720.0 * std::chrono::duration<double>(last_key - first_key).count();
  const auto span = double(hand.back().tick - hand.front().tick);
  EXPECT_GT(span, played / 2) << played;
  EXPECT_LT(span, played * 2) << played;

  // One Ctrl+Z: the song is the one saved before the take, byte for byte.
  const auto times = times_said(undone);
  x_->key("z", true);
  ASSERT_TRUE(said_again(undone, times, 5s)) << kelvane_->out();
  choose_format(window, 1, 0);
  const auto after = dir_ / "after.mid";
  ASSERT_TRUE(save_song_as(window, after));
  EXPECT_EQ(read_bytes(after), read_bytes(before));
  EXPECT_NE(read_bytes(after), read_bytes(smf0));
}

TEST_F(SongRoutesWindow, ReplaceAnsweredDuringATakeWritesNothingUntilTheTakeEnds) {
  KELVANE_REQUIRE_SONG_WINDOW();
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  const auto song = dir_ / "bass.mid";
  const auto before = read_bytes(song);

  // "Сохранить" asks first: the amber question below the file row, "Заменить" the first control right of it.
  const auto row = song_file_row(window, "song-replace-row", 5);
  ASSERT_GE(row.size(), 5u) << "no save buttons";
  const Box save = row[row.size() - 2];
  const auto question = [&](const Image& image) -> std::optional<Box> {
    const auto amber = xs_of(image, kQuestion, kTabsLeft, row[0].y1 + 2, image.width, row[0].y1 + 30, 12);
    if (amber.empty()) return std::nullopt;
    const auto button = control_at(image, kControlFill, *std::max_element(amber.begin(), amber.end()) + 2, row[0].y1 + 2);
    if (!button || button->y0 > row[0].y1 + 30) return std::nullopt;
    return button;
  };
  std::optional<Box> replace;
  for (int tries = 0; tries < 3 && !replace; ++tries) {
    // The pointer off the button after a while: its hover text would cover the question.
    x_->click(window, save.cx(), save.cy());
    std::this_thread::sleep_for(300ms);
    x_->move(window, 900, 40);
    shot_when(window, "song-replace-asked", [&](const Image& image) { return (replace = question(image)).has_value(); }, 5s);
  }
  ASSERT_TRUE(replace) << "no overwrite question";

  // A take started: the record button is the one with the red text, below the transport.
  std::optional<Box> record;
  shot_when(window, "song-replace-standing", [&](const Image& standing) {
    record.reset();
    for (int y = replace->y1 + 2; !record && y < standing.height; ++y)
      for (int x = kTabsLeft; x < kTabsLeft + 120 && !record; ++x)
        if (near(standing.at(x, y), kRecording, 10)) record = control_at(standing, kControlFill, kTabsLeft, y - 8);
    return record.has_value();
  });
  ASSERT_TRUE(record) << "no record button";
  // Clicked again while no red stop button shows: a click may come before the frame that takes it.
  for (int tries = 0; tries < 3; ++tries) {
    x_->click(window, record->cx(), record->cy());
    std::this_thread::sleep_for(300ms);
    x_->move(window, 900, 40);
    const auto red = [&](const Image& image) { return control_at(image, kRecording, kTabsLeft, kTabsTop).has_value(); };
    if (red(shot_when(window, "song-replace-started", red, 5s))) break;
  }
  const auto stop = stop_once_recording(window, "song-replace-recording");
  ASSERT_TRUE(stop) << "no stop button on red beside \"● запись\": " << kelvane_->out();

  // "Заменить" while the take records, three times over (a click may come before the frame that takes it): the
  // file stays as it was.
  for (int clicks = 0; clicks < 3; ++clicks) {
    x_->click(window, replace->cx(), replace->cy());
    std::this_thread::sleep_for(700ms);
  }
  x_->move(window, 900, 40);
  EXPECT_FALSE(kelvane_->wait_for("Песня сохранена", 2s)) << kelvane_->out();
  EXPECT_EQ(read_bytes(song), before) << "written during the take";
  shot(window, "song-replace-refused");

  // The take ended, the question still there: now it saves.
  x_->click(window, stop->cx(), stop->cy());
  ASSERT_TRUE(kelvane_->wait_for("Запись: ничего не сыграно", 10s)) << kelvane_->out();
  bool saved = false;
  for (int tries = 0; tries < 3 && !saved; ++tries) {
    x_->click(window, replace->cx(), replace->cy());
    saved = kelvane_->wait_for("Песня сохранена: " + song.string(), 5s);
  }
  EXPECT_TRUE(saved) << kelvane_->out();
}

TEST_F(SongRoutesWindow, AChordStepEnteredFromTheKeyboardIsNamed) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto keys = midi::testing::JackMidiClient::open("kvwinstep");
  ASSERT_TRUE(keys);
  // The chords go into the section "Main B".
  const auto started = start_with_keys(*keys, R"("song": {"step_section": "Main B"})");
  ASSERT_TRUE(started);
  const auto window = *started;
  // Without a song: the file row, the record button, its second row, then the step toggle, 120 wide or more.
  const Image empty = shot(window, "song-step-empty");
  const auto new_song = control_at(empty, kControlFill, kTabsLeft, kTabsTop);
  ASSERT_TRUE(new_song);
  const auto record = control_at(empty, kControlFill, kTabsLeft, new_song->y1 + 8);
  ASSERT_TRUE(record);
  std::optional<Box> toggle;
  for (int y = record->y1 + 30; !toggle && y < empty.height - 30;) {
    const auto found = control_at(empty, kControlFill, kTabsLeft, y);
    if (!found) break;
    if (found->x1 - found->x0 >= 100) toggle = found;
    y = found->y1 + 2;
  }
  ASSERT_TRUE(toggle) << "no step toggle";
  x_->click(window, toggle->cx(), toggle->cy());
  ASSERT_TRUE(kelvane_->wait_for("Новая песня", 5s)) << kelvane_->out();
  std::this_thread::sleep_for(500ms);
  // With the song the panels moved up: the toggle is now on blue; on its row the chord box is the first square
  // field right of it (the track list's field is split by its number).
  const Image on = shot(window, "song-step-on");
  std::optional<Box> lit;
  for (int y = kTabsTop; !lit && y < on.height; ++y)
    for (int x = kTabsLeft; x < kTabsLeft + 40 && !lit; ++x)
      if (near(on.at(x, y), Rgb{50, 130, 167}, 6)) lit = Box{x, y, x, y};
  ASSERT_TRUE(lit) << "the toggle does not show on";
  const int row = lit->y0 + 12;
  std::optional<Box> box;
  for (int x = kTabsLeft + 130; x < on.width && !box; ++x) {
    if (!near(on.at(x, row), kFrameFill, 1)) continue;
    Box b{x, row, x, row};
    while (b.x1 + 1 < on.width && near(on.at(b.x1 + 1, row), kFrameFill, 1)) ++b.x1;
    if (b.x1 - b.x0 >= 18 && b.x1 - b.x0 <= 26) box = b;
    x = b.x1;
  }
  ASSERT_TRUE(box) << "no chord box";
  x_->click(window, box->cx(), row);
  std::this_thread::sleep_for(500ms);
  shot(window, "song-step-chords");

  // Played again while the server missed cycles as it went out: JACK drops the MIDI of a cycle the program missed.
  bool named = false;
  for (int tries = 0; tries < 3 && !named; ++tries) {
    const unsigned missed = keys->xruns();
    for (std::uint8_t key : {60, 64, 67}) keys->send({0x90, key, 90});
    std::this_thread::sleep_for(300ms);
    for (std::uint8_t key : {60, 64, 67}) keys->send({0x80, key, 0});
    named = kelvane_->wait_for("Аккорды по шагам: C", 5s);
    if (keys->xruns() == missed) break;
  }
  EXPECT_TRUE(named) << kelvane_->out() << keys->missed();
  std::this_thread::sleep_for(500ms);
  shot(window, "song-step-chord");

  // Saved and read back: "Main B" and the chord C at the first step, the accompaniment rendered on channels 9-16
  // up to the end of the cursor's bar (one bar of 4/4 at 480 per quarter).
  KELVANE_REQUIRE(fs::exists("/usr/bin/midicsv"), "needs midicsv");
  const auto saved = dir_ / "chords.mid";
  ASSERT_TRUE(save_song_as(window, saved));
  const auto records = midicsv(saved);
  const auto markers = records_of(records, "Marker_t");
  EXPECT_TRUE(std::any_of(markers.begin(), markers.end(), [](const auto& r) { return r[1] == "0" && r[3] == "\"Main B\""; }))
      << "no section mark at the first bar";
  const auto chords = records_of(records, "Sequencer_specific");
  // XF chord: 43 7B 01, then the root (C: 0x31) and the type (major: 0).
  EXPECT_TRUE(std::any_of(chords.begin(), chords.end(), [](const auto& r) {
    return r.size() >= 9 && r[1] == "0" && r[4] == "67" && r[5] == "123" && r[6] == "1" && r[7] == "49" && r[8] == "0";
  })) << "no chord mark C at the cursor";
  std::set<int> channels;
  for (const CsvNote& note : notes_of(records)) {
    EXPECT_GE(note.channel, 8) << "a note outside the accompaniment at " << note.tick;
    EXPECT_LT(note.tick, 1920) << "rendered past the cursor's bar";
    channels.insert(note.channel);
  }
  EXPECT_GE(channels.size(), 2u) << "the accompaniment is not rendered";
}

}  // namespace
}  // namespace kelvane::testing

// The song transport on the running JACK server: a fixture song opened in the editor plays through the test
// instrument in slot 1 when the play button is pressed, and the stop button silences it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/session.h"
#include "host/tests/synth_session.h"
#include "song-editor/transport.h"
#include "song-format/tests/one_tick_bars.h"
#include "style-editor/style_editor.h"
#include "tests/audio/jack_peer.h"
#include "tests/support/shared_files.h"

namespace style_editor::song {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TransportOnJack : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvane::testing::fresh_temp_dir("song-editor-jack");
    peer_ = kelvane::testing::JackPeer::open("kvsong", 2, 0, 30.0);
  }
  void TearDown() override {
    editor_.reset();
    if (session_) (void)kelvane::run::Session::close(std::move(session_), false);
    fs::remove_all(dir_);
  }

  // The session, and the editor with the song file open, attached to the session's engine.
  void open_with_song(const fs::path& file) {
    auto session = kelvane::run::testing::open_synth_session(dir_, peer_->name());
    ASSERT_TRUE(session.ok()) << session.error().chain();
    session_ = std::move(*session);
    editor_.emplace(StyleEditor::create(dir_ / "styles.json"));
    ASSERT_TRUE(editor_->open_song(file)) << editor_->messages.back();
    ASSERT_TRUE(session_->host->send(engine::audio::SetNoteSource{editor_->attach()}).ok());
  }
  // A song file written into the test's folder.
  fs::path song_file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return dir_ / name;
  }

  // Frames of the main loop for a while: the session's tick and the editor's pump.
  void frames(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      session_->tick();
      platform::FrameInput input;
      editor_->handle_keys(input);
      std::this_thread::sleep_for(30ms);
    }
  }

  // The loudest sample recorded over a span of frames.
  float loudness_over(std::chrono::milliseconds span) {
    const std::size_t from = peer_->recorded(0).size();
    frames(span);
    const auto& samples = peer_->recorded(0);
    float peak = 0.0f;
    for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
    return peak;
  }

  bool playing() const { return editor_->song.control->status().playing.load(); }

  fs::path dir_;
  std::unique_ptr<kelvane::testing::JackPeer> peer_;
  std::unique_ptr<kelvane::run::Session> session_;
  std::optional<StyleEditor> editor_;
};

TEST_F(TransportOnJack, PlaySoundsTheSongThroughSlotOneAndStopSilencesIt) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  KELVANE_REQUIRE_FIXTURES("midi");
  kelvane::testing::copy_fixture("midi/WalkingBassMidiDB.mid", dir_ / "bass.mid");
  ASSERT_NO_FATAL_FAILURE(open_with_song(dir_ / "bass.mid"));
  frames(200ms);

  EXPECT_LT(loudness_over(300ms), 0.0005f) << "nothing plays before play";
  ASSERT_TRUE(play_button(editor_->song).play);
  play_or_stop(editor_->song);
  frames(200ms);
  EXPECT_TRUE(playing());
  EXPECT_FALSE(play_button(editor_->song).play) << "the button turns into stop";
  EXPECT_GT(loudness_over(1500ms), 0.01f) << "the song sounds through the test instrument";

  play_or_stop(editor_->song);
  frames(300ms);
  EXPECT_FALSE(playing());
  EXPECT_LT(loudness_over(400ms), 0.0005f) << "still sounding after stop";

  // Back to the start and play again: the song sounds from its first bar.
  to_start(editor_->song);
  play_or_stop(editor_->song);
  EXPECT_GT(loudness_over(1500ms), 0.01f);
  EXPECT_LT(editor_->song.control->status().position.load(), 4u * editor_->song.song->ppq * 4)
      << "it started again from the beginning";
  play_or_stop(editor_->song);
}

// A jump while the song holds the sustain pedal down lets it up: the note the pedal held falls silent, and bars 1-3,
// where the song plays nothing, are silent.
TEST_F(TransportOnJack, AJumpWhileTheSongsPedalIsDownSilencesTheNoteItHeld) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  song_format::Song song;
  song.set_notes(0, {{3 * 1920 + 240, 240, 69, 100, 0}, {11 * 1920, 480, 60, 100, 0}});
  song.add_channel_events(0, std::vector<song_format::ChannelMessage>{{3 * 1920, 0xB0, 64, 127},
                                                                       {9 * 1920, 0xB0, 64, 0}});
  ASSERT_NO_FATAL_FAILURE(open_with_song(song_file("pedal.mid", song.write())));
  frames(200ms);

  seek(editor_->song, 4, false);  // bar 4: the pedal goes down, then a short note
  play_or_stop(editor_->song);
  frames(800ms);
  EXPECT_GT(loudness_over(500ms), 0.01f) << "the pedal holds the note past its end";
  to_start(editor_->song);
  frames(300ms);
  EXPECT_TRUE(playing());
  EXPECT_LT(loudness_over(1000ms), 0.0005f) << "the note the pedal held still sounds after the jump";
  play_or_stop(editor_->song);
}

// A song of 268 million one-tick bars plays its note, and the position slider's last bar is located at once.
TEST_F(TransportOnJack, ASongOfMillionsOfOneTickBarsPlaysAndGoesToItsLastBar) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  ASSERT_NO_FATAL_FAILURE(open_with_song(song_file("long.mid", song_format::testing::one_tick_bars(1))));
  const std::uint64_t bars = bar_count(*editor_->song.song);
  ASSERT_EQ(bars, song_format::testing::kLongestDelta);

  play_or_stop(editor_->song);
  EXPECT_GT(loudness_over(1500ms), 0.01f) << "the note from tick 0 sounds";
  EXPECT_TRUE(playing());
  const std::uint64_t early = editor_->song.control->status().position.load();
  EXPECT_LT(early, 100u);

  seek(editor_->song, bars, false);
  frames(300ms);
  EXPECT_GE(editor_->song.control->status().position.load(), bars - 1) << "located to the last bar";
  play_or_stop(editor_->song);
}

}  // namespace
}  // namespace style_editor::song

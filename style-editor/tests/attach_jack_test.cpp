// The editor attached to a session on the running JACK server: a fixture style plays through the test instrument in
// slot 1 once Space starts it, a part bound to the MIDI output reaches a test client, and a second attach
// replaces the band.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "host/session.h"
#include "host/tests/synth_session.h"
#include "midi/tests/jack_midi_client.h"
#include "style-editor/style_editor.h"
#include "tests/audio/jack_peer.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

float loudest(const std::vector<float>& samples, std::size_t from) {
  float peak = 0.0f;
  for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

class AttachOnJack : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvane::testing::fresh_temp_dir("style-editor-jack");
    peer_ = kelvane::testing::JackPeer::open("kvse", 2, 0, 30.0);
    listener_ = midi::testing::JackMidiClient::open("style-editor");
  }
  void TearDown() override {
    editor_.reset();
    if (session_) (void)kelvane::run::Session::close(std::move(session_), false);
    fs::remove_all(dir_);
  }

  void open_session() {
    auto session = kelvane::run::testing::open_synth_session(dir_, peer_->name());
    ASSERT_TRUE(session.ok()) << session.error().chain();
    session_ = std::move(*session);
  }

  // Attaches the editor and installs its band, as the main window does.
  void attach() { ASSERT_TRUE(session_->host->send(engine::audio::SetNoteSource{editor_->attach()}).ok()); }

  // Frames of the main loop for a while: the session's tick and the editor's pump, with the key presses in the
  // first frame.
  void frames(std::chrono::milliseconds span, std::vector<platform::KeyPress> presses = {}) {
    const auto until = std::chrono::steady_clock::now() + span;
    platform::FrameInput input{std::move(presses), false, false};
    while (std::chrono::steady_clock::now() < until) {
      session_->tick();
      editor_->handle_keys(input);
      input = {};
      std::this_thread::sleep_for(30ms);
    }
  }

  float loudness_over(std::chrono::milliseconds span) {
    const std::size_t from = peer_->recorded(0).size();
    frames(span);
    return loudest(peer_->recorded(0), from);
  }

  // C major in the chord zone, so that the bass and chord parts play.
  // Played and released: chord memory keeps the chord.
  void play_chord() {
    for (const std::uint8_t key : {48, 52, 55})
      session_->keyboard->send({engine::clock::now_us(), {engine::queue::KEYBOARD_PORT, 0x90, key, 100}});
    frames(100ms);
    for (const std::uint8_t key : {48, 52, 55})
      session_->keyboard->send({engine::clock::now_us(), {engine::queue::KEYBOARD_PORT, 0x80, key, 0}});
  }

  bool playing() const { return editor_->style_control->status().playing.load(); }

  fs::path dir_;
  std::unique_ptr<kelvane::testing::JackPeer> peer_;
  std::unique_ptr<midi::testing::JackMidiClient> listener_;
  std::unique_ptr<kelvane::run::Session> session_;
  std::optional<StyleEditor> editor_;
};

const platform::KeyPress kSpace{platform::Key::Space, {}, false};

// Note-ons that arrived on a channel (0-15).
long note_ons(const std::vector<midi::testing::Arrived>& arrived, int channel) {
  return std::count_if(arrived.begin(), arrived.end(), [&](const auto& a) {
    return a.bytes.size() == 3 && a.bytes[0] == 0x90 + channel && a.bytes[2] > 0;
  });
}

TEST_F(AttachOnJack, TheStylePlaysThroughSlotOneAndTheMidiOutput) {
  KELVANE_REQUIRE(peer_ != nullptr && listener_ != nullptr, "needs a running JACK server");
  KELVANE_REQUIRE_FIXTURES("styles");
  kelvane::testing::copy_fixture("styles/16beat.S556.prs", dir_ / "16beat.S556.prs");
  open_session();
  editor_.emplace(StyleEditor::create(dir_ / "styles.json"));
  editor_->open(dir_ / "16beat.S556.prs");
  ASSERT_TRUE(editor_->doc) << editor_->messages.back();
  // The bass part (channel 11) goes to the MIDI output on channel 5, the listener's port; the rhythm parts play in
  // slot 1.
  editor_->settings.bindings[2] = {BindingConfig::MIDI_OUT, 5};
  editor_->settings.midi_out.port = listener_->input_port();
  attach();
  ASSERT_TRUE(listener_->wait_input_connected(true)) << editor_->out_thread->status();

  EXPECT_LT(loudness_over(300ms), 0.0005f) << "nothing plays before Start";
  play_chord();
  frames(100ms, {kSpace});
  EXPECT_TRUE(playing());
  EXPECT_GT(loudness_over(1500ms), 0.01f) << "the accompaniment sounds through the test instrument";
  frames(100ms, {kSpace});
  EXPECT_FALSE(playing());
  frames(300ms);
  EXPECT_LT(loudness_over(400ms), 0.0005f) << "still sounding after Stop";
  auto arrived = listener_->take();
  EXPECT_GT(note_ons(arrived, 4), 0) << "the bass part reaches the MIDI output" << listener_->missed();
  EXPECT_EQ(note_ons(arrived, 4), long(std::count_if(arrived.begin(), arrived.end(), [](const auto& a) {
              return a.bytes.size() == 3 && (a.bytes[0] & 0xF0) == 0x90 && a.bytes[2] > 0;
            }))) << "only the bound part goes out";

  // A second attach while the first band plays: its part moves to channel 6.
  frames(100ms, {kSpace});
  EXPECT_TRUE(playing());
  frames(500ms);
  editor_->settings.bindings[2] = {BindingConfig::MIDI_OUT, 6};
  attach();
  ASSERT_TRUE(listener_->wait_input_connected(true)) << editor_->out_thread->status();
  frames(300ms);
  (void)listener_->take();
  frames(600ms);
  arrived = listener_->take();
  EXPECT_FALSE(playing()) << "the new band waits for Start";
  EXPECT_EQ(note_ons(arrived, 4), 0) << "the first band is silent";
  EXPECT_EQ(note_ons(arrived, 5), 0);
  play_chord();
  frames(100ms, {kSpace});
  EXPECT_TRUE(playing());
  frames(1500ms, {});
  frames(100ms, {kSpace});
  arrived = listener_->take();
  EXPECT_GT(note_ons(arrived, 5), 0) << "the new band plays" << listener_->missed();
  EXPECT_EQ(note_ons(arrived, 4), 0);
}

}  // namespace
}  // namespace style_editor

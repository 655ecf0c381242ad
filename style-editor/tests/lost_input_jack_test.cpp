// A keyboard that goes away while keys are held on it (its JACK client ends), under a session on the JACK server
// with the editor attached: the session's rescan releases every note, and the keys it held are let go everywhere
// they were remembered. The same keys played again from another keyboard then play as if they had been let go: the
// chord zone reads them alone, the right hand's note ends when its key does, and step entry writes them alone. The
// wheel it left bent is centred where it went.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "editing/step_panel.h"
#include "host/session.h"
#include "host/tests/host_fixture.h"
#include "midi/tests/jack_midi_client.h"
#include "style-editor/style_editor.h"
#include "tests/audio/jack_peer.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using midi::testing::JackMidiClient;

// The keyboards' tag: the project opens every port of a client made with it, and no other.
const std::string kKeys = "kvlostkeys";

float loudest_since(const std::vector<float>& samples, std::size_t from) {
  float peak = 0.0f;
  for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

std::uint32_t packed(std::uint8_t root, std::uint8_t type, std::uint8_t bass) {
  return 0x1000000u | std::uint32_t(root) << 16 | std::uint32_t(type) << 8 | bass;
}

class LostInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvane::testing::fresh_temp_dir("lost-input");
    peer_ = kelvane::testing::JackPeer::open("kvlost", 2, 0, 60.0);
    other_ = JackMidiClient::open(kKeys);
    lost_ = JackMidiClient::open(kKeys);
  }
  void TearDown() override {
    editor_.reset();
    if (session_) (void)kelvane::run::Session::close(std::move(session_), false);
    fs::remove_all(dir_);
  }

  bool have_server() const { return peer_ && other_ && lost_; }

  // The test instrument in slot 1 on channel 1; both keyboards are the session's inputs. The editor is attached
  // with chord memory off, as the main window attaches it.
  void open() {
    kelvane::config::Config project;
    project.audio.host = "JACK";
    project.audio.device = peer_->name();
    project.audio.input = false;
    project.midi.inputs = {"kvtest-" + kKeys + "-" + std::to_string(::getpid())};
    kelvane::config::SlotConfig slot;
    slot.instrument = kelvane::run::testing::test_plugin("test-synth");
    slot.midi_channels = {1};
    project.slots.push_back(std::move(slot));
    const auto path = dir_ / "kelvane.config.json";
    ASSERT_TRUE(kelvane::config::save(path, project).ok());
    auto session = kelvane::run::Session::open(path, false, kelvane::run::device_engine());
    ASSERT_TRUE(session.ok()) << session.error().chain();
    session_ = std::move(*session);
    editor_.emplace(StyleEditor::create(dir_ / "styles.json"));
    editor_->settings.input.memory = false;
    const auto& stats = session_->host->stats;
    ASSERT_TRUE(session_->host->send(engine::audio::SetNoteSource{
        editor_->attach(midi::out::ReleaseCount(stats, &stats->releases_done))}).ok());
    ASSERT_TRUE(frames_until([&] { return opened(*other_) && opened(*lost_); })) << "the keyboards never opened";
  }

  bool opened(const JackMidiClient& keys) const {
    const auto& ports = session_->host->input_ports;
    return std::any_of(ports.begin(), ports.end(), [&](const auto& p) { return p.name == keys.output_port(); });
  }

  // One frame of the main loop: the session's tick, then the editor's pump with the Style tab's step bar drawn.
  void frame() {
    session_->tick();
    if (editor_->style_step) editor_->step_bar_shown = true;
    platform::FrameInput input;
    editor_->handle_keys(input);
    std::this_thread::sleep_for(30ms);
  }
  void frames(std::chrono::milliseconds span) {
    for (const auto until = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < until;) frame();
  }
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      frame();
    }
    return done();
  }

  static bool is_down(std::uint8_t key) { return (midi::KEYS_DOWN[key / 32].load() >> (key % 32) & 1) != 0; }

  // The keys go down (or up) on a keyboard until the session's input has them all: a port the session opened may
  // take a moment to be connected, and a server cycle lost on a busy machine loses what was sent in it. Each try
  // sends what has not arrived yet.
  bool until_arrived(JackMidiClient& keyboard, bool down, std::initializer_list<std::uint8_t> keys) {
    const auto arrived = [&] {
      return std::all_of(keys.begin(), keys.end(), [&](std::uint8_t key) { return is_down(key) == down; });
    };
    for (int tries = 0; tries < 10 && !arrived(); ++tries) {
      for (const std::uint8_t key : keys)
        if (is_down(key) != down) keyboard.send({std::uint8_t(down ? 0x90 : 0x80), key, std::uint8_t(down ? 100 : 0)});
      frames_until(arrived, 500ms);
    }
    return arrived();
  }

  // The keys go down on the keyboard that will be lost and are heard.
  void hold(std::initializer_list<std::uint8_t> keys) {
    ASSERT_TRUE(until_arrived(*lost_, true, keys)) << "the keys never arrived" << lost_->missed();
    frames(300ms);
  }
  // The keyboard goes away with its keys held: its client ends, and the next rescan finds its port gone.
  void lose() {
    const auto releases = session_->host->stats->releases_done.load();
    lost_.reset();
    ASSERT_TRUE(frames_until([&] { return session_->host->stats->releases_done.load() > releases; }))
        << "the lost input released nothing";
    frames(100ms);
  }

  void play(std::uint8_t status, std::uint8_t key, std::uint8_t velocity = 100) { other_->send({status, key, velocity}); }

  // The MIDI output goes to the other keyboard's input.
  void output_to_other() {
    editor_->out_thread->send(midi::out::Open{other_->input_port()});
    ASSERT_TRUE(other_->wait_input_connected(true)) << "the MIDI output never connected";
  }
  // Whether the MIDI output sent this message to the other keyboard since it opened.
  bool output_sent(const std::vector<std::uint8_t>& bytes) {
    for (auto& arrived : other_->take()) output_.push_back(std::move(arrived.bytes));
    return std::find(output_.begin(), output_.end(), bytes) != output_.end();
  }

  std::uint32_t chord() const { return editor_->style_control->status().chord.load(); }

  fs::path dir_;
  std::unique_ptr<kelvane::testing::JackPeer> peer_;
  std::unique_ptr<JackMidiClient> other_;
  std::unique_ptr<JackMidiClient> lost_;
  std::unique_ptr<kelvane::run::Session> session_;
  std::optional<StyleEditor> editor_;
  std::vector<std::vector<std::uint8_t>> output_;
};

TEST_F(LostInput, TheChordZoneForgetsItsKeys) {
  KELVANE_REQUIRE(have_server(), "needs a running JACK server");
  open();
  ASSERT_NO_FATAL_FAILURE(hold({36, 40, 43}));  // C, below the split point 54
  EXPECT_EQ(chord(), packed(0, 0, 0));
  ASSERT_NO_FATAL_FAILURE(lose());
  EXPECT_EQ(chord(), 0u) << "without chord memory the chord clears when the zone empties";

  // F from the other keyboard, played and let go.
  ASSERT_TRUE(until_arrived(*other_, true, {41, 45, 48})) << "F never arrived" << other_->missed();
  ASSERT_TRUE(frames_until([&] { return chord() != 0; }));
  frames(200ms);
  EXPECT_EQ(chord(), packed(5, 0, 5)) << "F, not F with the lost C, E and G";
  ASSERT_TRUE(until_arrived(*other_, false, {41, 45, 48})) << "F's note-offs never arrived" << other_->missed();
  EXPECT_TRUE(frames_until([&] { return chord() == 0; })) << "F let go, the chord stays";
}

// The right hand went through to the MIDI output while its key was lost; the same key played into the plug-ins
// afterwards ends when it is let go.
TEST_F(LostInput, TheRightHandsKeyEndsInThePlugins) {
  KELVANE_REQUIRE(have_server(), "needs a running JACK server");
  open();
  editor_->route_right_hand(5);
  frames(100ms);
  ASSERT_NO_FATAL_FAILURE(hold({72}));
  ASSERT_NO_FATAL_FAILURE(lose());
  editor_->route_right_hand(0);
  frames(200ms);

  const std::size_t pressed = peer_->recorded(0).size();
  ASSERT_TRUE(until_arrived(*other_, true, {72})) << "the key never arrived" << other_->missed();
  frames(400ms);
  EXPECT_GT(loudest_since(peer_->recorded(0), pressed), 0.01f) << "the key plays in slot 1";
  ASSERT_TRUE(until_arrived(*other_, false, {72})) << "its note-off never arrived" << other_->missed();
  frames(300ms);
  const std::size_t released = peer_->recorded(0).size();
  frames(300ms);
  EXPECT_LT(loudest_since(peer_->recorded(0), released), 0.0005f) << "the note hangs after its key was let go";
}

// The right hand goes through to the MIDI output, where the lost keyboard bent the wheel: PANIC lets go of what
// sounds there and leaves the wheel bent; the keyboard lost, its centre reaches the output.
TEST_F(LostInput, TheWheelItBentOnTheMidiOutputIsCentred) {
  KELVANE_REQUIRE(have_server(), "needs a running JACK server");
  open();
  ASSERT_NO_FATAL_FAILURE(output_to_other());
  editor_->route_right_hand(5);
  frames(100ms);
  const std::vector<std::uint8_t> bent = {0xE4, 0x7F, 0x7F}, centre = {0xE4, 0x00, 0x40};
  for (int tries = 0; tries < 10 && !output_sent(bent); ++tries) {
    lost_->send({0xE0, 0x7F, 0x7F});
    frames_until([&] { return output_sent(bent); }, 500ms);
  }
  ASSERT_TRUE(output_sent(bent)) << "the bend never reached the MIDI output" << lost_->missed();

  session_->host->stats->release_all.store(true);  // PANIC
  ASSERT_TRUE(frames_until([&] { return output_sent({0xB4, 123, 0}); })) << "PANIC never reached the MIDI output";
  frames(300ms);
  EXPECT_FALSE(output_sent(centre)) << "PANIC centred the wheel";

  ASSERT_NO_FATAL_FAILURE(lose());
  EXPECT_TRUE(frames_until([&] { return output_sent(centre); })) << "the wheel stays bent on the MIDI output";
}

// Step entry on the Style tab: a chord held on the lost keyboard is dropped and said; the next key played alone is
// a step alone.
TEST_F(LostInput, StepEntryForgetsTheChordBeingHeld) {
  KELVANE_REQUIRE(have_server(), "needs a running JACK server");
  KELVANE_REQUIRE_FIXTURES("styles");
  kelvane::testing::copy_fixture("styles/16beat.S556.prs", dir_ / "16beat.S556.prs");
  open();
  editor_->open(dir_ / "16beat.S556.prs");
  ASSERT_TRUE(editor_->doc) << editor_->messages.back();
  const auto& style = editor_->doc->style;
  while (editor_->section < style.sections.size() &&
         style.section_end(editor_->section) <= style.sections[editor_->section].start)
    ++editor_->section;  // the first section with bars
  ASSERT_LT(editor_->section, style.sections.size());
  editor_->style_step_switch(false, style.section_end(editor_->section) - style.sections[editor_->section].start);
  ASSERT_TRUE(editor_->style_step);
  frames(100ms);
  ASSERT_NO_FATAL_FAILURE(hold({50, 53, 57}));
  EXPECT_EQ(stepui::held_text(*editor_->style_step), "держите: D2 F2 A2");
  ASSERT_NO_FATAL_FAILURE(lose());
  ASSERT_TRUE(editor_->style_step);
  EXPECT_EQ(stepui::held_text(*editor_->style_step), std::nullopt) << "the step line still shows the lost keys";
  EXPECT_NE(std::find(editor_->messages.begin(), editor_->messages.end(),
                      "Пошаговая запись: все ноты погашены — аккорд D2 F2 A2 не записан"),
            editor_->messages.end())
      << ::testing::PrintToString(editor_->messages);

  play(0x90, 48);
  frames(200ms);
  play(0x80, 48, 0);
  ASSERT_TRUE(frames_until([&] { return !editor_->style_step->recorder.steps.empty(); }))
      << ::testing::PrintToString(editor_->messages);
  const auto& steps = editor_->style_step->recorder.steps;
  ASSERT_EQ(steps.size(), 1u);
  ASSERT_EQ(steps[0].notes.size(), 1u);
  EXPECT_EQ(steps[0].notes[0].key, 48) << "the lost keys went into the step";
  // Their own releases, should they still come, enter nothing.
  for (const std::uint8_t key : {50, 53, 57}) play(0x80, key, 0);
  frames(300ms);
  EXPECT_EQ(editor_->style_step->recorder.steps.size(), 1u);
}

}  // namespace
}  // namespace style_editor

// `kelvane run` with 32-bit plug-ins behind the bridge, on the JACK server: a test MIDI client plays, a test audio
// client records. A crashed or stalled bridge is reported while the other slots play; no exit of kelvane leaves a
// bridge behind.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "project/config.h"
#include "midi/tests/jack_midi_client.h"
#include "tests/audio/jack_peer.h"
#include "tests/run/running_kelvane.h"
#include "tests/support/environment.h"
#include "tests/support/processes.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real program and judges it from outside: by the text it prints, the sound that reaches
// a JACK peer, the files it saves and the list of processes. The fixture opens the JACK ends
// first, because the project names their ports, and start() returns after waiting for the plug-ins
// and the MIDI input, so that notes find a listener. Sound checks are repeated a few times, since
// a busy server may lose MIDI. After each test the fixture also waits for the bridges to be gone.
// The awaited texts are kelvane's own messages, so rewording one there breaks a test here.
std::string real_plugin_32(const std::string& name) {
  return (build_dir() / "vst32" / "usr" / "lib" / "vst" / (name + "-vst.so")).string();
}

// The bridge processes of this build that still run (or wait to be reaped), whoever started them.
std::vector<pid_t> bridges() {
  // Matching the full path within the command line keeps the bridges of other build directories
  // out.
  const std::string program = (build_dir() / "app" / "ostrel").string();
  std::vector<pid_t> found;
  for (const auto& process : processes())
    if (process.command.find(program) != std::string::npos) found.push_back(process.pid);
  return found;
}

// Looks before it checks the clock, so even a limit of 0 gets one look.
bool no_bridge_within(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!bridges().empty()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Counts without overlap: "aa" occurs twice in "aaaa". `part` must not be empty, or the position
// would never move on and the loop would not end.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class BridgeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_temp_dir("bridge-run");
    KELVANE_REQUIRE(fs::exists(build_dir() / "app" / "ostrel"), "no 32-bit ostrel: the 32-bit toolchain is missing");
    peer_ = JackPeer::open("kvbridge", 2, 0, 60.0);
    keys_ = midi::testing::JackMidiClient::open("kvbridgekeys");
    KELVANE_REQUIRE(peer_ && keys_, "needs a running JACK server");
  }
  // Runs after the test body, when its local kelvane object is already destroyed, so a bridge
  // found after 5 s has outlived its parent.
  void TearDown() override {
    EXPECT_TRUE(no_bridge_within(5s)) << "a bridge outlived kelvane";
    fs::remove_all(dir_);
  }

  // Slot n (from 1) holds instruments[n - 1] on MIDI channel n.
  fs::path write_project(const std::vector<std::string>& instruments) {
    config::Config project;
    project.audio.host = "JACK";
    project.audio.device = peer_->name();
    project.audio.input = false;
    project.midi.inputs = {keys_->output_port()};
    project.slots.resize(instruments.size());
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      project.slots[i].instrument = instruments[i];
      project.slots[i].midi_channels = {static_cast<std::uint8_t>(i + 1)};
    }
    auto path = dir_ / "kelvane.config.json";
    // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void. The same
    // holds for start().
    EXPECT_TRUE(config::save(path, project).ok());
    return path;
  }

  // `own_group` is for the test that signals a whole process group. Loading may take 60 s.
  std::unique_ptr<RunningKelvane> start(const fs::path& project, std::size_t plugins, bool own_group = false) {
    auto kelvane = std::make_unique<RunningKelvane>(std::vector<std::string>{"run", "--config", project.string()},
                                                    fs::path{}, own_group);
    EXPECT_TRUE(kelvane->wait_for("Загружено плагинов: " + std::to_string(plugins), 60s)) << kelvane->out();
    EXPECT_TRUE(kelvane->wait_for("MIDI-вход открыт: " + keys_->output_port())) << kelvane->out();
    return kelvane;
  }

  // Plays a note on a channel (from 1) and answers the loudest sample recorded meanwhile.
  float play(unsigned channel, std::uint8_t note = 60, std::uint8_t velocity = 100) {
    // Only samples recorded from here on count, so sound from an earlier note is left out.
    const auto from = peer_->recorded(0).size();
    const auto status = static_cast<std::uint8_t>(channel - 1);
    // The low four bits carry the channel from 0: channel 2 sends 0x91 for note-on and 0x81 for
    // note-off.
    keys_->send({static_cast<std::uint8_t>(0x90 | status), note, velocity});
    std::this_thread::sleep_for(400ms);
    keys_->send({static_cast<std::uint8_t>(0x80 | status), note, 0});
    // Lets the release be recorded here and fade before the next call begins. If nothing at all
    // was recorded, the answer is 0.
    std::this_thread::sleep_for(300ms);
    const auto recorded = peer_->recorded(0);
    float top = 0.0f;
    for (std::size_t i = from; i < recorded.size(); ++i) top = std::max(top, std::abs(recorded[i]));
    return top;
  }

  // Whether a note on the channel is heard above `level`: played again, three times at most, when it is not (a busy
  // server without real-time priority loses the MIDI of a cycle it misses).
  bool heard(unsigned channel, float level, std::uint8_t note = 60) {
    for (int tries = 0; tries < 3; ++tries)
      if (play(channel, note) > level) return true;
    return false;
  }

  // Sends a note that makes the test plug-in misbehave until kelvane says `message`, four times at most (see heard).
  bool trouble(RunningKelvane& kelvane, std::uint8_t note, std::uint8_t velocity, const std::string& message) {
    for (int tries = 0; tries < 4; ++tries) {
      // Sent on channel 1, so the misbehaving plug-in has to be in slot 1. Each try waits up to 5
      // s, which makes 20 s at most.
      keys_->send({0x90, note, velocity});
      if (kelvane.wait_for(message, 5s)) return true;
    }
    return false;
  }

  fs::path state_file(int slot) const { return dir_ / "state" / fmt::format("slot{:02}-instrument.json", slot); }

  fs::path dir_;
  std::unique_ptr<JackPeer> peer_;
  std::unique_ptr<midi::testing::JackMidiClient> keys_;
};

// Notes that test-trouble-32 answers with a crash or a stall. The other notes played to it here
// are expected to sound.
constexpr std::uint8_t kCrashNote = 1;
constexpr std::uint8_t kStallNote = 2;

TEST_F(BridgeRun, ABridgedSlotPlaysBesideAnotherAndComesBackAfterACrashOrAStall) {
  auto kelvane = start(write_project({test_plugin("test-trouble-32"), test_plugin("test-synth")}), 2);
  EXPECT_NE(kelvane->out().find("Слот  1: Test Synth (32-бит)"), std::string::npos) << kelvane->out();
  EXPECT_TRUE(heard(1, 0.05f)) << "the bridged slot";
  EXPECT_TRUE(heard(2, 0.05f)) << "the slot in process";

  // Starts at the closing bracket after the slot's name, so the same text serves for waiting and
  // counting, and with the name put in front for the exact line.
  const std::string crashed = "): плагин упал — остальные слоты играют; перезапуск: restart 1 или кнопка в окне";
  ASSERT_TRUE(trouble(*kelvane, kCrashNote, 100, crashed)) << kelvane->out();
  EXPECT_NE(kelvane->out().find("Слот 1 (Test Synth (32-бит)" + crashed), std::string::npos) << kelvane->out();
  // Exactly zero, because a crashed slot should add nothing to the mix. play() is used alone, as
  // heard() would only try again to find a sound.
  EXPECT_EQ(play(1), 0.0f) << "the crashed slot is silent";
  EXPECT_TRUE(heard(2, 0.05f)) << "the other slot plays on";
  EXPECT_EQ(count(kelvane->out(), crashed), 1u) << "said once";

  kelvane->type("restart 1\n");
  ASSERT_TRUE(kelvane->wait_for("Слот 1: плагин перезапущен")) << kelvane->out();
  EXPECT_TRUE(heard(1, 0.05f)) << "restarted";

  // A stall of 3 s in the plug-in's processing: hung after 200 blocks of 5.3 ms, then playing again.
  const std::string hung = "): плагин завис — остальные слоты играют; перезапуск: restart 1 или кнопка в окне";
  // 200 blocks of 5.3 ms are about 1.1 s, so the message comes while the 3 s stall still lasts,
  // which leaves time to hear slot 2 during it.
  ASSERT_TRUE(trouble(*kelvane, kStallNote, 30, hung)) << kelvane->out();
  EXPECT_TRUE(heard(2, 0.05f)) << "the other slot plays during the stall";
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(heard(1, 0.05f)) << "the stalled slot plays again after it";
  EXPECT_EQ(count(kelvane->out(), hung), 1u) << "said once";

  kelvane->type("q\n");
  EXPECT_TRUE(kelvane->wait_exit(20s).has_value()) << kelvane->out();
}

TEST_F(BridgeRun, The32BitKarsLoadedByALineCommandIsHeard) {
  KELVANE_REQUIRE(fs::exists(real_plugin_32("Kars")),
                  "the 32-bit plug-ins are missing: ./scripts/test unpacks dpf-plugins-vst:i386 into build/vst32");
  // Starts with another instrument in slot 1, so the command has to replace a plug-in in a running
  // program.
  auto kelvane = start(write_project({test_plugin("test-synth")}), 1);
  kelvane->type("load 1 " + real_plugin_32("Kars") + "\n");
  ASSERT_TRUE(kelvane->wait_for("Слот 1: Kars (32-бит)", 60s)) << kelvane->out();
  EXPECT_TRUE(heard(1, 0.01f, 48));
  kelvane->type("q\n");
  EXPECT_TRUE(kelvane->wait_exit(20s).has_value()) << kelvane->out();
}

TEST_F(BridgeRun, CtrlCInTheTerminalSavesTheBridgedStateAndEndsTheBridge) {
  // Needs its own process group: the negative ID below addresses the group led by kelvane, and the
  // test itself must not be in it.
  auto kelvane = start(write_project({test_plugin("test-synth-32")}), 1, true);
  ASSERT_FALSE(bridges().empty());
  // A terminal's Ctrl+C reaches the whole foreground group: kelvane and its bridge.
  ASSERT_EQ(::kill(-kelvane->pid(), SIGINT), 0);
  const auto code = kelvane->wait_exit(20s);
  ASSERT_TRUE(code.has_value()) << kelvane->out();
  EXPECT_EQ(*code, 0) << kelvane->out();
  EXPECT_NE(kelvane->out().find("Сохранено: звук 1 плагинов и проект"), std::string::npos) << kelvane->out();
  std::ifstream state(state_file(1));
  const std::string text(std::istreambuf_iterator<char>(state), {});
  // The saved file names the 32-bit library, so the state really came from the bridged slot.
  EXPECT_NE(text.find("test-synth-32.so"), std::string::npos) << text;
}

TEST_F(BridgeRun, TerminationWithAStoppedBridgeStillSavesTheRestInTime) {
  auto kelvane = start(write_project({test_plugin("test-synth-32"), test_plugin("test-synth")}), 2);
  // A first save gives both slots a state file whose times can be compared after the exit.
  kelvane->type("s\n");
  ASSERT_TRUE(kelvane->wait_for("Сохранено: звук 2 плагинов и настройки")) << kelvane->out();
  const auto bridged = bridges();
  ASSERT_EQ(bridged.size(), 1u);
  const auto slot1_before = fs::last_write_time(state_file(1));
  const auto slot2_before = fs::last_write_time(state_file(2));
  std::this_thread::sleep_for(50ms);
  // Changed after the save, so only the save at exit can put -7 dB and the mute into the project.
  // Waiting for the answer to the second command shows that the first was read too.
  kelvane->type("v 2 -7\nm 2\n");
  ASSERT_TRUE(kelvane->wait_for("Слот 2: mute")) << kelvane->out();

  // The bridge now exists but answers nothing, so kelvane has to give up on slot 1 and still save
  // the rest.
  ASSERT_TRUE(stop_process(bridged.front()));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(kelvane->pid(), SIGTERM), 0);
  // Waits longer than the 4.5 s allowed, so a slightly late exit fails at the time check below and
  // not as a missing exit.
  const auto code = kelvane->wait_exit(6s);
  ASSERT_TRUE(code.has_value()) << kelvane->out();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 4500ms) << "the console close waits at most 4.5 s";
  EXPECT_NE(kelvane->out().find("Звук не сохранён — слот 1: "), std::string::npos) << kelvane->out();
  const auto saved = config::load(dir_ / "kelvane.config.json");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->config.slots[1].volume_db, -7.0f) << "the project was saved";
  EXPECT_TRUE(saved->config.slots[1].mute);
  EXPECT_EQ(fs::last_write_time(state_file(1)), slot1_before) << "slot 1's earlier state is kept";
  EXPECT_GT(fs::last_write_time(state_file(2)), slot2_before) << "slot 2's state was saved";
}

TEST_F(BridgeRun, AKilledKelvaneTakesItsStuckBridgeWithIt) {
  auto kelvane = start(write_project({test_plugin("test-stuck-chunk-32")}), 1);
  ASSERT_EQ(bridges().size(), 1u);
  kelvane->type("s\n");  // the bridge's plug-in never returns its state
  // Gives the command time to reach the bridge, so the kill finds it stuck in the plug-in.
  std::this_thread::sleep_for(500ms);
  // SIGKILL cannot be caught, so kelvane gets no chance to clean up and the bridge has to end
  // without its help.
  ASSERT_EQ(::kill(kelvane->pid(), SIGKILL), 0);
  ASSERT_TRUE(kelvane->wait_exit(5s).has_value());
  EXPECT_TRUE(no_bridge_within(6s)) << "the bridge still runs";
}

}  // namespace
}  // namespace kelvane::testing

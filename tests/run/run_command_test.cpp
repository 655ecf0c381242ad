// `kelvane run` as a player meets it: a project on the JACK server, notes from a JACK MIDI port, line commands on
// standard input, the self-test, and termination.

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/tests/jack_midi_client.h"
#include "midi/tests/jack_server.h"
#include "platform/child_process.h"
#include "project/config.h"
#include "tests/audio/jack_peer.h"
#include "tests/run/running_kelvane.h"
#include "tests/support/environment.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string test_bundle(const std::string& name) {
  return (build_dir() / "tests" / "plugins" / (name + ".vst3")).string();
}

class RunCommand : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_temp_dir("run-command"); }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write_project(const std::string& device, const std::string& instrument,
                         std::vector<std::string> midi_inputs) {
    return write_run_project(dir_, device, instrument, std::move(midi_inputs));
  }

  fs::path dir_;
};

// The loudest sample recorded on the first port from `from` on.
float peak_since(const JackPeer& peer, std::size_t from) {
  auto recorded = peer.recorded(0);
  float p = 0.0f;
  for (std::size_t i = from; i < recorded.size(); ++i) p = std::max(p, std::abs(recorded[i]));
  return p;
}

// Plays one note from the MIDI client and answers its peak in the recording; the note is held 300 ms once it sounds.
// A message sent in a cycle in which a server without real-time priority runs kelvane's client late is lost, so a
// note not heard within 3 s is sent again, three times at most.
float play_note(const JackPeer& peer, midi::testing::JackMidiClient& keys) {
  float heard = 0.0f;
  for (int sent = 0; sent < 3 && heard <= 0.01f; ++sent) {
    const auto from = peer.recorded(0).size();
    keys.send({0x90, 60, 100});
    for (const auto end = std::chrono::steady_clock::now() + 3s;
         heard <= 0.01f && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
      heard = peak_since(peer, from);
    }
    if (heard > 0.01f) std::this_thread::sleep_for(300ms);
    keys.send({0x80, 60, 0});
    std::this_thread::sleep_for(300ms);
    heard = peak_since(peer, from);
  }
  return heard;
}

TEST_F(RunCommand, PlaysMidiFromAPortObeysLinesAndSavesOnQuit) {
  auto peer = JackPeer::open("kvrun", 2, 0, 60.0);
  auto keys = midi::testing::JackMidiClient::open("kvrunkeys");
  KELVANE_REQUIRE(peer && keys, "needs a running JACK server");
  auto path = write_project(peer->name(), test_plugin("test-synth"), {keys->output_port()});
  RunningKelvane kelvane({"run", "--config", path.string()});
  ASSERT_TRUE(kelvane.wait_for("MIDI-вход открыт: " + keys->output_port())) << kelvane.out();

  float loud = play_note(*peer, *keys);
  EXPECT_GT(loud, 0.01f) << "the note did not sound";
  // The mute toggled twice shows when the volume line has been handled.
  kelvane.type("v 1 -6\nm 1\nm 1\n");
  ASSERT_TRUE(kelvane.wait_for("Слот 1: звучит")) << kelvane.out();
  std::this_thread::sleep_for(300ms);  // the mixer glides to a new level within a few buffers
  float quiet = play_note(*peer, *keys);
  EXPECT_NEAR(20.0f * std::log10(quiet / loud), -6.0f, 1.0f) << loud << " " << quiet;

  kelvane.type("q\n");
  auto code = kelvane.wait_exit(10s);
  ASSERT_TRUE(code.has_value()) << kelvane.out();
  EXPECT_EQ(*code, 0);
  EXPECT_NE(kelvane.out().find("Выход…"), std::string::npos);
  EXPECT_EQ(kelvane.out().find("\rMIDI "), std::string::npos) << "a status line on a redirected output";
  auto saved = config::load(path);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->config.slots[0].volume_db, -6.0f);
}

// Whether the server holds a client of this name.
bool server_has_client(const std::string& name) {
  jack_client_t* probe = jack_client_open("kvrun-probe", JackNoStartServer, nullptr);
  if (probe == nullptr) return false;
  char* uuid = jack_get_uuid_for_client_name(probe, name.c_str());
  const bool found = uuid != nullptr;
  if (uuid != nullptr) jack_free(uuid);
  jack_client_close(probe);
  return found;
}

TEST_F(RunCommand, QuitEndsAsSoonAsSavedAndLeavesNoClientOfOursBehind) {
  auto peer = JackPeer::open("kvquit", 2, 0, 10.0);
  auto keys = midi::testing::JackMidiClient::open("kvquitkeys");
  KELVANE_REQUIRE(peer && keys, "needs a running JACK server");
  auto path = write_project(peer->name(), test_plugin("test-synth"), {keys->output_port()});
  RunningKelvane kelvane({"run", "--config", path.string()});
  ASSERT_TRUE(kelvane.wait_for("MIDI-вход открыт: " + keys->output_port())) << kelvane.out();
  const std::string ours = "kelvane-" + std::to_string(kelvane.pid()) + "-";
  ASSERT_TRUE(server_has_client(ours + "ask")) << "the question client is not where this test looks";

  kelvane.type("q\n");
  ASSERT_TRUE(kelvane.wait_for("Сохранено")) << kelvane.out();
  const auto saved = std::chrono::steady_clock::now();
  auto code = kelvane.wait_exit(10s);
  const auto after = std::chrono::steady_clock::now() - saved;
  ASSERT_TRUE(code.has_value()) << kelvane.out();
  EXPECT_EQ(*code, 0);
  EXPECT_LE(after, 1s) << "the program ended " << std::chrono::duration<double>(after).count() << " s after saving";
  // Every client it opened was closed before it ended, semaphores and all.
  for (const std::string suffix : {"ask", "0", "1"}) EXPECT_FALSE(server_has_client(ours + suffix)) << suffix;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
    EXPECT_EQ(entry.path().filename().string().find(ours), std::string::npos) << entry.path();
  }
}

// How often `text` stands in `out`.
std::size_t occurrences(const std::string& out, const std::string& text) {
  std::size_t count = 0;
  for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++count;
  return count;
}

// A keyboard's port that stays listed but refuses every connection (its client made inactive): the run says so once
// through several of its rescans, one port of its own waiting for it all along; `midi` tries it again at once, and
// then it opens on that port, as its client is active again.
TEST_F(RunCommand, APortThatRefusesIsSaidOnceAndTriedAgainWhenThePlayerAsks) {
  auto peer = JackPeer::open("kvrefuse", 2, 0, 10.0);
  const std::string client_name = "kvrefusekeys-" + std::to_string(::getpid());
  jack_client_t* keys = jack_client_open(client_name.c_str(), JackNoStartServer, nullptr);
  KELVANE_REQUIRE(peer && keys, "needs a running JACK server");
  ASSERT_NE(jack_port_register(keys, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0), nullptr);
  ASSERT_EQ(jack_activate(keys), 0);
  ASSERT_EQ(jack_deactivate(keys), 0);
  const std::string port = client_name + ":out";
  auto path = write_project(peer->name(), test_plugin("test-synth"), {port});
  RunningKelvane kelvane({"run", "--config", path.string()});
  const std::string refused = "MIDI-вход " + port + " не открылся: не удалось открыть: ";
  ASSERT_TRUE(kelvane.wait_for(refused)) << kelvane.out();
  // Two rescans more, 2 s apart.
  std::this_thread::sleep_for(4500ms);
  EXPECT_EQ(occurrences(kelvane.out(), refused), 1u) << kelvane.out();
  EXPECT_EQ(midi::testing::midi_inputs_on_server(keys), 1u);

  ASSERT_EQ(jack_activate(keys), 0);
  kelvane.type("midi\n");
  ASSERT_TRUE(kelvane.wait_for("MIDI-входы: " + port)) << kelvane.out();
  EXPECT_NE(kelvane.out().find("MIDI-вход открыт: " + port), std::string::npos) << kelvane.out();
  EXPECT_EQ(midi::testing::midi_inputs_on_server(keys), 1u);
  kelvane.type("q\n");
  auto code = kelvane.wait_exit(10s);
  ASSERT_TRUE(code.has_value()) << kelvane.out();
  EXPECT_EQ(*code, 0);
  jack_client_close(keys);
}

TEST_F(RunCommand, OnATerminalTheStatusLineIsDrawn) {
  auto peer = JackPeer::open("kvtty", 2, 0, 10.0);
  KELVANE_REQUIRE(peer != nullptr, "needs a running JACK server");
  auto path = write_project(peer->name(), test_plugin("test-synth"), {"kvtest-no-such-port"});
  auto program = (build_dir() / "app" / "kelvane").string();
  int terminal = -1;
  pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), "run", "--config", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  auto end = std::chrono::steady_clock::now() + 20s;
  while (out.find("\rMIDI ") == std::string::npos && std::chrono::steady_clock::now() < end) {
    auto n = ::read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_NE(out.find("\rMIDI "), std::string::npos) << out;
  EXPECT_NE(out.find("кан.[—] нот"), std::string::npos) << out;
  ASSERT_EQ(::write(terminal, "q\n", 2), 2);
  while (::read(terminal, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(terminal);
}

TEST_F(RunCommand, TerminationClosesAndSaves) {
  auto peer = JackPeer::open("kvterm", 2, 0, 10.0);
  KELVANE_REQUIRE(peer != nullptr, "needs a running JACK server");
  auto path = write_project(peer->name(), test_plugin("test-synth"), {"kvtest-no-such-port"});
  RunningKelvane kelvane({"run", "--config", path.string()});
  ASSERT_TRUE(kelvane.wait_for("Загружено плагинов: 1")) << kelvane.out();
  kelvane.type("v 1 -3\nm 1\n");
  ASSERT_TRUE(kelvane.wait_for("Слот 1: mute")) << kelvane.out();
  ASSERT_EQ(::kill(kelvane.pid(), SIGTERM), 0);
  auto code = kelvane.wait_exit(5s);  // the console closing waits at most 4.5 s for the session
  ASSERT_TRUE(code.has_value()) << kelvane.out();
  EXPECT_EQ(*code, 0) << "the session closed and saved";
  EXPECT_NE(kelvane.out().find("Сохранено: звук 1 плагинов и проект"), std::string::npos) << kelvane.out();
  auto saved = config::load(path);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->config.slots[0].volume_db, -3.0f);
  EXPECT_TRUE(saved->config.slots[0].mute);
  EXPECT_TRUE(fs::exists(dir_ / "state" / "slot01-instrument.json"));
}

// A final save that fails ends the program with exit code 1, after `q` and after termination alike.
TEST_F(RunCommand, AFailedFinalSaveExitsWithOne) {
  auto peer = JackPeer::open("kvfail", 2, 0, 10.0);
  KELVANE_REQUIRE(peer != nullptr, "needs a running JACK server");
  for (const bool terminate : {false, true}) {
    auto path = write_project(peer->name(), test_plugin("test-synth"), {"kvtest-no-such-port"});
    RunningKelvane kelvane({"run", "--config", path.string()});
    ASSERT_TRUE(kelvane.wait_for("Загружено плагинов: 1")) << kelvane.out();
    // The project file gives way to a folder: the save's rename fails.
    fs::remove(path);
    fs::create_directories(path / "in the way");
    if (terminate) {
      ASSERT_EQ(::kill(kelvane.pid(), SIGTERM), 0);
    } else {
      kelvane.type("q\n");
    }
    auto code = kelvane.wait_exit(10s);
    ASSERT_TRUE(code.has_value()) << kelvane.out();
    EXPECT_EQ(*code, 1) << (terminate ? "terminated: " : "quit: ") << kelvane.out();
    EXPECT_NE(kelvane.out().find("Не сохранено: не удалось заменить " + path.string()), std::string::npos)
        << kelvane.out();
    fs::remove_all(path);
  }
}

TEST_F(RunCommand, SelfTestPassesWithOurInstrument) {
  auto peer = JackPeer::open("kvself", 2, 0, 15.0);
  KELVANE_REQUIRE(peer != nullptr, "needs a running JACK server");
  auto path = write_project(peer->name(), test_plugin("test-synth"), {"kvtest-no-such-port"});
  RunningKelvane kelvane({"run", "--selftest", "--config", path.string()});
  auto code = kelvane.wait_exit(30s);
  ASSERT_TRUE(code.has_value()) << kelvane.out();
  EXPECT_EQ(*code, 0) << kelvane.out();
  EXPECT_NE(kelvane.out().find("Самопроверка пройдена."), std::string::npos) << kelvane.out();
}

TEST_F(RunCommand, SelfTestPassesWithARealVst2Instrument) {
  const fs::path kars = "/usr/lib/vst/Kars-vst.so";
  auto peer = JackPeer::open("kvkars", 2, 0, 15.0);
  KELVANE_REQUIRE(peer != nullptr, "needs a running JACK server");
  KELVANE_REQUIRE(fs::exists(kars), "needs dpf-plugins-vst");
  auto path = write_project(peer->name(), kars.string(), {"kvtest-no-such-port"});
  RunningKelvane kelvane({"run", "--selftest", "--config", path.string()});
  auto code = kelvane.wait_exit(30s);
  ASSERT_TRUE(code.has_value()) << kelvane.out();
  EXPECT_EQ(*code, 0) << kelvane.out();
  EXPECT_NE(kelvane.out().find("VST2 получает CC как есть"), std::string::npos) << kelvane.out();
}

TEST_F(RunCommand, PlaysAVst3InstrumentAndRestoresItsStateNextTime) {
  auto peer = JackPeer::open("kvvst3", 2, 0, 60.0);
  auto keys = midi::testing::JackMidiClient::open("kvvst3keys");
  KELVANE_REQUIRE(peer && keys, "needs a running JACK server");
  auto path = write_project(peer->name(), test_bundle("test-synth3"), {keys->output_port()});
  float loud = 0.0f, quiet = 0.0f;
  {
    RunningKelvane kelvane({"run", "--config", path.string()});
    ASSERT_TRUE(kelvane.wait_for("MIDI-вход открыт: " + keys->output_port())) << kelvane.out();
    loud = play_note(*peer, *keys);
    EXPECT_GT(loud, 0.01f) << "the note did not sound";
    // The plug-in maps CC 7 to its volume: 40 of the 100 it starts with. A busy server without real-time priority
    // loses the MIDI of a cycle it misses: the controller is sent again while the note keeps its first level.
    for (int tries = 0; tries < 3 && !(quiet > 0.0f && quiet < loud * 0.7f); ++tries) {
      keys->send({0xB0, 7, 40});
      std::this_thread::sleep_for(200ms);
      quiet = play_note(*peer, *keys);
    }
    EXPECT_NEAR(20.0f * std::log10(quiet / loud), 20.0f * std::log10(40.0f / 100.0f), 1.0f) << loud << " " << quiet;
    kelvane.type("q\n");
    auto code = kelvane.wait_exit(10s);
    ASSERT_TRUE(code.has_value()) << kelvane.out();
    EXPECT_EQ(*code, 0) << kelvane.out();
  }
  // Both blobs as the plug-in wrote them: "TS3C…" from the component, "TS3K…" from its controller.
  std::ifstream state_file(dir_ / "state" / "slot01-instrument.json");
  const std::string state((std::istreambuf_iterator<char>(state_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(state.find("\"format\": \"VST3\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"component\": \"VFMzQ"), std::string::npos) << state;
  EXPECT_NE(state.find("\"controller\": \"VFMzS"), std::string::npos) << state;

  RunningKelvane again({"run", "--config", path.string()});
  ASSERT_TRUE(again.wait_for("MIDI-вход открыт: " + keys->output_port())) << again.out();
  const float restored = play_note(*peer, *keys);
  EXPECT_NEAR(20.0f * std::log10(restored / quiet), 0.0f, 1.0f) << quiet << " " << restored;
  again.type("q\n");
  EXPECT_TRUE(again.wait_exit(10s).has_value());
}

// Our VST3 instrument on channel 1, and on every channel as the Slots tab gives a plug-in it loads: CC7=0 goes to a
// channel the slot does not listen on, and where none is left that check is left out.
TEST_F(RunCommand, SelfTestChecksTheControllersOfOurVst3Instrument) {
  auto peer = JackPeer::open("kvself3", 2, 0, 15.0);
  KELVANE_REQUIRE(peer != nullptr, "needs a running JACK server");
  struct Case {
    std::vector<std::uint8_t> channels;
    std::string line;
  };
  for (const Case& c : {Case{{1}, "  слот  1 (канал  1): CC7=0 на свободном канале 2 → "},
                        Case{{}, "  слот  1 (канал  1): CC7=0 на чужом канале (нет свободного) → — дБ, на своём → "}}) {
    SCOPED_TRACE(c.line);
    auto path = write_project(peer->name(), test_bundle("test-synth3"), {"kvtest-no-such-port"});
    auto project = config::load(path);
    ASSERT_TRUE(project.ok());
    project->config.slots[0].midi_channels = c.channels;
    ASSERT_TRUE(config::save(path, project->config).ok());
    RunningKelvane kelvane({"run", "--selftest", "--config", path.string()});
    auto code = kelvane.wait_exit(30s);
    ASSERT_TRUE(code.has_value()) << kelvane.out();
    EXPECT_EQ(*code, 0) << kelvane.out() << kelvane.err();
    const auto out = kelvane.out();
    EXPECT_NE(out.find("Самопроверка пройдена."), std::string::npos) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(out.find("проверка пропущена"), std::string::npos) << out;
    EXPECT_EQ(out.find("только для сведения"), std::string::npos) << out;
  }
}

// A chord held by the sustain pedal while a program change on the scene channel moves the keyboard to another slot:
// the pedal's lift still reaches the slot the chord sounds in, and the keyboard plays the new slot.
TEST_F(RunCommand, APedalLiftedAfterASceneChangeEndsTheChordItHeld) {
  auto peer = JackPeer::open("kvpedal", 2, 0, 60.0);
  auto keys = midi::testing::JackMidiClient::open("kvpedalkeys");
  KELVANE_REQUIRE(peer && keys, "needs a running JACK server");
  auto path = write_project(peer->name(), test_plugin("test-synth"), {keys->output_port()});
  auto project = config::load(path);
  ASSERT_TRUE(project.ok());
  config::Config& c = project->config;
  c.slots.push_back(c.slots[0]);
  config::LayerConfig to_slot_1;
  to_slot_1.channel = 1;
  config::LayerConfig to_slot_2 = to_slot_1;
  to_slot_2.slot = 2;
  c.layers = {to_slot_1};
  c.scenes.resize(2);
  c.scenes[0].layers = {to_slot_1};
  c.scenes[1].layers = {to_slot_2};
  ASSERT_EQ(c.scene_channel, 16);
  ASSERT_TRUE(config::save(path, c).ok());
  RunningKelvane kelvane({"run", "--config", path.string()});
  ASSERT_TRUE(kelvane.wait_for("MIDI-вход открыт: " + keys->output_port())) << kelvane.out();
  const auto loudest_over = [&](std::chrono::milliseconds span) {
    const auto from = peer->recorded(0).size();
    std::this_thread::sleep_for(span);
    return peak_since(*peer, from);
  };

  // Pedal down, a chord, keys up: the pedal holds the chord in slot 1. What a cycle the server missed lost is played
  // again.
  bool held = false;
  for (int attempt = 0; attempt < 3 && !held; ++attempt) {
    keys->send({0xB0, 64, 127});
    std::this_thread::sleep_for(100ms);
    for (const std::uint8_t key : {60, 64, 67}) keys->send({0x90, key, 100});
    std::this_thread::sleep_for(300ms);
    for (const std::uint8_t key : {60, 64, 67}) keys->send({0x80, key, 0});
    std::this_thread::sleep_for(300ms);
    held = loudest_over(300ms) > 0.01f;
  }
  ASSERT_TRUE(held) << "the pedal does not hold the chord";

  // Program change 2 on channel 16: scene 2 routes channel 1 to slot 2. The chord sounds on.
  bool recalled = false;
  for (int attempt = 0; attempt < 3 && !recalled; ++attempt) {
    keys->send({0xCF, 1});
    recalled = kelvane.wait_for("Сцена 2", 3s);
  }
  ASSERT_TRUE(recalled) << kelvane.out();
  EXPECT_GT(loudest_over(300ms), 0.01f) << "the scene change ended the chord itself";

  // Pedal up: slot 1 falls silent.
  bool ended = false;
  for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
    keys->send({0xB0, 64, 0});
    std::this_thread::sleep_for(200ms);
    ended = loudest_over(500ms) < 0.0005f;
  }
  EXPECT_TRUE(ended) << "slot 1 sounds on after the pedal came up";

  // With slot 1 muted, a key still sounds: the keyboard plays slot 2.
  kelvane.type("m 1\n");
  ASSERT_TRUE(kelvane.wait_for("Слот 1: mute")) << kelvane.out();
  EXPECT_GT(play_note(*peer, *keys), 0.01f) << "the keyboard does not reach slot 2";
  kelvane.type("q\n");
  EXPECT_TRUE(kelvane.wait_exit(10s).has_value());
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A second copy started on a project that a copy plays says so and ends with 1 before it touches audio, plug-ins or
// the project; the first plays on. A copy killed outright leaves the project free for the next.
TEST_F(RunCommand, ASecondCopyOnAnOpenProjectEndsWithOneAndTheFirstPlaysOn) {
  auto peer = JackPeer::open("kvtwice", 2, 0, 60.0);
  auto keys = midi::testing::JackMidiClient::open("kvtwicekeys");
  KELVANE_REQUIRE(peer && keys, "needs a running JACK server");
  auto path = write_project(peer->name(), test_plugin("test-synth"), {keys->output_port()});
  auto first = std::make_unique<RunningKelvane>(std::vector<std::string>{"run", "--config", path.string()});
  ASSERT_TRUE(first->wait_for("MIDI-вход открыт: " + keys->output_port())) << first->out();
  const std::string project = bytes_of(path);

  RunningKelvane second({"run", "--config", path.string()});
  auto code = second.wait_exit(10s);
  ASSERT_TRUE(code.has_value()) << second.out() << second.err();
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(second.err(), "ошибка: Проект " + path.string() + " уже открыт другой копией Kelvane (процесс " +
                              std::to_string(first->pid()) + ")\n");
  EXPECT_EQ(second.out(), "") << "it said something of audio, plug-ins or the project";
  EXPECT_EQ(bytes_of(path), project);
  EXPECT_FALSE(fs::exists(dir_ / "kelvane.config.json.bak"));

  EXPECT_GT(play_note(*peer, *keys), 0.01f) << "the first copy no longer plays";
  ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
  ASSERT_TRUE(first->wait_exit(10s).has_value());
  first.reset();

  RunningKelvane next({"run", "--config", path.string()});
  ASSERT_TRUE(next.wait_for("MIDI-вход открыт: " + keys->output_port())) << next.out() << next.err();
  EXPECT_GT(play_note(*peer, *keys), 0.01f);
  next.type("q\n");
  code = next.wait_exit(10s);
  ASSERT_TRUE(code.has_value()) << next.out();
  EXPECT_EQ(*code, 0) << next.err();
}

}  // namespace
}  // namespace kelvane::testing

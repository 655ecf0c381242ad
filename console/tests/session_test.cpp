// A session over the engine's real render, driven by the test in place of a device.

#include "host/session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "console/run_mode.h"
#include "console/session_view.h"
#include "console/tests/fake_line_host.h"
#include "engine/clock.h"
#include "engine/render.h"
#include "host/log.h"
#include "host/tests/host_fixture.h"
#include "host/tests/render_engine.h"
#include "midi/smf.h"
#include "tests/support/fifo.h"
#include "tests/support/files.h"
#include "vst3host/tests/test_bundles.h"

#include <thread>

namespace kelvane::run {
namespace {

namespace fs = std::filesystem;
using testing::test_plugin;
using testing::test_bundle;
// Run mode passes 1 ms apart, whatever the session holds.
constexpr Pace kQuick{std::chrono::milliseconds(1), std::chrono::milliseconds(1)};

// Each test gets its own directory, a render starter that keeps what the engine was asked for, and
// at most one fixture session. A test either leaves the session to TearDown or moves it into
// Session::close or run_session, after which the pointer is null and must not be used.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("session"); }
  void TearDown() override {
    // The session goes before the directory that holds its project. After a test has moved it away
    // this resets a null pointer, which does nothing.
    session.reset();
    fs::remove_all(dir_);
  }

  // Saves the values as they are given: a pan of -5 stays -5 in the file, and only the running
  // mixer limits it. Tests that compare the file afterwards count on this.
  fs::path project_file(const config::Config& project) {
    auto path = dir_ / "kelvane.config.json";
    EXPECT_TRUE(config::save(path, project).ok());
    return path;
  }

  // Starts the render with no device; the test plays the audio thread.
  EngineStarter render_engine(StartedEngine::Input input = StartedEngine::Input::Off) {
    // Set on every call, so the default argument puts the input back to Off and a Failed from an
    // earlier call does not linger.
    render_.input = input;
    return render_.starter();
  }

  // Returns void because ASSERT_TRUE can only leave a void function. Tests that expect open to
  // fail, or that need another input state, call Session::open themselves.
  void open(const fs::path& path, bool selftest) {
    auto opened = Session::open(path, selftest, render_engine());
    ASSERT_TRUE(opened.ok()) << opened.error().chain();
    session = std::move(*opened);
  }

  // One line typed at the console.
  common::Result<bool> type(std::string_view line) {
    // The result has three outcomes: an error for a refused line, false for quit, true to go on.
    // The trailing newline is optional, as the tests type both forms.
    SessionView view(*session);
    return handle_line(view, line);
  }

  // Only queues the event, stamped with the engine's clock. Nothing sounds until the test renders
  // a block.
  void note(std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
    session->keyboard->send({engine::clock::now_us(), {engine::queue::KEYBOARD_PORT, status, key, velocity}});
  }

  // The peak of one note, played once the mixer's gain has settled.
  float play_peak() {
    for (int i = 0; i < 20; ++i) render_.engine->block();
    note(0x90, 60, 100);
    float peak = 0.0f;
    for (int i = 0; i < 20; ++i) peak = std::max(peak, render_.engine->block());
    // The note is released and 40 more blocks are rendered so that its tail does not leak into the
    // next measurement; the volume test compares two peaks taken one after the other.
    note(0x80, 60, 0);
    for (int i = 0; i < 40; ++i) render_.engine->block();
    return peak;
  }

  fs::path dir_;
  testing::RenderStarter render_;
  std::unique_ptr<Session> session;
};

// Covers the mixer's cases in two slots: slot 1 has an instrument and a pan out of range, slot 2
// has no instrument and one bypassed effect. Tests rely on these numbers, so a change here must be
// carried into their expectations.
config::Config synth_project() {
  config::Config project;
  project.slots.resize(2);
  project.slots[0].instrument = test_plugin("test-synth");
  project.slots[0].volume_db = -3.0f;
  project.slots[0].pan = -5.0f;  // clamped
  project.slots[1].effects = {{test_plugin("test-gain"), true}};
  project.master.volume_db = -6.0f;
  // A port name that should match nothing on the machine, so that no real keyboard plays into the
  // test.
  project.midi.inputs = {"kvtest-session-no-such-port"};
  return project;
}

TEST_F(SessionTest, OpensThePluginsAndTheMixer) {
  auto path = project_file(synth_project());
  // A marker in the message list: said_after returns what was said after it, which keeps messages
  // from earlier tests out of the indexes below.
  say("-- open --");
  open(path, false);
  auto said = testing::said_after("-- open --");
  ASSERT_GE(said.size(), 2u);
  // The buffer time is 256 / 48000 s = 5.33 ms, shown with one decimal.
  EXPECT_EQ(said[0], "Аудио: JACK · Test · 48000 Гц · буфер 256 (5.3 мс) · выходов 2");
  // The window shows the same from the session.
  EXPECT_EQ(session->engine_info.host, "JACK");
  EXPECT_EQ(session->engine_info.device, "Test");
  EXPECT_EQ(session->engine_info.sample_rate, 48000u);
  EXPECT_EQ(session->engine_info.buffer, 256u);
  EXPECT_TRUE(said[1].starts_with("Слот  1: ")) << said[1];
  EXPECT_EQ(render_.master_db, -6.0f);
  // Both slots count: the synth of slot 1 and the gain of slot 2, which is loaded although it is
  // bypassed.
  EXPECT_TRUE(said.back().starts_with("Загружено плагинов: 2 за ")) << said.back();
  auto& stats = *session->host->stats;
  EXPECT_EQ(stats.strips[0].volume.load(), -3.0f);
  // The project's -5 is limited to -1, the end of the pan range.
  EXPECT_EQ(stats.strips[0].pan.load(), -1.0f);
  // Bit 0 stands for the first effect of the strip, the one the project marks as bypassed.
  EXPECT_EQ(stats.strips[1].bypass_mask.load(), 1u);
  // -6 dB as a linear factor: 10^(-6/20) = 0.501187.
  EXPECT_NEAR(stats.master_gain.load(), 0.501187f, 1e-5);
  EXPECT_GT(play_peak(), 0.01f);
}

TEST_F(SessionTest, LineCommandsChangeTheSoundAndCloseSaves) {
  auto path = project_file(synth_project());
  open(path, false);
  float before = play_peak();

  // The ratio below divides by this peak, so it must be a real sound and not near silence.
  ASSERT_GT(before, 0.01f);
  auto r = type("v 1 -9\n");
  ASSERT_TRUE(r.ok() && *r);
  float after = play_peak();

  // The volume goes from -3 to -9 dB, so the peaks differ by -6 dB. The master gain is the same in
  // both and cancels out; the tolerance of 0.5 dB leaves room for differences between two played
  // notes.
  EXPECT_NEAR(20.0f * std::log10(after / before), -6.0f, 0.5f) << before << " " << after;
  ASSERT_FALSE(*type("q"));
  // Quit only returned false; the file is written here, by close with its save flag set.
  ASSERT_TRUE(Session::close(std::move(session), true).ok());
  auto saved = config::load(path);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->config.slots[0].volume_db, -9.0f);
  EXPECT_TRUE(messages().back().starts_with("Сохранено: звук "));
}

TEST_F(SessionTest, ASelfTestSessionIsQuietAndCloseWithoutSaveLeavesTheFile) {
  auto path = project_file(synth_project());
  // The whole text is kept before the session opens, so the comparison at the end covers writes by
  // open as well as by close.
  std::string text;
  {
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  open(path, true);
  // The self-test's -60 dB replaces the project's -6 dB. As a factor that is 10^(-60/20) = 0.001.
  EXPECT_EQ(render_.master_db, -60.0f);
  EXPECT_EQ(session->host->stats->master_gain.load(), 0.001f);
  // Gives the session a change that a save would write, otherwise an unchanged file would prove
  // little.
  ASSERT_TRUE(type("v 1 -20").ok());
  EXPECT_TRUE(Session::close(std::move(session), false).ok());
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(SessionTest, TickAppliesScenesEndsPlaybackAndReportsBadSamplesOnce) {
  auto project = synth_project();
  config::SceneConfig scene;
  scene.master_db = -12.0f;
  scene.mixer = {{-20.0f, 0.0f, false, false}};
  project.scenes = {scene};
  auto path = project_file(project);
  open(path, false);
  *session->host->scene_request = 1;
  // Scene requests count from 1, so request 1 picks scenes[0], whose first mixer entry sets slot 1
  // to -20 dB. The request waits until a tick takes it.
  session->tick();
  EXPECT_EQ(session->host->stats->strips[0].volume.load(), -20.0f);
  *session->host->scene_request = 3;
  // The project holds one scene, so request 3 finds an empty place and ends in a message.
  session->tick();
  EXPECT_EQ(messages().back(), "Сцена 3: сцена 3 пустая — сначала сохраните её");

  // A MIDI file that ends is noticed by the tick.
  std::vector<midi::smf::TickEvent> events = {{0, {0x90, 60, 100}, 3}, {10, {0x80, 60, 0}, 3}};
  auto bytes = midi::smf::write_format0(events);
  auto song = dir_ / "short.mid";
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_TRUE(type("play " + song.string()).ok());
  bool ended = false;
  // Playback runs on by itself while the test only ticks, hence the polling: up to 500 rounds of
  // at least 2 ms, a second or more in all. The last message is checked after each tick, before
  // another could follow it.
  for (int i = 0; i < 500 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    session->tick();
    ended = messages().back() == "MIDI-файл доиграл";
  }
  EXPECT_TRUE(ended);

  // Bad samples of the effect at position 1 of slot 2: said once per rise.
  session->host->stats->strips[1].bad_samples[1] = 5;
  // Moves the last report a second into the past, so the next tick reports at once and the test
  // need not wait.
  session->last_report = TickClock::now() - std::chrono::seconds(1);
  say("-- bad --");
  session->tick();
  // A second report falls due while the counter still stands at 5. Without a rise it must stay
  // silent, so the count below is 1 and not 2.
  session->last_report = TickClock::now() - std::chrono::seconds(1);
  session->tick();
  auto said = testing::said_after("-- bad --");
  ASSERT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& m) { return m.find("NaN/Inf") != std::string::npos; }), 1);
  EXPECT_NE(std::find(said.begin(), said.end(), "Слот 2 (—): «Test Gain» выдал NaN/Inf — заменено тишиной"), said.end())
      << fmt::format("{}", fmt::join(said, "\n"));
}

// The delay strip i applies now.
std::uint32_t strip_delay(const engine::audio::EngineStats& stats, std::size_t strip) {
  // The value follows the render, not the host: after a latency change it is new only once another
  // block has been rendered.
  return stats.strips[strip].delay.load();
}

TEST_F(SessionTest, Vst3PluginsPlayAndALatencyChangeReachesTheDelaysThroughTheTick) {
  vst3host::testing::PluginJournal gain("test-gain3");
  ASSERT_TRUE(gain.ok());
  config::Config project;
  project.slots.resize(2);
  project.slots[0].instrument = testing::test_bundle("test-synth3");
  project.slots[0].effects = {{testing::test_bundle("test-gain3"), false}};
  project.slots[1].instrument = test_plugin("test-synth");
  // The test's notes use status 0x90, the first MIDI channel, which is not in this list, so the
  // peak below comes from slot 1.
  project.slots[1].midi_channels = {2};
  project.midi.inputs = {"kvtest-session-no-such-port"};
  open(project_file(project), false);
  EXPECT_GT(play_peak(), 0.01f);
  // Slot 1's effect reports 64 samples and slot 2 has no latency. Each strip waits for the
  // difference to the longest: 64 - 64 = 0 for slot 1, 64 - 0 = 64 for slot 2.
  EXPECT_EQ(session->host->total_latency(), 64u);
  EXPECT_EQ(strip_delay(*session->host->stats, 0), 0u);
  EXPECT_EQ(strip_delay(*session->host->stats, 1), 64u);  // waits for slot 1's effect

  // The effect's editor turns its latency up: the plug-in says so, the next report of the tick takes it.
  ASSERT_EQ(gain.edit(2, 256.0 / 1024.0), vst3host::abi::kResultOk);
  session->last_report = TickClock::now() - std::chrono::seconds(1);
  session->tick();
  EXPECT_EQ(session->host->total_latency(), 256u);
  // The tick has already updated the host's total; the strip takes its new delay when the next
  // block is rendered.
  render_.engine->block();
  EXPECT_EQ(strip_delay(*session->host->stats, 1), 256u);
}

// A FIFO named by `load`, `fx` or `play` is refused at once: the main loop never waits for a writer.
TEST_F(SessionTest, LineCommandsRefuseAFifo) {
  auto path = project_file(synth_project());
  open(path, false);
  // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
  // here, so a command that simply opened the path would hang the test.
  kelvane::testing::Fifo fifo(dir_ / "pipe.so");
  ASSERT_TRUE(fifo.made());
  for (const std::string& line : {"load 1 " + fifo.string(), "fx 1 " + fifo.string(), "play " + fifo.string()}) {
    auto r = type(line);
    ASSERT_FALSE(r.ok()) << line;
    // Only the end of the chain is compared, since what comes before it may differ between the
    // three commands.
    EXPECT_TRUE(r.error().chain().ends_with("не удалось прочитать " + fifo.string() + ": не обычный файл"))
        << r.error().chain();
  }
  // A refused load leaves the instrument of the slot in place.
  EXPECT_EQ(session->host->slots[0].instrument->plugin().name(), "Test Synth");
}

TEST_F(SessionTest, AMissingProjectIsCreatedAndTheInputIsReported) {
  auto path = dir_ / "new" / "kelvane.config.json";
  // Only the folder is made; the project file itself must be missing for open to create it.
  fs::create_directories(path.parent_path());
  say("-- new --");
  auto opened = Session::open(path, false, render_engine(StartedEngine::Input::Failed));
  ASSERT_TRUE(opened.ok()) << opened.error().chain();
  auto said = testing::said_after("-- new --");
  ASSERT_GE(said.size(), 3u);
  EXPECT_EQ(said[0], "Создан конфиг по умолчанию: " + path.string());
  // A failed input is reported but does not fail the open, unlike a failed engine start.
  EXPECT_EQ(said[1], "Вход (микрофон) не открылся: in 1-2 — инструменты играют как обычно");
  EXPECT_TRUE(fs::exists(path));
  // Its instrument, where the machine has it, opens the editor it has and asks for none it lacks.
  for (const auto& line : said) EXPECT_EQ(line.find("окно не открылось"), std::string::npos) << line;
  EXPECT_TRUE(Session::close(std::move(*opened), false).ok());
}

// A project that asks for the editor of a plug-in without one (made before that was known) starts without a word of
// it; the log has it.
TEST_F(SessionTest, AnEditorThePluginLacksIsLoggedNotSaid) {
  config::Config project;
  project.slots.resize(1);
  project.slots[0].instrument = test_plugin("test-mono");
  project.slots[0].open_editor = true;
  project.midi.inputs = {"kvtest-session-no-such-port"};
  auto path = project_file(project);
  {
    // The logging object lives only in this inner block, so it is gone before the log files are
    // read below.
    auto logging = init_logging(dir_, "info");
    ASSERT_TRUE(logging.has_value());
    say("-- lacking --");
    open(path, false);
  }
  auto said = testing::said_after("-- lacking --");
  ASSERT_FALSE(said.empty());
  EXPECT_TRUE(said.back().starts_with("Загружено плагинов: 1 за ")) << said.back();
  for (const auto& line : said) EXPECT_EQ(line.find("окно не открылось"), std::string::npos) << line;
  std::string log;
  for (const auto& file : fs::directory_iterator(dir_ / "logs")) log += kelvane::testing::read_text(file.path());
  EXPECT_NE(log.find(" INFO kelvane::run: no editor to open slot=1 "), std::string::npos) << log;
}

TEST_F(SessionTest, ALegacyInstrumentStateMovesToSlotOne) {
  auto path = dir_ / "kelvane.config.json";
  // The plug-in path leads nowhere on purpose: prepare_project converts the project and moves the
  // state file without loading a plug-in. The state file's name is relative to the project's
  // folder.
  std::ofstream(path) << R"({"instrument": {"path": "/nowhere/synth.so", "state_file": "synth-state.json"}})";
  std::ofstream(dir_ / "synth-state.json") << "{}";
  say("-- legacy --");
  auto prepared = prepare_project(path);
  ASSERT_TRUE(prepared.ok()) << prepared.error().chain();
  EXPECT_EQ(prepared->state_folder, dir_ / "state");
  EXPECT_TRUE(fs::exists(dir_ / "state" / "slot01-instrument.json"));
  EXPECT_EQ(messages().back(), "Конфиг этапа 1 перенесён: инструмент стал слотом 1, звук из " +
                                   (dir_ / "synth-state.json").string());
  // A second preparation finds the new file in place and copies nothing.
  std::ofstream(dir_ / "state" / "slot01-instrument.json") << "kept";
  ASSERT_TRUE(prepare_project(path).ok());
  std::ifstream kept(dir_ / "state" / "slot01-instrument.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

TEST_F(SessionTest, OpenFailsOnlyOnTheProjectOrTheEngine) {
  auto bad = dir_ / "bad.json";
  std::ofstream(bad) << "{ not json";
  // The engine would start here, so the failure comes from the unreadable project alone.
  EXPECT_FALSE(Session::open(bad, false, render_engine()).ok());
  auto path = project_file(synth_project());
  auto failed = Session::open(path, false, [](EngineRequest) -> common::Result<StartedEngine> {
    return common::Error("нет JACK");
  });
  ASSERT_FALSE(failed.ok());
  // The starter's error arrives unchanged, with nothing put in front of it.
  EXPECT_EQ(failed.error().chain(), "нет JACK");
}

TEST_F(SessionTest, RunModePassesLinesInOrderAndStopsAtQuit) {
  auto path = project_file(synth_project());
  open(path, false);
  auto stats = session->host->stats;  // outlives the session
  auto [sender, receiver] = line_channel();
  // All lines are queued before the loop starts. The malformed second one must be reported without
  // ending the run, and the `m 1` after `q` would switch the mute off again if it were handled.
  for (const char* line : {"v 1 -6\n", "v 1 abc\n", "m 1\n", "q\n", "m 1\n"}) sender.send(line);
  // The flag is global and outlives a test, so it is cleared first; only then does a true value
  // below come from this run.
  SHUTDOWN_DONE = false;
  say("-- run --");
  auto result = run_session(std::move(session), false, std::move(receiver), kQuick);
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(SHUTDOWN_DONE.load());
  EXPECT_EQ(stats->strips[0].volume.load(), -6.0f);
  EXPECT_EQ(stats->strips[0].mute.load(), 1);  // the line after quit was not handled
  auto said = testing::said_after("-- run --");
  ASSERT_GE(said.size(), 4u);
  EXPECT_EQ(said[0], help_text());
  // This directly follows the help text, because the successful `v 1 -6` before it says nothing.
  EXPECT_EQ(said[1], "Ошибка: громкость в дБ: invalid float literal");
  EXPECT_EQ(said[2], "Слот 1: mute");
  EXPECT_EQ(said[3], "Выход…");
  auto saved = config::load(path);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->config.slots[0].volume_db, -6.0f);
  EXPECT_TRUE(saved->config.slots[0].mute);
  EXPECT_TRUE(render_.stopped);
}

// A final save that fails is the run's failure: the program then exits 1, whether it was quit or terminated.
TEST_F(SessionTest, AFailedFinalSaveFailsTheRun) {
  auto path = project_file(synth_project());
  open(path, false);
  // A directory with something in it takes the project's place, so the save cannot put its new
  // file there.
  fs::remove(path);
  fs::create_directories(path / "in the way");
  auto [sender, receiver] = line_channel();
  sender.send("q\n");
  SHUTDOWN_DONE = false;
  SHUTDOWN_FAILED = false;
  say("-- quit --");
  auto result = run_session(std::move(session), false, std::move(receiver), kQuick);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().chain().starts_with("не сохранено: не удалось заменить " + path.string() + ": "))
      << result.error().chain();
  EXPECT_TRUE(SHUTDOWN_FAILED.load());
  EXPECT_TRUE(SHUTDOWN_DONE.load());
  EXPECT_TRUE(testing::said_after("-- quit --").back().starts_with("Не сохранено: не удалось заменить "));
  // Cleared again so that this failure is not seen by later tests in the same process.
  SHUTDOWN_FAILED = false;
}

TEST_F(SessionTest, CtrlCEndsRunModeAndSaves) {
  auto path = project_file(synth_project());
  open(path, false);
  // A decimal comma is accepted: `0,5` is read as 0.5, the value the saved file must hold.
  ASSERT_TRUE(type("pan 1 0,5").ok());
  auto [sender, receiver] = line_channel();
  // Set before the run starts and with no line sent, so the flag alone ends the loop. It is global
  // and has to be cleared afterwards, or the next run would stop as well.
  CTRL_C = true;
  auto result = run_session(std::move(session), false, std::move(receiver), kQuick);
  CTRL_C = false;
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(messages().back().rfind("Выход…", 0), std::string::npos);  // the save message follows it
  auto saved = config::load(path);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->config.slots[0].pan, 0.5f);
}

// Between passes an idle run sleeps long; a line typed meanwhile ends the sleep at once.
TEST_F(SessionTest, ALineWakesAnIdleRunAtOnce) {
  auto path = project_file(synth_project());
  open(path, false);
  // Only this channel is given the wakeup, so that a send can interrupt the sleep. The other tests
  // do without it because kQuick passes every millisecond.
  auto [sender, receiver] = line_channel(&MAIN_WAKEUP);
  std::thread typist([&sender] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the loop has gone to sleep
    sender.send("q\n");
  });
  const auto started = std::chrono::steady_clock::now();
  // The idle pace is 30 s. A line that wakes the loop ends the run shortly after the typist's 200
  // ms, while a missed wakeup takes about 30 s and breaks the 20 s limit below.
  auto result = run_session(std::move(session), false, std::move(receiver),
                            {std::chrono::milliseconds(1), std::chrono::seconds(30)});
  const auto took = std::chrono::steady_clock::now() - started;
  // The thread uses the sender by reference, so it is joined before the sender goes out of scope.
  typist.join();
  EXPECT_TRUE(result.ok());
  EXPECT_LT(took, std::chrono::seconds(20)) << "the line waited for the end of the idle sleep";
}

TEST_F(SessionTest, CtrlCAbandonsASelfTestWithoutSaving) {
  auto path = project_file(synth_project());
  open(path, true);
  ASSERT_TRUE(type("pan 1 0,5").ok());
  auto [sender, receiver] = line_channel();
  CTRL_C = true;
  auto result = run_session(std::move(session), true, std::move(receiver), kQuick);
  CTRL_C = false;
  EXPECT_TRUE(result.ok());
  auto saved = config::load(path);
  ASSERT_TRUE(saved.ok());
  // The file still has the -5 that project_file wrote: neither the typed 0.5 nor the mixer's
  // limited -1 was saved.
  EXPECT_EQ(saved->config.slots[0].pan, -5.0f);
}

}  // namespace
}  // namespace kelvane::run

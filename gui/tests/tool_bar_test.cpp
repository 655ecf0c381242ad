// The tool bar's operations on a real session: the project plays on the JACK server into the test's own client.

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/clock.h"
#include "gui/app.h"
#include "host/project_lock.h"
#include "host/tests/host_fixture.h"
#include "host/tests/said.h"
#include "midi/tests/jack_midi_client.h"
#include "song-editor/recording.h"
#include "tests/audio/jack_peer.h"
#include "tests/support/environment.h"

namespace kelvane::run::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelvane::testing::JackPeer;
using run::testing::said_after;

// The test instrument's chunk is "TSYN" and its three parameters, level first; the host's state holds the chunk.
std::size_t level_at(const std::vector<std::uint8_t>& state) {
  const std::string bytes(state.begin(), state.end());
  const auto at = bytes.find("TSYN");
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? 0 : at + 4;
}

float level_of(engine::plugin::PluginInstance& plugin) {
  const auto state = plugin.save_state();
  EXPECT_TRUE(state.ok());
  float level = -1.0f;
  if (state.ok()) std::memcpy(&level, state->component.data() + level_at(state->component), sizeof level);
  return level;
}

void set_level(engine::plugin::PluginInstance& plugin, float level) {
  auto state = plugin.save_state();
  ASSERT_TRUE(state.ok());
  std::memcpy(state->component.data() + level_at(state->component), &level, sizeof level);
  ASSERT_TRUE(plugin.load_state(*state).ok());
  ASSERT_EQ(level_of(plugin), level);
}

float loudest(const std::vector<float>& samples, std::size_t from) {
  float peak = 0.0f;
  for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

class ToolBar : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvane::testing::fresh_temp_dir("gui-tool-bar");
    peer_ = JackPeer::open("kvgui", 2, 0, 30.0);
  }
  void TearDown() override {
    if (app_) (void)app_->on_exit();
    app_.reset();
    fs::remove_all(dir_);
  }

  fs::path project(const std::string& name, std::vector<std::string> instruments) {
    config::Config project;
    project.audio.host = "JACK";
    project.audio.device = peer_->name();
    project.audio.input = false;
    project.midi.inputs = {"kvtest-gui-no-such-port"};
    for (auto& instrument : instruments) {
      config::SlotConfig slot;
      slot.instrument = std::move(instrument);
      slot.midi_channels = {1};
      project.slots.push_back(std::move(slot));
    }
    const auto path = dir_ / name / "kelvane.config.json";
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(config::save(path, project).ok());
    return path;
  }

  void create(const fs::path& path) { app_ = App::create(path, 0, device_engine(), scan::Folders{}); }

  fs::path dir_;
  std::unique_ptr<JackPeer> peer_;
  std::unique_ptr<App> app_;
};

TEST_F(ToolBar, PanicSilencesAHeldNote) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  create(project("panic", {run::testing::test_plugin("test-synth")}));
  ASSERT_NE(app_->session, nullptr);
  app_->session->keyboard->send({::engine::clock::now_us(), {::engine::queue::KEYBOARD_PORT, 0x90, 60, 100}});
  std::this_thread::sleep_for(400ms);
  EXPECT_GT(loudest(peer_->recorded(0), 0), 0.01f) << "the held note sounds";

  say("-- panic --");
  app_->panic();
  EXPECT_EQ(said_after("-- panic --"), std::vector<std::string>{"Panic: все ноты отпущены"});
  std::this_thread::sleep_for(200ms);
  const auto from = peer_->recorded(0).size();
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(loudest(peer_->recorded(0), from), 0.0005f) << "still sounding after PANIC";
}

// The right hand sent to an external instrument through the MIDI output: PANIC ends the note it holds there and lifts
// its pedal as well, and the port plays on.
TEST_F(ToolBar, PanicAlsoEndsWhatTheMidiOutputHolds) {
  auto listener = midi::testing::JackMidiClient::open("kvgui-out");
  KELVANE_REQUIRE(peer_ != nullptr && listener != nullptr, "needs a running JACK server");
  const auto path = project("panic-out", {run::testing::test_plugin("test-synth")});
  {
    auto settings = style_editor::StyleEditor::create(path.parent_path() / "styles.json");
    settings.settings.midi_out = {listener->input_port(), 1};
    settings.save_settings();
    settings.flush_settings();
  }
  create(path);
  ASSERT_NE(app_->session, nullptr);
  ASSERT_TRUE(listener->wait_input_connected(true)) << app_->editor.out_thread->status();
  const auto play = [&](std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    app_->session->keyboard->send({::engine::clock::now_us(), {::engine::queue::KEYBOARD_PORT, status, data1, data2}});
  };
  using Bytes = std::vector<std::uint8_t>;
  const auto bytes = [](const std::vector<midi::testing::Arrived>& arrived) {
    std::vector<Bytes> out;
    for (const auto& a : arrived) out.push_back(a.bytes);
    return out;
  };
  play(0xB0, 64, 127);
  play(0x90, 72, 100);
  ASSERT_TRUE(listener->wait_for(2)) << listener->missed();
  EXPECT_EQ(bytes(listener->take()), (std::vector<Bytes>{{0xB0, 64, 127}, {0x90, 72, 100}}));

  app_->panic();
  const std::vector<Bytes> silenced = {{0x80, 72, 0}, {0xB0, 64, 0}, {0xB0, 66, 0}, {0xB0, 67, 0}, {0xB0, 123, 0}};
  ASSERT_TRUE(listener->wait_for(silenced.size())) << listener->missed();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(bytes(listener->take()), silenced);

  play(0x90, 74, 90);
  ASSERT_TRUE(listener->wait_for(1)) << listener->missed();
  EXPECT_EQ(bytes(listener->take()), (std::vector<Bytes>{{0x90, 74, 90}})) << "the port no longer plays";
}

TEST_F(ToolBar, SaveSaysHowManyPluginsAndWhere) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  const auto path = project("save", {run::testing::test_plugin("test-synth")});
  create(path);
  ASSERT_NE(app_->session, nullptr);
  app_->session->host->stats->strips[0].mute.store(1);
  say("-- save --");
  app_->save();
  EXPECT_EQ(said_after("-- save --"),
            std::vector<std::string>{"Проект сохранён: 1 плагинов, " + path.string()});
  auto saved = config::load(path);
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved->config.slots[0].mute);
  EXPECT_TRUE(fs::exists(path.parent_path() / "state" / "slot01-instrument.json"));
}

TEST_F(ToolBar, OpenProjectSavesTheFirstAndRunsTheSecondABrokenOneLeavesNoSession) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  const auto first = project("first", {run::testing::test_plugin("test-synth")});
  const auto second = project("second", {run::testing::test_plugin("test-synth"), run::testing::test_plugin("test-synth")});
  create(first);
  ASSERT_NE(app_->session, nullptr);
  app_->session->host->stats->strips[0].volume.store(-7.0f);
  app_->mouse_note = std::pair<std::uint8_t, std::uint8_t>{60, 100};

  say("-- open --");
  app_->open_project(second);
  ASSERT_NE(app_->session, nullptr);
  EXPECT_EQ(app_->project_path, second);
  EXPECT_EQ(app_->session->host->config_path, second);
  EXPECT_TRUE(app_->session->host->slots[1].instrument.has_value());
  EXPECT_EQ(app_->mouse_note, std::nullopt);
  auto said = said_after("-- open --");
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "Открыт проект " + second.string());
  EXPECT_NE(std::find(said.begin(), said.end(), "Сохранено: звук 1 плагинов и проект " + first.string()), said.end());
  auto saved = config::load(first);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->config.slots[0].volume_db, -7.0f);

  const auto broken = dir_ / "broken.json";
  std::ofstream(broken) << "{\"slots\": 3}";
  say("-- broken --");
  app_->open_project(broken);
  EXPECT_EQ(app_->session, nullptr);
  EXPECT_EQ(app_->project_path, broken);
  said = said_after("-- broken --");
  ASSERT_FALSE(said.empty());
  EXPECT_TRUE(said.back().starts_with("Проект не открылся: ошибка в " + broken.string())) << said.back();
  EXPECT_TRUE(fs::exists(second.parent_path() / "state" / "slot02-instrument.json")) << "the second was saved";

  // Without a session the project buttons and PANIC do nothing.
  say("-- idle --");
  app_->panic();
  app_->save();
  app_->save_as(dir_ / "nowhere" / "p.json");
  app_->switch_scene(0);
  EXPECT_TRUE(said_after("-- idle --").empty());
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

// A take recording when another project opens ends as ■ ends it, before its player goes with the audio, and is in the
// song as one undo step, also when the next project does not open.
TEST_F(ToolBar, OpeningAnotherProjectWritesTheRunningTakeFirst) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  create(project("take", {run::testing::test_plugin("test-synth")}));
  ASSERT_NE(app_->session, nullptr);
  auto& editor = app_->editor;
  editor.settings.song.count_in = 0;
  style_editor::song::record_click(editor);
  ASSERT_TRUE(editor.song.take);
  const auto& status = editor.song.control->status();
  for (int waited = 0; waited < 100 && !status.recording.load(); ++waited) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(status.recording.load()) << "the player does not record";
  const auto play = [&](std::uint8_t status_byte, std::uint8_t velocity) {
    const auto port = ::engine::queue::KEYBOARD_PORT;
    app_->session->keyboard->send({::engine::clock::now_us(), {port, status_byte, 72, velocity}});
    std::this_thread::sleep_for(200ms);
  };
  play(0x90, 100);
  play(0x80, 0);
  editor.messages.clear();

  const auto broken = dir_ / "broken.json";
  std::ofstream(broken) << "{\"slots\": 3}";
  app_->open_project(broken);
  EXPECT_EQ(app_->session, nullptr);
  EXPECT_FALSE(editor.song.take) << "the take still waits for a player that went";
  EXPECT_EQ(editor.song.note_counts[0], 1u) << "the take is not in the song";
  ASSERT_TRUE(editor.song.history);
  EXPECT_EQ(editor.song.history->undo_label(), std::optional<std::string_view>("запись"));
  EXPECT_EQ(editor.messages, std::vector<std::string>{"Записано (Replace): дорожка — нот: 1 — 1"});
}

// Save as moves the project with every plug-in's sound, also of a plug-in that did not load this time.
TEST_F(ToolBar, SaveAsKeepsTheSoundOfEveryPlugin) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  const fs::path away = dir_ / "plugins" / "away.so";
  fs::create_directories(away.parent_path());
  fs::copy_file(run::testing::test_plugin("test-synth"), away);
  const auto old_path = project("old", {run::testing::test_plugin("test-synth"), away.string()});
  create(old_path);
  ASSERT_NE(app_->session, nullptr);
  set_level(app_->session->host->slots[0].instrument->plugin(), 0.2f);
  set_level(app_->session->host->slots[1].instrument->plugin(), 0.3f);
  app_->save();
  ASSERT_TRUE(app_->on_exit().ok());

  // This time slot 2's plug-in is missing: the project keeps it, and its state file stays in the old folder.
  fs::rename(away, dir_ / "plugins" / "hidden.so");
  create(old_path);
  ASSERT_NE(app_->session, nullptr);
  ASSERT_FALSE(app_->session->host->slots[1].instrument.has_value());
  const fs::path new_path = dir_ / "new" / "moved.json";
  fs::create_directories(new_path.parent_path());
  say("-- save as --");
  app_->save_as(new_path);
  EXPECT_EQ(said_after("-- save as --"), std::vector<std::string>{"Проект сохранён в " + new_path.string()});
  EXPECT_EQ(app_->project_path, new_path);
  EXPECT_EQ(app_->session->host->state_folder, new_path.parent_path() / "state");
  ASSERT_TRUE(app_->on_exit().ok());

  fs::rename(dir_ / "plugins" / "hidden.so", away);
  create(new_path);
  ASSERT_NE(app_->session, nullptr);
  ASSERT_TRUE(app_->session->host->slots[1].instrument.has_value());
  EXPECT_FLOAT_EQ(level_of(app_->session->host->slots[0].instrument->plugin()), 0.2f);
  EXPECT_FLOAT_EQ(level_of(app_->session->host->slots[1].instrument->plugin()), 0.3f);
}

TEST_F(ToolBar, ASaveAsWhoseCopyFailsSavesNothingAndKeepsThePaths) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  const auto old_path = project("stay", {run::testing::test_plugin("test-synth"), (dir_ / "none.so").string()});
  // A state file of the plug-in that does not load, and a new place whose state folder cannot be made.
  const auto state = old_path.parent_path() / "state" / "slot02-instrument.json";
  fs::create_directories(state.parent_path());
  std::ofstream(state) << "{}";
  std::ofstream(dir_ / "blocked") << "a file where the folder would go";
  create(old_path);
  ASSERT_NE(app_->session, nullptr);
  say("-- blocked --");
  app_->save_as(dir_ / "blocked" / "p.json");
  const auto said = said_after("-- blocked --");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("Не сохранено: не удалось записать")) << said[0];
  EXPECT_EQ(app_->project_path, old_path);
  EXPECT_EQ(app_->session->host->config_path, old_path);
}

// Whether a copy could take the project's lock now.
bool free_to_open(const fs::path& project) { return lock_project(project).ok(); }

// The window holds the lock of the project it works on, as its start-up gave it: Open project and Save as take the
// next project's lock before they let the old one go, a project held elsewhere stays untouched while the open one
// plays on, and the close lets the last one go.
TEST_F(ToolBar, TheWindowHoldsTheLockOfItsProject) {
  KELVANE_REQUIRE(peer_ != nullptr, "needs a running JACK server");
  const auto first = project("first", {run::testing::test_plugin("test-synth")});
  const auto second = project("second", {run::testing::test_plugin("test-synth")});
  auto held = lock_project(first);
  ASSERT_TRUE(held.ok()) << held.error().chain();
  create(first);
  app_->project_lock = std::move(*held);
  ASSERT_NE(app_->session, nullptr);
  EXPECT_FALSE(free_to_open(first));

  // Another holder of the second project: it stays closed, and the first plays on.
  auto other = lock_project(second);
  ASSERT_TRUE(other.ok());
  const std::string taken = " уже открыт другой копией Kelvane (процесс " + std::to_string(::getpid()) + ")";
  say("-- held --");
  app_->open_project(second);
  EXPECT_EQ(said_after("-- held --"),
            std::vector<std::string>{"Проект не открылся: Проект " + second.string() + taken});
  ASSERT_NE(app_->session, nullptr);
  EXPECT_EQ(app_->session->host->config_path, first);
  EXPECT_EQ(app_->project_path, first);
  EXPECT_FALSE(free_to_open(first));

  *other = platform::ProcessLock();
  app_->open_project(second);
  ASSERT_NE(app_->session, nullptr);
  EXPECT_EQ(app_->session->host->config_path, second);
  EXPECT_TRUE(free_to_open(first)) << "the first project is let go";
  EXPECT_FALSE(free_to_open(second));
  // Opening it again keeps its lock.
  app_->open_project(second);
  ASSERT_NE(app_->session, nullptr);
  EXPECT_FALSE(free_to_open(second));
  // Apply reopens the session on the project the window holds.
  app_->apply_audio();
  ASSERT_NE(app_->session, nullptr);
  EXPECT_FALSE(free_to_open(second));

  // Save as: not over a project held elsewhere; elsewhere the lock moves along.
  const auto third = dir_ / "third" / "kelvane.config.json";
  auto third_held = lock_project(third);
  ASSERT_TRUE(third_held.ok());
  say("-- save as held --");
  app_->save_as(third);
  EXPECT_EQ(said_after("-- save as held --"),
            std::vector<std::string>{"Не сохранено: Проект " + third.string() + taken});
  EXPECT_EQ(app_->project_path, second);
  EXPECT_FALSE(fs::exists(third));
  *third_held = platform::ProcessLock();
  app_->save_as(third);
  EXPECT_EQ(app_->project_path, third);
  EXPECT_TRUE(free_to_open(second));
  EXPECT_FALSE(free_to_open(third));

  ASSERT_TRUE(app_->on_exit().ok());
  EXPECT_TRUE(free_to_open(third));
}

}  // namespace
}  // namespace kelvane::run::gui

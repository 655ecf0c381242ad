// The Audio and MIDI tab: its texts, the input monitor fed by a JACK client, and Apply on the JACK server.

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "engine/queue.h"
#include "gui/app.h"
#include "gui/audio.h"
#include "host/tests/host_fixture.h"
#include "host/tests/said.h"
#include "tests/audio/jack_peer.h"
#include "tests/support/environment.h"

namespace kelvane::run::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AudioTexts, ChoicesLevelsAndInputs) {
  EXPECT_EQ(device_choice_text(""), "по умолчанию");
  EXPECT_EQ(device_choice_text("system"), "system");
  EXPECT_EQ(rate_choice_text(std::nullopt), "как в драйвере");
  EXPECT_EQ(rate_choice_text(48000), "48000 Гц");
  EXPECT_EQ(buffer_choice_text(std::nullopt), "как в драйвере");
  EXPECT_EQ(buffer_choice_text(256), "256");

  struct Level {
    float peak;
    const char* text;
  };
  const Level levels[] = {{1.0f, "0 дБ"},        {0.1f, "-20 дБ"},     {2.0f, "6.0206003 дБ"}, {1.5e-5f, "тишина"},
                          {0.0f, "тишина"},      {NAN, "тишина"},      {INFINITY, "тишина"}};
  for (const Level& level : levels) EXPECT_EQ(input_level_text(level.peak), level.text) << level.peak;

  EXPECT_EQ(midi_inputs_text({}), "MIDI-входы: нет (подключите клавиатуру — откроется сама)");
  EXPECT_EQ(midi_inputs_text({{0, "Keystation"}, {3, "Pads"}}), "MIDI-входы: Keystation, Pads");
}

TEST(AudioTexts, HeldPeaksDecayBy085PerFrame) {
  std::atomic<float> cell{0.5f};
  float held = hold_input_peak(cell, 0.2f);
  EXPECT_EQ(held, 0.5f);
  EXPECT_EQ(cell.load(), 0.0f) << "taken by exchange";
  held = hold_input_peak(cell, held);
  EXPECT_FLOAT_EQ(held, 0.425f);
  cell = 0.3f;
  EXPECT_EQ(hold_input_peak(cell, NAN), 0.3f) << "a held value that is not a number gives way";
}

// The line follows MIDI Clock while its last tick is younger than 0.5 s, on an injected clock.
TEST(AudioTexts, TheTempoLineFallsBackHalfASecondAfterTheLastTick) {
  engine::queue::Transport transport(100.0);
  EXPECT_EQ(plugin_tempo_line(transport.effective_tempo(5'000'000)),
            "Темп для плагинов: 100.0 BPM — берётся из стиля или песни (MIDI Clock важнее)")
      << "no tick seen";
  transport.clock_tempo = 133.04;
  transport.last_tick_us = 5'000'000;
  EXPECT_TRUE(plugin_tempo_line(transport.effective_tempo(5'499'999)).starts_with("Темп для плагинов: 133.0 BPM"));
  EXPECT_TRUE(plugin_tempo_line(transport.effective_tempo(4'000'000)).starts_with("Темп для плагинов: 133.0 BPM"))
      << "a tick in the future counts as now";
  EXPECT_TRUE(plugin_tempo_line(transport.effective_tempo(5'500'000)).starts_with("Темп для плагинов: 100.0 BPM"));
}

// The App on the JACK server: a test client is the audio device, its outputs feed the sound-card inputs.
class AudioTab : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvane::testing::fresh_temp_dir("gui-audio");
    for (int tries = 0; tries < 20 && !peer_; ++tries) {
      if (tries > 0) std::this_thread::sleep_for(250ms);
      peer_ = kelvane::testing::JackPeer::open("kvaudiotab", 2, 2, 4.0);
    }
  }
  void TearDown() override {
    if (app_) (void)app_->on_exit();
    app_.reset();
    fs::remove_all(dir_);
  }

  // A project on the client, without inputs, with the test instrument in slot 1.
  fs::path project() {
    config::Config project;
    project.audio.host = "JACK";
    project.audio.device = peer_->name();
    project.audio.input = false;
    project.midi.inputs = {"kvtest-gui-no-such-port"};
    project.slots.resize(1);
    project.slots[0].instrument = run::testing::test_plugin("test-synth");
    const auto path = dir_ / "kelvane.config.json";
    EXPECT_TRUE(config::save(path, project).ok());
    return path;
  }

  void create(const fs::path& path) { app_ = App::create(path, 5, device_engine(), scan::Folders{}); }

  fs::path dir_;
  std::unique_ptr<kelvane::testing::JackPeer> peer_;
  std::unique_ptr<App> app_;
};

TEST_F(AudioTab, AnotherHostEmptiesTheDeviceAndRelists) {
  KELVANE_REQUIRE(peer_, "needs a running JACK server");
  create(project());
  ASSERT_NE(app_->session, nullptr);
  EXPECT_EQ(app_->audio_device, peer_->name());
  EXPECT_NE(std::find(app_->device_names.begin(), app_->device_names.end(), peer_->name()), app_->device_names.end());
  app_->choose_audio_host("JACK");
  EXPECT_EQ(app_->audio_device, peer_->name()) << "the same host keeps the device";
  app_->choose_audio_host("kvtest-no-such-host");
  EXPECT_EQ(app_->audio_host, "kvtest-no-such-host");
  EXPECT_EQ(app_->audio_device, "");
  EXPECT_TRUE(app_->device_names.empty());
  app_->choose_audio_host("JACK");
  EXPECT_NE(std::find(app_->device_names.begin(), app_->device_names.end(), peer_->name()), app_->device_names.end());
}

// Apply closes the session with saving, rewrites the audio record (keeping a backup) and opens a new session, whose
// inputs the client then feeds: the monitor moves.
TEST_F(AudioTab, ApplyRewritesTheAudioRecordAndRestartsWithInputs) {
  KELVANE_REQUIRE(peer_, "needs a running JACK server");
  const auto path = project();
  create(path);
  ASSERT_NE(app_->session, nullptr);
  EXPECT_EQ(app_->session->host->stats->input_channels.load(), 0u);
  // Held, so that the new session's block cannot take its address.
  const auto before = app_->session->host->stats;
  app_->mouse_note = std::pair<std::uint8_t, std::uint8_t>{60, 60};
  app_->audio_input = true;
  say("-- apply --");
  app_->apply_audio();

  ASSERT_NE(app_->session, nullptr) << ::testing::PrintToString(run::testing::said_after("-- apply --"));
  EXPECT_NE(app_->session->host->stats, before) << "a new session";
  EXPECT_EQ(app_->mouse_note, std::nullopt);
  const auto said = run::testing::said_after("-- apply --");
  EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const auto& m) { return m.starts_with("Сохранено: звук 1"); }))
      << ::testing::PrintToString(said);
  auto written = config::load(path);
  ASSERT_TRUE(written.ok());
  EXPECT_TRUE(written->config.audio.input);
  EXPECT_EQ(written->config.audio.device, peer_->name());
  auto backup = config::load(config::backup_path(path));
  ASSERT_TRUE(backup.ok());
  EXPECT_FALSE(backup->config.audio.input);
  EXPECT_TRUE(app_->session->host->slots[0].instrument.has_value());

  auto& stats = *app_->session->host->stats;
  ASSERT_EQ(stats.input_channels.load(), 2u);
  peer_->play_sine(440.0f, 0.5f);
  float held = 0.0f;
  for (int i = 0; i < 200 && held < 0.4f; ++i) {
    std::this_thread::sleep_for(10ms);
    app_->hold_input_peaks(stats);
    held = app_->input_meters[0];
  }
  EXPECT_NEAR(held, 0.5f, 0.05f);
  EXPECT_GT(stats.input_samples_received.load(), 0u);
  EXPECT_EQ(input_level_text(held).substr(0, 3), "-6.");
}

// An absent device: the record is still written, the audio does not start and the window has no session; Apply
// from there with a device that exists starts it again. A missing project file becomes a default one first.
TEST_F(AudioTab, ApplyWithAnAbsentDeviceLeavesNoSession) {
  KELVANE_REQUIRE(peer_, "needs a running JACK server");
  const auto path = project();
  create(path);
  ASSERT_NE(app_->session, nullptr);
  app_->audio_device = "kvtest-no-such-device";
  say("-- absent --");
  app_->apply_audio();
  EXPECT_EQ(app_->session, nullptr);
  const auto said = run::testing::said_after("-- absent --");
  ASSERT_FALSE(said.empty());
  EXPECT_TRUE(said.back().starts_with("Аудио не запустилось: ")) << said.back();
  EXPECT_EQ(config::load(path)->config.audio.device, "kvtest-no-such-device");

  fs::remove(path);
  app_->audio_device = peer_->name();
  app_->apply_audio();
  ASSERT_NE(app_->session, nullptr);
  const auto created = config::load(path);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->config.audio.device, peer_->name());
}

}  // namespace
}  // namespace kelvane::run::gui

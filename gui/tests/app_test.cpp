// The App on a session over the engine's real render (no device, no window): creation, meters and frames.
// Sessions open MIDI ports, which here are the JACK server's.

#include "gui/app.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "engine/queue.h"
#include "gui/tests/headless_frame.h"
#include "host/tests/host_fixture.h"
#include "host/tests/render_engine.h"
#include "host/tests/said.h"
#include "tests/support/environment.h"
#include "tests/support/geometry.h"

namespace kelvane::run::gui {
namespace {

using kelvane::testing::kDrawnTolerance;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("gui-app"); }
  void TearDown() override {
    app_.reset();
    fs::remove_all(dir_);
  }

  fs::path project_file(const config::Config& project) {
    const auto path = dir_ / "kelvane.config.json";
    EXPECT_TRUE(config::save(path, project).ok());
    return path;
  }

  static config::Config synth_project() {
    config::Config project;
    project.audio.device = "Test device";
    project.audio.sample_rate = 44100;
    project.audio.input = false;
    project.slots.resize(1);
    project.slots[0].instrument = run::testing::test_plugin("test-synth");
    project.midi.inputs = {"kvtest-gui-no-such-port"};
    return project;
  }

  void create(const fs::path& path, std::uint8_t tab = 0) {
    app_ = App::create(path, tab, render_.starter(), scan::Folders{});
  }

  // One frame with the pointer at `mouse`, its button down or up.
  void at(testing::Headless& toolkit, ImVec2 mouse, bool button) {
    testing::HeadlessFrame frame(toolkit, Clock::now(), mouse, button);
    app_->update(frame);
    toolkit.end();
  }

  fs::path dir_;
  run::testing::RenderStarter render_;
  std::unique_ptr<App> app_;
};

TEST_F(AppTest, CreationOpensTheSessionAndTakesThePendingAudioSettings) {
  create(project_file(synth_project()), 3);
  ASSERT_NE(app_->session, nullptr);
  EXPECT_TRUE(app_->session->host->slots[0].instrument.has_value());
  EXPECT_EQ(app_->tab, 3);
  EXPECT_EQ(app_->audio_host, "JACK");
  EXPECT_EQ(app_->audio_device, "Test device");
  EXPECT_EQ(app_->sample_rate, 44100u);
  EXPECT_EQ(app_->buffer_size, std::nullopt);
  EXPECT_FALSE(app_->audio_input);
  EXPECT_FALSE(app_->host_names.empty());
  EXPECT_EQ(app_->limiter_gain, 1.0f);
  EXPECT_FALSE(app_->log_open);
  EXPECT_EQ(app_->mouse_note, std::nullopt);
}

TEST_F(AppTest, AProjectThatCannotBeReadLeavesTheWindowWithoutASession) {
  const auto path = dir_ / "broken.json";
  std::ofstream(path) << "{ not json";
  say("-- broken --");
  create(path);
  EXPECT_EQ(app_->session, nullptr);
  const auto said = run::testing::said_after("-- broken --");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("Не удалось запустить: ошибка в " + path.string())) << said[0];
  EXPECT_TRUE(said[0].ends_with(". Проверьте вкладку «Аудио и MIDI».")) << said[0];
  EXPECT_EQ(app_->audio_host, "JACK");
  EXPECT_EQ(app_->audio_device, "");
  EXPECT_EQ(app_->sample_rate, std::nullopt);
  EXPECT_TRUE(app_->audio_input);
}

TEST_F(AppTest, PeaksDecayPerRefreshAndLightsFadeOutOnTheNinth) {
  std::ofstream(dir_ / "broken.json") << "[";
  create(dir_ / "broken.json");
  engine::audio::EngineStats stats;
  auto now = app_->meters_at;
  stats.strips[3].peak_left.store(0.5f);
  stats.strips[3].time_peak.store(200'000);
  stats.dsp_load_peak.store(500);
  stats.limiter_min_gain.store(0.25f);
  midi::CHANNEL_ACTIVITY.fetch_or(1u << 9);

  refresh_meters(*app_, stats, now + 30ms);
  EXPECT_EQ(app_->strip_peaks[3].first, 0.0f) << "not before 50 ms";
  now += 50ms;
  refresh_meters(*app_, stats, now);
  EXPECT_EQ(app_->strip_peaks[3].first, 0.5f);
  EXPECT_EQ(stats.strips[3].peak_left.load(), 0.0f) << "taken with an exchange";
  EXPECT_EQ(app_->strip_time[3], 200.0f);
  EXPECT_EQ(app_->dsp_peak, 500.0f);
  EXPECT_EQ(app_->limiter_gain, 0.25f);
  EXPECT_EQ(stats.limiter_min_gain.load(), 1.0f);
  EXPECT_EQ(app_->channel_lights[9], 1.0f);

  std::vector<float> peaks, lights;
  for (int refresh = 1; refresh <= 9; ++refresh) {
    now += 50ms;
    refresh_meters(*app_, stats, now);
    peaks.push_back(app_->strip_peaks[3].first);
    lights.push_back(app_->channel_lights[9]);
  }
  EXPECT_FLOAT_EQ(peaks[0], 0.4f);
  EXPECT_FLOAT_EQ(peaks[1], 0.32f);
  EXPECT_NEAR(lights[7], 0.04f, 1e-5);
  EXPECT_EQ(lights[8], 0.0f);
  EXPECT_NEAR(app_->strip_time[3], 200.0f * std::pow(0.95f, 9), 1e-3);
  EXPECT_NEAR(app_->dsp_peak, 500.0f * std::pow(0.97f, 9), 1e-2);
  EXPECT_EQ(app_->limiter_gain, 1.0f);

  // A clock that went back counts as no time.
  stats.strips[3].peak_left.store(0.9f);
  refresh_meters(*app_, stats, now - 1s);
  EXPECT_NE(app_->strip_peaks[3].first, 0.9f);
  // A decay that is not a number gives way to the new peak.
  app_->strip_peaks[3] = {std::nanf(""), std::nanf("")};
  refresh_meters(*app_, stats, now + 50ms);
  EXPECT_EQ(app_->strip_peaks[3].first, 0.9f);
  EXPECT_EQ(app_->strip_peaks[3].second, 0.0f);
}

// The window's panels in a frame: sizes and places, the side panel gone on the Styles tab.
TEST_F(AppTest, AFrameLaysOutThePanels) {
  create(project_file(synth_project()));
  testing::Headless toolkit;
  for (std::uint8_t tab = 0; tab < 8; ++tab) {
    app_->tab = tab;
    testing::HeadlessFrame frame(toolkit, Clock::now());
    app_->update(frame);
    toolkit.end();
    const auto window = [](const char* name) { return ImGui::FindWindowByName(name); };
    ASSERT_NE(window("##title"), nullptr);
    EXPECT_NEAR(window("##title")->Size.y, 44.0f, kDrawnTolerance);
    EXPECT_NEAR(window("##keyboard")->Pos.y, 800.0f - 74.0f, kDrawnTolerance);
    EXPECT_NEAR(window("##status")->Pos.y, 800.0f - 74.0f - 34.0f, kDrawnTolerance);
    const ImGuiWindow* side = window("##side");
    const bool shown = side && side->Active;
    EXPECT_EQ(shown, tab != 6) << int(tab);
    if (shown) {
      EXPECT_NEAR(side->Size.x, 330.0f, kDrawnTolerance);
    }
    EXPECT_NEAR(window(tab_panel_name(tab).c_str())->Pos.x, tab == 6 ? 0.0f : 330.0f, kDrawnTolerance);
  }
}

TEST_F(AppTest, SlotTitlesComeFromTheHost) {
  auto project = synth_project();
  project.slots.resize(3);
  project.slots[2].name = "Strings";
  create(project_file(project));
  const auto titles = slot_titles(app_->session.get());
  EXPECT_EQ(titles[0], app_->session->host->slots[0].instrument->plugin().name());
  EXPECT_EQ(titles[2], "Strings");
  EXPECT_EQ(titles[15], "—");
}

// A click on a tab label in the title bar moves to that tab; the side panel is gone in the same frame.
TEST_F(AppTest, AClickOnATabLabelChoosesTheTab) {
  create(project_file(synth_project()));
  testing::Headless toolkit;
  // The first frame places the labels; find the label of "Стили" by its hover.
  at(toolkit, ImVec2(-1, -1), false);
  std::optional<float> styles_x;
  for (float x = 100; x < 900 && !styles_x; x += 4) {
    at(toolkit, ImVec2(x, 22), true);
    at(toolkit, ImVec2(x, 22), false);
    if (app_->tab == 6) styles_x = x;
  }
  ASSERT_TRUE(styles_x.has_value()) << "no label chose the Styles tab";
  EXPECT_EQ(app_->tab, 6);
  EXPECT_FALSE(ImGui::FindWindowByName("##side")->Active) << "gone in the frame of the click";
}

// The side panel's right edge is a grip: dragging it widens the panel and moves the tab area with it.
TEST_F(AppTest, DraggingTheSidePanelsEdgeWidensIt) {
  create(project_file(synth_project()));
  testing::Headless toolkit;
  at(toolkit, ImVec2(330.0f, 400.0f), false);
  at(toolkit, ImVec2(330.0f, 400.0f), true);
  for (float x = 350.0f; x <= 430.0f; x += 20.0f) at(toolkit, ImVec2(x, 400.0f), true);
  at(toolkit, ImVec2(430.0f, 400.0f), false);
  at(toolkit, ImVec2(430.0f, 400.0f), false);
  EXPECT_NEAR(ImGui::FindWindowByName("##side")->Size.x, 430.0f, kDrawnTolerance);
  EXPECT_NEAR(ImGui::FindWindowByName(tab_panel_name(0).c_str())->Pos.x, 430.0f, kDrawnTolerance);
}

// The grip is only the panel's edge: a drag that starts a few points into the tab area leaves the panel as it was.
TEST_F(AppTest, ADragJustRightOfTheSidePanelsEdgeLeavesItsWidth) {
  create(project_file(synth_project()));
  testing::Headless toolkit;
  for (const float start : {345.0f, 355.0f}) {
    at(toolkit, ImVec2(start, 400.0f), false);
    at(toolkit, ImVec2(start, 400.0f), true);
    for (float x = start + 20.0f; x <= start + 80.0f; x += 20.0f) at(toolkit, ImVec2(x, 400.0f), true);
    at(toolkit, ImVec2(start + 80.0f, 400.0f), false);
    EXPECT_NEAR(ImGui::FindWindowByName("##side")->Size.x, 330.0f, kDrawnTolerance) << start;
    EXPECT_NEAR(ImGui::FindWindowByName("##side-grip")->Size.x, 4.0f, kDrawnTolerance);
  }
}

// The close question answers the keyboard as the systems' own dialogs do: Escape is its "Отмена", Enter its
// "Сохранить" (for a style never saved, the save dialog). While it stands, no key reaches the window behind it.
TEST_F(AppTest, TheCloseQuestionTakesEscapeAndEnter) {
  create(project_file(synth_project()), 6);
  int dialogs = 0;
  app_->editor.file_dialog = [&](const platform::FileDialog&) -> common::Result<std::optional<fs::path>> {
    ++dialogs;
    return std::optional<fs::path>();
  };
  app_->editor.open_new_form();
  app_->editor.create_from_form();
  testing::Headless toolkit;
  // One frame with these presses; the presses as the frame left them.
  const auto frame = [&](std::vector<platform::KeyPress> presses) {
    testing::HeadlessFrame frame(toolkit, Clock::now());
    frame.input().presses = std::move(presses);
    app_->update(frame);
    toolkit.end();
    return frame.input().presses;
  };
  const platform::KeyPress escape{platform::Key::Escape, {}}, enter{platform::Key::Enter, {}};
  const platform::KeyPress space{platform::Key::Space, {}};

  app_->ask_to_close();
  ASSERT_EQ(app_->close_question.asking(), Unsaved::Style);
  frame({});
  auto taken = frame({space, escape});
  EXPECT_FALSE(app_->close_question.asking()) << "Escape is «Отмена»";
  EXPECT_FALSE(app_->may_close());
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(taken[0].consumed && taken[1].consumed) << "a key went behind the question";
  EXPECT_TRUE(app_->editor.style_unsaved());

  // The question gone, Space is the style's again.
  taken = frame({space});
  EXPECT_TRUE(taken[0].consumed) << "the style's start key";

  app_->ask_to_close();
  frame({});
  taken = frame({enter});
  EXPECT_EQ(dialogs, 1) << "Enter is «Сохранить»: the save dialog";
  EXPECT_TRUE(taken[0].consumed);
  EXPECT_FALSE(app_->close_question.asking()) << "the cancelled dialog is «Отмена»";
  EXPECT_FALSE(app_->may_close());
}

}  // namespace
}  // namespace kelvane::run::gui

#pragma once
// An App on a session over the engine's render (no device, no window), on a project the test writes.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "gui/app.h"
#include "host/tests/render_engine.h"
#include "tests/support/environment.h"

namespace kelvane::run::gui::testing {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvane::testing::fresh_temp_dir("gui-tab"); }
  void TearDown() override {
    app_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The test device without sound-card input, and a MIDI input port that never opens.
  static config::Config base_project() {
    config::Config project;
    project.audio.device = "Test device";
    project.audio.input = false;
    project.midi.inputs = {"kvtest-gui-no-such-port"};
    return project;
  }

  // Writes the project and opens the App on it; the session must start.
  void open(const config::Config& project, std::uint8_t tab = 0) {
    const auto path = dir_ / "kelvane.config.json";
    ASSERT_TRUE(config::save(path, project).ok());
    app_ = App::create(path, tab, render_.starter(), scan::Folders{});
    ASSERT_NE(app_->session, nullptr);
  }

  Host& host() { return *app_->session->host; }

  std::filesystem::path dir_;
  run::testing::RenderStarter render_;
  std::unique_ptr<App> app_;
};

}  // namespace kelvane::run::gui::testing

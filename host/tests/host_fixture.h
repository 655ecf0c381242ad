#pragma once
// A live host over the engine's real command handling: the test plays the audio thread by applying the
// commands the host sent, then the host collects what came back.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/render.h"
#include "host/host.h"
#include "tests/support/environment.h"
#include "vst2host/arch.h"

namespace kelvane::run::testing {

inline std::string test_plugin(const std::string& name) {
  return (kelvane::testing::build_dir() / "tests" / "plugins" / (name + vst2host::plugin::kPluginExtension)).string();
}

// A VST 3 test bundle.
inline std::string test_bundle(const std::string& name) {
  return (kelvane::testing::build_dir() / "tests" / "plugins" / (name + ".vst3")).string();
}

// A plug-in of Debian's dpf-plugins-vst, or empty when it is not installed (always on Windows: they are Linux
// files, which wine would try to load as its own).
inline std::string system_plugin(const std::string& file) {
#ifdef _WIN32
  (void)file;
  return {};
#else
  const std::filesystem::path path = std::filesystem::path("/usr/lib/vst") / file;
  return std::filesystem::exists(path) ? path.string() : std::string();
#endif
}

// The plug-in or a failed requirement; on Windows the test is skipped.
#ifdef _WIN32
#define REQUIRE_SYSTEM_PLUGIN(path) GTEST_SKIP() << "Debian's dpf-plugins-vst are Linux plug-ins"
#else
#define REQUIRE_SYSTEM_PLUGIN(path) KELVANE_REQUIRE(!(path).empty(), "needs Debian's dpf-plugins-vst")
#endif

struct Rig {
  explicit Rig(const std::filesystem::path& folder, config::Config project = {}, SendClock clock = {})
      : stats(std::make_shared<engine::audio::EngineStats>()) {
    engine::audio::Render::Setup setup;
    setup.stats = stats;
    setup.rings = rings;
    render = std::make_unique<engine::audio::Render>(std::move(setup));
    host = make_host(folder, std::move(project), std::move(clock));
  }

  std::unique_ptr<Host> make_host(const std::filesystem::path& folder, config::Config project, SendClock clock = {}) {
    EngineLinks links{stats, rings.commands, rings.garbage, std::make_shared<engine::queue::MidiInStats>(),
                      std::make_shared<engine::queue::Transport>(project.tempo_bpm),
                      std::make_shared<engine::queue::SceneRequest>(0), 48000.0};
    return std::make_unique<Host>(std::move(project), folder / "kelvane.config.json", folder / "state",
                                  std::move(links), std::move(clock));
  }

  // One turn of the audio thread's command step, then the control side's garbage pass.
  void cycle() {
    render->apply_commands();
    host->collect_garbage();
  }

  std::shared_ptr<engine::audio::EngineStats> stats;
  engine::audio::EngineRings rings;
  std::unique_ptr<engine::audio::Render> render;
  std::unique_ptr<Host> host;
};

}  // namespace kelvane::run::testing

// One frame of the main window without a window: the toolkit draws into memory (no GL) at 1440 × 800, on a session
// over the engine's real render with the test instrument in all 16 slots and 200 messages in the open log. CPU time
// per frame; the target is 2 ms, an eighth of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include "gui/app.h"
#include "gui/tests/headless.h"
#include "host/log.h"
#include "host/tests/render_engine.h"
#include "project/config.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvane;

void BM_GuiFrame(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "kelvane-gui-frame-bench";
  fs::create_directories(dir);
  config::Config project;
  project.audio.input = false;
  for (int i = 0; i < 16; ++i) {
    config::SlotConfig slot;
    slot.instrument = KELVANE_BUILD_DIR "/tests/plugins/test-synth.so";
    slot.midi_channels = {static_cast<std::uint8_t>(i + 1)};
    project.slots.push_back(slot);
  }
  const fs::path path = dir / "kelvane.config.json";
  if (!config::save(path, project).ok()) {
    state.SkipWithError("project not written");
    return;
  }
  run::testing::RenderStarter render;
  auto app = run::gui::App::create(path, static_cast<std::uint8_t>(state.range(0)), render.starter(), {});
  if (!app->session || app->session->host->slots[15].instrument == std::nullopt) {
    state.SkipWithError("the test instrument did not load in every slot");
    return;
  }
  for (int i = 0; i < 200; ++i) run::say("Сообщение для журнала номер " + std::to_string(i));
  app->log_open = true;
  run::gui::testing::Headless toolkit;
  for (auto _ : state) {
    render.engine->block();
    run::gui::testing::HeadlessFrame frame(toolkit, run::gui::Clock::now());
    app->update(frame);
    benchmark::DoNotOptimize(toolkit.end().TotalVtxCount);
  }
  (void)app->on_exit();
  app.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_GuiFrame)->Arg(0)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace

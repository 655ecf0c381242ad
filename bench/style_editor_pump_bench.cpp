// The style editor's per-frame work: the pump runs every frame (target 10 µs when nothing is pending), and
// sync_player rebuilds the player data in the frame after every edit (build_data: target 2 ms per style).

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "style-editor/style_editor.h"

namespace {

namespace fs = std::filesystem;
using namespace style_editor;

constexpr std::array<const char*, 5> kStyles = {"16beat.S556.prs", "AfroCuban.S730.prs", "Cantabile.prs",
                                                "JazzWaltzMed.S351.sst", "LingusFunk.S066.sty"};

fs::path style_file(const char* name) { return fs::path(KELVANE_FIXTURES) / "styles" / name; }

// A scratch folder for the settings file, removed with it.
struct Scratch {
  fs::path folder = fs::temp_directory_path() / ("kelvane-pump-bench-" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(folder); }
  ~Scratch() { fs::remove_all(folder); }
};

void BM_IdlePump(benchmark::State& state) {
  Scratch scratch;
  StyleEditor editor = StyleEditor::create(scratch.folder / "styles.json");
  editor.open(style_file(kStyles[0]));
  editor.song.song.emplace();
  const auto band = editor.attach();
  platform::FrameInput input;
  editor.handle_keys(input);  // the first frame sends every follow setting
  for (auto _ : state) {
    editor.handle_keys(input);
    benchmark::ClobberMemory();
  }
  if (!editor.doc) state.SkipWithError("the fixture style did not open");
}
BENCHMARK(BM_IdlePump)->Unit(benchmark::kMicrosecond);

void BM_BuildData(benchmark::State& state) {
  const auto doc = read_style(style_file(kStyles[std::size_t(state.range(0))]));
  if (!doc.ok()) {
    state.SkipWithError(doc.error().chain().c_str());
    return;
  }
  state.SetLabel(kStyles[std::size_t(state.range(0))]);
  const Settings settings;
  for (auto _ : state) benchmark::DoNotOptimize(StyleEditor::build_data(settings, doc->style));
}
BENCHMARK(BM_BuildData)->DenseRange(0, int(kStyles.size()) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

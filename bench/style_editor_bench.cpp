// The style editor's settings file: it is serialised and written whole after every change of a setting, on the
// GUI thread, so the frame that changes a setting waits for both. Serialising every record full: target 0.2 ms.
// The durable write (temporary file, sync, rename, folder sync) is reported; it depends on the disk.

#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "style-editor/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace style_editor;

// Every record full: 17 learned triggers and PC keys, 128 voice-map rows, 3 step triggers, both last files.
Settings full_settings() {
  Settings s;
  s.last_file = fs::path("/home/player/Стили/Поп Баллада.sty");
  s.song.last_file = fs::path("/home/player/Песни/Вальс.mid");
  for (const char* key : {"start_stop", "sync_start", "intro_A", "intro_B", "intro_C", "intro_D", "main_A", "main_B",
                          "main_C", "main_D", "fill", "break", "ending_A", "ending_B", "ending_C", "ending_D",
                          "acmp"}) {
    const auto n = std::uint8_t(s.midi.size());
    s.midi[key] = {TriggerConfig::Type(n % 3), std::uint8_t(1 + n % 16), std::uint8_t(36 + n)};
    s.keys[key] = "F" + std::to_string(1 + n % 12);
  }
  for (int row = 0; row < 128; ++row) {
    s.voice_map.push_back(
        {"Voice " + std::to_string(row), {0, 0, std::uint8_t(row + 1)}, {0, 112, std::uint8_t(128 - row)}});
  }
  s.voice_modes = {"map", "map", "style", "off", "map", "style", "map", "map"};
  for (const char* action : {"step_rest", "step_tie", "step_delete"}) {
    s.song.step.midi[action] = {TriggerConfig::Type::Cc, 1, std::uint8_t(20 + s.song.step.midi.size())};
  }
  s.midi_out.port = "USB MIDI Interface:out 1";
  return s;
}

void BM_SettingsSerialise(benchmark::State& state) {
  const Settings settings = full_settings();
  std::vector<std::string> dropped;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = serialize(settings, dropped);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_SettingsSerialise)->Unit(benchmark::kMicrosecond);

void BM_SettingsDurableWrite(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("kelvane-settings-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SettingsFile file(dir / "styles.json");
  const Settings settings = full_settings();
  for (auto _ : state) file.save(settings);
  fs::remove_all(dir);
}
BENCHMARK(BM_SettingsDurableWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

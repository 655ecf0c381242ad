// One frame of the editing kit's views without a window: the toolkit draws into memory (no GL) at 1440 × 800 with the
// real fonts and theme. CPU time per frame of: the piano roll on the busiest part of the largest fixture style at 100
// and 4 px per quarter (target 2 ms, the window's budget), a 100,000-note song track at 40 px per quarter idle and
// while 5,000 selected notes are dragged (4 ms); the voice picker open over the built-in list with the searches "" and
// "a" (1 ms) and over a 20,000-row list (2 ms); the step panel with 1,000 steps and the quantize panel (0.3 ms each).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "editing/view/piano_roll.h"
#include "editing/view/quantize_rows.h"
#include "editing/view/step_panel.h"
#include "editing/view/voice_picker.h"
#include "look/tests/headless.h"
#include "sty-format/style.h"

namespace {

using namespace style_editor;
using sty_format::edit::Note;

// One frame of a view in a window over the display; the pointer where given, the button held or not.
class Frames {
 public:
  void frame(const std::function<void()>& draw, ImVec2 mouse = ImVec2(-1.0f, -1.0f), bool button = false) {
    toolkit_.begin(mouse, button);
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1440.0f, 800.0f));
    ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    draw();
    ImGui::End();
    toolkit_.end();
  }

 private:
  look::testing::Headless toolkit_{ImVec2(1440.0f, 800.0f)};
};

// The largest fixture style's busiest part: the section and part with the most notes.
struct BusiestPart {
  sty_format::Style style;
  std::vector<Note> notes;
  std::size_t section = 0;
  std::uint8_t part = 0;
  std::uint64_t length = 0;
};

BusiestPart busiest_part() {
  BusiestPart out;
  std::ifstream in(std::string(KELVANE_FIXTURES) + "/styles/LingusFunk.S066.sty", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = sty_format::Style::parse(bytes);
  if (!parsed.ok()) return out;
  out.style = std::move(parsed).value();
  for (std::size_t s = 0; s < out.style.sections.size(); ++s)
    for (std::uint8_t part = 0; part < 8; ++part) {
      auto notes = out.style.notes(s, std::uint8_t(part + 8));
      if (notes.size() > out.notes.size()) {
        out.notes = std::move(notes);
        out.section = s;
        out.part = part;
      }
    }
  const std::uint64_t start = out.style.sections[out.section].start, end = out.style.section_end(out.section);
  out.length = end > start ? end - start : 0;
  return out;
}

void BM_RollOnStylePart(benchmark::State& state) {
  const BusiestPart busy = busiest_part();
  if (busy.notes.empty()) {
    state.SkipWithError("no fixture style");
    return;
  }
  piano::PianoRoll roll(float(state.range(0)), 9.0f, 320.0f);
  piano::RollInput input;
  input.notes = busy.notes;
  input.id = "style_roll";
  input.total_ticks = busy.length;
  input.bar_ticks = busy.style.bar_ticks();
  input.snap = quantize::step(quantize::Grid::Sixteenth, busy.style.ppq);
  input.view = {busy.section, busy.part};
  input.ppq = busy.style.ppq;
  Frames frames;
  const auto draw = [&] { benchmark::DoNotOptimize(piano::show(roll, input)); };
  // The notes in view and the pointer over them.
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw, ImVec2(600.0f, 150.0f));
  state.counters["notes"] = double(busy.notes.size());
}
BENCHMARK(BM_RollOnStylePart)->Arg(100)->Arg(4)->Unit(benchmark::kMillisecond);

// A song track of 100,000 sixteenth notes at PPQ 480; with a drag, the first 5,000 are selected and the pointer drags
// the first one back and forth.
void BM_RollOnSongTrack(benchmark::State& state) {
  const bool dragging = state.range(0) != 0;
  std::vector<Note> notes;
  for (std::uint64_t i = 0; i < 100'000; ++i)
    notes.push_back({i * 120, 100, std::uint8_t(48 + i % 24), std::uint8_t(40 + i % 80), 0, 0});
  piano::PianoRoll roll(40.0f, 9.0f, 520.0f);
  piano::RollInput input;
  input.notes = notes;
  input.id = "song_roll";
  input.total_ticks = notes.size() * 120 + 1920;
  input.bar_ticks = 1920;
  input.snap = 120;
  input.view = {1, 0};
  input.ppq = 480;
  Frames frames;
  const auto draw = [&] { benchmark::DoNotOptimize(piano::show(roll, input)); };
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  roll.selection = piano::ids(std::span<const Note>(notes).first(5'000));
  // The first note's row: key 48 lies 79 rows down, the view scrolled to the notes' mean key.
  const ImGuiWindow* area = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(w->Name).find("##area") != std::string_view::npos) area = w;
  const float left = area->Pos.x - area->Scroll.x + 44.0f, top = area->Pos.y - area->Scroll.y;
  const ImVec2 first(left + 2.0f, top + (127 - 48 + 0.5f) * 9.0f);
  if (dragging) {
    frames.frame(draw, first);
    frames.frame(draw, first, true);
    frames.frame(draw, ImVec2(first.x + 20.0f, first.y), true);
  }
  float dx = 0.0f;
  for (auto _ : state) {
    dx = dx > 60.0f ? 20.0f : dx + 7.0f;
    frames.frame(draw, ImVec2(first.x + dx, first.y), dragging);
  }
  if (dragging && !roll.drag) state.SkipWithError("no drag");
}
BENCHMARK(BM_RollOnSongTrack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

voices::VoiceList rows(std::size_t count) {
  std::vector<voices::VoiceEntry> entries;
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back({"Голос " + std::to_string(i) + " Piano", i % 3 ? "STRINGS" : "КЛАВИШНЫЕ", std::uint8_t(i / 128 % 128),
                       std::uint8_t(i / 16384), std::uint8_t(i % 128)});
  return voices::VoiceList(std::move(entries));
}

// The picker's popup open with a search; the pointer rests over its list.
void picker(benchmark::State& state, const voices::VoiceList& list, const std::string& search_text) {
  Frames frames;
  sty_format::edit::Voice voice{0, 0, 0};
  std::string search = search_text;
  const auto draw = [&] { widgets::voice_picker_w("voice", list, voice, search, "Голос", 240.0f, true); };
  const ImVec2 button(40.0f, 20.0f);
  frames.frame(draw, button);
  frames.frame(draw, button, true);
  frames.frame(draw, button);
  for (auto _ : state) frames.frame(draw, ImVec2(200.0f, 200.0f));
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 0) state.SkipWithError("the popup did not open");
  state.counters["rows"] = double(list.size());
}

void BM_PickerBuiltIn(benchmark::State& state) {
  static const voices::VoiceList list(voices::builtin());
  picker(state, list, state.range(0) ? "a" : "");
}
BENCHMARK(BM_PickerBuiltIn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PickerLargeList(benchmark::State& state) {
  static const voices::VoiceList list = rows(20'000);
  picker(state, list, state.range(0) ? "a" : "");
}
BENCHMARK(BM_PickerLargeList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StepPanel(benchmark::State& state) {
  stepui::StepConfig config;
  config.midi["step_tie"] = TriggerConfig{TriggerConfig::Type::Cc, 1, 64};
  stepui::StepSession session;
  for (std::uint64_t i = 0; i < 1'000; ++i)
    session.recorder.steps.push_back({{{i * 240, 192, 60, 100, 0, 0}, {i * 240, 192, 64, 100, 0, 0}}, i * 240, 240});
  const stepui::Meter meter = stepui::Meter::of(1920, 4, 4);
  Frames frames;
  const auto draw = [&] {
    benchmark::DoNotOptimize(stepui::step_controls_ui(config, &session, 1920, -1, true, [&](std::uint64_t tick) {
      return stepui::cursor_text(tick, meter);
    }));
  };
  frames.frame(draw);
  for (auto _ : state) frames.frame(draw, ImVec2(300.0f, 40.0f));
}
BENCHMARK(BM_StepPanel)->Unit(benchmark::kMillisecond);

void BM_QuantizePanel(benchmark::State& state) {
  quantize::Quantize settings;
  quantize::VelocityLevel level;
  Frames frames;
  const auto draw = [&] {
    widgets::quantize_settings(settings, "q_grid");
    ImGui::Button("Квантовать выделение");
    ImGui::SameLine();
    ImGui::Button("Квантовать всю дорожку");
    ImGui::Separator();
    benchmark::DoNotOptimize(widgets::vel_level_settings(level));
    ImGui::Button("Выровнять выделение");
    ImGui::SameLine();
    ImGui::Button("Выровнять всю партию");
  };
  frames.frame(draw);
  for (auto _ : state) frames.frame(draw, ImVec2(300.0f, 20.0f));
}
BENCHMARK(BM_QuantizePanel)->Unit(benchmark::kMillisecond);

}  // namespace

// The Song tab's cost per frame. The window draws a frame every 30 ms and shares it with everything else: a frame
// of the tab with the tracks table full and the recording and step panels open must stay within 2 ms of CPU, on a
// dense 16-track song and on a song of 268 million one-tick bars alike. A frame in which a volume knob is dragged
// also records the setup edit, recounts the song and builds the player's copy: within 16 ms; the recount alone
// within 5 ms.

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "look/tests/headless.h"
#include "song-editor/bar_strip.h"
#include "song-editor/document.h"
#include "song-editor/routes.h"
#include "song-editor/step_panel.h"
#include "song-editor/view/recording_view.h"
#include "song-editor/view/routes_view.h"
#include "song-editor/view/step_view.h"
#include "song-engine/song_data.h"
#include "song-format/tests/one_tick_bars.h"
#include "style-editor/style_editor.h"

namespace {

namespace song = style_editor::song;

// Freed songs stay with the allocator for the next ones instead of going back to the kernel, as in a long editing
// session; run with KELVANE_BENCH_PLAIN_MALLOC=1 to see the figures with page faults.
const bool kept_memory = [] {
  if (std::getenv("KELVANE_BENCH_PLAIN_MALLOC") != nullptr) return false;
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

// 16 tracks of eighth notes over 782 bars of 4/4 at 480 per quarter (100,096 notes), with an expression
// controller and a pitch bend on every beat, a volume, pan and voice before the first note, and a marker per bar.
song_format::Song dense_song() {
  constexpr std::uint64_t kBars = 782, kBar = 1920;
  song_format::Song song = song::empty_song(120.0, 4, 4);
  for (std::uint8_t track = 0; track < 16; ++track) {
    sty_format::edit::ChannelSetup setup;
    setup.voice = sty_format::edit::Voice{0, 0, std::uint8_t(track * 5)};
    setup.cc7 = 100;
    setup.cc10 = 64;
    song.set_setup(track, setup);
    std::vector<sty_format::edit::Note> notes;
    std::vector<song_format::ChannelMessage> events;
    for (std::uint64_t bar = 0; bar < kBars; ++bar) {
      for (std::uint64_t eighth = 0; eighth < 8; ++eighth)
        notes.push_back({bar * kBar + eighth * 240, 200, std::uint8_t(36 + (bar * 7 + eighth * 3 + track) % 60),
                         std::uint8_t(60 + eighth * 8), track});
      for (std::uint64_t beat = 0; beat < 4; ++beat) {
        const std::uint64_t tick = bar * kBar + beat * 480;
        events.push_back({tick, 0xB0, 11, std::uint8_t(64 + beat * 10)});
        events.push_back({tick + 120, 0xE0, 0, std::uint8_t(64 + beat)});
      }
    }
    song.set_notes(track, std::move(notes));
    song.add_channel_events(track, events);
  }
  song_format::chords::StyleMarks marks;
  for (std::uint64_t bar = 0; bar < kBars; ++bar) marks.sections.push_back({bar * kBar, bar % 8 < 4 ? "Main A" : "Main B"});
  song.set_style_marks(marks, song_format::chords::is_section_name);
  return song;
}

// A song of one-tick bars: 268 million bars for one gap, 17 billion for 64.
song_format::Song one_tick_bars(std::size_t gaps) {
  auto parsed = song_format::Song::parse(song_format::testing::one_tick_bars(gaps));
  if (!parsed.ok()) std::abort();
  return std::move(*parsed);
}
song_format::Song long_song() { return one_tick_bars(1); }
song_format::Song longer_song() { return one_tick_bars(64); }

// An editor over a settings file in a fresh folder with the song open, attached to players whose rings nobody
// drains but this bench.
struct Editor {
  std::filesystem::path folder;
  style_editor::StyleEditor editor;
  style_engine::PlayerRings style_rings;
  song_engine::SongRings song_rings;
  std::unique_ptr<song_engine::Band> band;

  explicit Editor(song_format::Song song)
      : folder(std::filesystem::temp_directory_path() / ("kelvane-song-editor-bench-" + std::to_string(::getpid()))),
        editor(make(folder)) {
    band = editor.attach(style_rings, song_rings);
    editor.song.install(std::move(song));
    drain();
  }
  ~Editor() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  void drain() {
    while (style_rings.control->pop()) {
    }
    while (song_rings.commands->pop()) {
    }
  }
  static style_editor::StyleEditor make(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return style_editor::StyleEditor::create(folder / "styles.json");
  }
};

// The frame of a knob drag: the volume of track 3 moves by one, the edit folds into the drag's undo step and is
// sent, the song is recounted, and the pump builds the player's copy of the song.
void BM_KnobDragFrame(benchmark::State& state) {
  Editor editor(dense_song());
  std::uint8_t volume = 100;
  for (auto _ : state) {
    volume = volume == 20 ? 100 : std::uint8_t(volume - 1);
    song::apply_route_requests(editor.editor, {{}, {song::controller_edit(2, 7, volume)}});
    benchmark::DoNotOptimize(song_engine::SongData::from_song(*editor.editor.song.song));
    editor.drain();
  }
}
BENCHMARK(BM_KnobDragFrame)->Unit(benchmark::kMillisecond);

// Its parts: the setup edit alone (the song copied, changed and compared, then recounted), and the player's copy.
void BM_SetupEdit(benchmark::State& state) {
  Editor editor(dense_song());
  std::uint8_t volume = 100;
  for (auto _ : state) {
    volume = volume == 20 ? 100 : std::uint8_t(volume - 1);
    song::apply_route_requests(editor.editor, {{}, {song::controller_edit(2, 7, volume)}});
    editor.drain();
  }
}
BENCHMARK(BM_SetupEdit)->Unit(benchmark::kMillisecond);

void BM_PlayerCopy(benchmark::State& state) {
  const song_format::Song song = dense_song();
  for (auto _ : state) benchmark::DoNotOptimize(song_engine::SongData::from_song(song));
}
BENCHMARK(BM_PlayerCopy)->Unit(benchmark::kMillisecond);

void BM_Recount(benchmark::State& state) {
  song::SongState document;
  document.song = dense_song();
  for (auto _ : state) benchmark::DoNotOptimize(document.recount());
}
BENCHMARK(BM_Recount)->Unit(benchmark::kMillisecond);

// One frame of the tab's panels without a window (the toolkit draws into memory, no GL) at 1440 × 1200 with the real
// fonts and theme: the recording panel, the step panel with a session, and the full tracks table.
void BM_PanelsFrame(benchmark::State& state, song_format::Song (*make)()) {
  Editor editor(make());
  song::step_toggle_click(editor.editor);
  editor.drain();
  const std::array<std::string, 16> titles{};
  look::testing::Headless toolkit(ImVec2(1440.0f, 1200.0f));
  for (auto _ : state) {
    toolkit.begin();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1440.0f, 1200.0f));
    ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    song::song_record_ui(editor.editor);
    song::song_step_ui(editor.editor);
    song::song_routes_ui(editor.editor, titles, true);
    ImGui::End();
    benchmark::DoNotOptimize(toolkit.end().TotalVtxCount);
    editor.drain();
  }
}
BENCHMARK_CAPTURE(BM_PanelsFrame, dense, dense_song)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PanelsFrame, 268M_one_tick_bars, long_song)->Unit(benchmark::kMillisecond);

// The 16 bar strips' pictures alone: they walk the tracks' runs of bars, so that a song of billions of bars costs
// no more than a short one. "rects" counts the rectangles painted.
void BM_BarStrips(benchmark::State& state, song_format::Song (*make)()) {
  song::SongState document;
  document.song = make();
  document.recount();
  const song::StripFrame frame = song::strip_frame(document, 0);
  std::size_t rects = 0;
  for (auto _ : state) {
    rects = 0;
    for (std::uint8_t track = 0; track < 16; ++track)
      rects += song::strip_paint(document, frame, track, 0.0f, float(track) * 24.0f).bars.size();
    benchmark::DoNotOptimize(rects);
  }
  state.counters["bars"] = double(frame.bars);
  state.counters["rects"] = double(rects);
}
BENCHMARK_CAPTURE(BM_BarStrips, dense, dense_song)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BarStrips, 268M_one_tick_bars, long_song)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BarStrips, 17G_one_tick_bars, longer_song)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

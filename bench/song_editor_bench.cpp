// The Song tab's cost per frame. The window draws a frame every 30 ms and shares it with everything else: a frame
// of the tab with the tracks table full and the recording and step panels open must stay within 2 ms of CPU, on a
// dense 16-track song and on a song of 268 million one-tick bars alike. A frame in which a volume knob is dragged
// also records the setup edit, recounts the song and builds the player's copy: within 16 ms; the recount alone
// within 5 ms. The five editing sections (chord track, piano roll, quantize and velocity, event list with notes
// shown, bar operations) drawn in the headless toolkit on the dense song with a 10,000-note track and 400 chord and
// 100 section marks: within 4 ms, each section reported; the same frame on the long song, whose frames allocate
// nothing above 1 MB (counters: the largest allocation and the bytes of one frame). The event list keeps its rows
// between frames; building them again, as the frame after an edit does, is reported apart. "Удалить такты" over 16 tracks:
// within 50 ms. "Вставить" of bars 1-8 of 16 tracks of sixteenth notes × 64, as one undo step: within 0.3 s and
// within 10 times its × 8 (each track is written once per paste, whatever the number of copies); the same of one
// bar of 7,000 notes. One chord changed on the dense song with the accompaniment rendered again from a fixture style.

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "look/tests/headless.h"
#include "song-editor/bar_ops.h"
#include "song-editor/bar_strip.h"
#include "song-editor/chord_track.h"
#include "song-editor/document.h"
#include "song-editor/event_list.h"
#include "song-editor/routes.h"
#include "song-editor/step_panel.h"
#include "song-editor/view/recording_view.h"
#include "song-editor/view/routes_view.h"
#include "song-editor/view/step_view.h"
#include "song-engine/song_data.h"
#include "song-editor/view/song_sections.h"
#include "song-format/tests/one_tick_bars.h"
#include "style-editor/style_editor.h"
#include "tests/support/allocation_probe.h"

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

  explicit Editor(song_format::Song song, std::optional<sty_format::Style> style = std::nullopt)
      : folder(std::filesystem::temp_directory_path() / ("kelvane-song-editor-bench-" + std::to_string(::getpid()))),
        editor(make(folder)) {
    if (style) editor.set_doc(style_editor::StyleDoc::opened(std::move(*style), folder / "style.prs"));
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
// sent, the song is recounted, and the pump builds the player's copy of the song (the changed track's part).
void BM_KnobDragFrame(benchmark::State& state) {
  Editor editor(dense_song());
  std::uint8_t volume = 100;
  for (auto _ : state) {
    volume = volume == 20 ? 100 : std::uint8_t(volume - 1);
    song::apply_route_requests(editor.editor, {{}, {song::controller_edit(2, 7, volume)}});
    benchmark::DoNotOptimize(editor.editor.song.player_copy());
    editor.drain();
  }
}
BENCHMARK(BM_KnobDragFrame)->Unit(benchmark::kMillisecond);

// Its parts: the setup edit alone (the song copied, changed and compared, then recounted), and the player's copy
// built whole, as a new or opened song has it.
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

// The dense song with 10,000 notes on track 1, 400 chord marks (two a bar) and 100 section marks.
song_format::Song marked_song() {
  song_format::Song song = dense_song();
  std::vector<sty_format::edit::Note> notes;
  for (std::uint64_t i = 0; i < 10'000; ++i) notes.push_back({i * 150, 140, std::uint8_t(40 + i % 48), 90, 0});
  song.set_notes(0, std::move(notes));
  song_format::chords::StyleMarks marks;
  for (std::uint64_t i = 0; i < 100; ++i) marks.sections.push_back({i * 2 * 1920, i % 2 ? "Main B" : "Main A"});
  for (std::uint64_t i = 0; i < 400; ++i)
    marks.chords.push_back({i * 960, {std::uint8_t(i % 12), std::uint8_t(i % 5), std::uint8_t(i % 12)}});
  song.set_style_marks(marks, song_format::chords::is_section_name);
  return song;
}

// The song of 268 million one-tick bars with a chord and a section mark.
song_format::Song marked_long_song() {
  song_format::Song song = long_song();
  song_format::chords::StyleMarks marks;
  marks.sections.push_back({0, "Main A"});
  marks.chords.push_back({0, {0, 0, 0}});
  song.set_style_marks(marks, song_format::chords::is_section_name);
  return song;
}

using Section = void (*)(style_editor::StyleEditor&);
constexpr Section kSections[] = {song::song_chords_ui, song::song_roll_ui, song::song_quantize_ui, song::song_events_ui,
                                 song::song_bars_ui};

// One headless frame of one section (-1: all five) in a window as wide as the tab.
void section_frames(benchmark::State& state, Editor& editor, int section) {
  look::testing::Headless toolkit(ImVec2(1440.0f, 800.0f));
  editor.editor.song.ev_show_notes = true;
  const auto frame = [&] {
    toolkit.begin();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 800));
    ImGui::Begin("song", nullptr, ImGuiWindowFlags_NoDecoration);
    if (section < 0)
      for (const Section body : kSections) body(editor.editor);
    else
      kSections[section](editor.editor);
    ImGui::End();
    benchmark::DoNotOptimize(toolkit.end().CmdListsCount);
  };
  frame();  // the atlas and the windows' first layout
  for (auto _ : state) frame();
  // What one more frame allocates.
  kelvane::testing::start_tracking_allocations();
  frame();
  state.counters["frame_bytes"] = double(kelvane::testing::allocated_since_start());
  state.counters["largest_allocation"] = double(kelvane::testing::stop_tracking_allocations());
  state.SetLabel(section < 0 ? "all five" : std::string(std::array{"chords", "roll", "quantize", "events", "bars"}[section]));
}

void BM_SongSectionsFrame(benchmark::State& state) {
  Editor editor(marked_song());
  section_frames(state, editor, int(state.range(0)));
}
BENCHMARK(BM_SongSectionsFrame)->DenseRange(-1, 4)->Unit(benchmark::kMicrosecond);

void BM_SongSectionsFrameLongSong(benchmark::State& state) {
  Editor editor(marked_long_song());
  section_frames(state, editor, -1);
}
BENCHMARK(BM_SongSectionsFrameLongSong)->Unit(benchmark::kMicrosecond);

// The event list's rows of the 10,000-note track with its controllers and bends, built afresh.
void BM_EventListRowsBuilt(benchmark::State& state) {
  song::SongState document;
  document.song = marked_song();
  document.ev_show_notes = true;
  for (auto _ : state) benchmark::DoNotOptimize(song::event_list_frame(document).rows.data());
}
BENCHMARK(BM_EventListRowsBuilt)->Unit(benchmark::kMicrosecond);

// "Удалить такты" 3-4 over the 16 tracks of the dense song with the song-wide events, as one undo step.
void BM_DeleteBars(benchmark::State& state) {
  Editor editor(marked_song());
  const song_format::Song original = *editor.editor.song.song;
  std::vector<std::string> messages;
  for (auto _ : state) {
    state.PauseTiming();
    editor.editor.song.install(original);
    editor.drain();
    editor.editor.song.bar_range = {3, 4};
    editor.editor.song.op_tracks = 0xFFFF;
    editor.editor.song.op_global = true;
    state.ResumeTiming();
    song::run_bar_op(editor.editor.song, song::BarOp::Delete, messages);
  }
}
BENCHMARK(BM_DeleteBars)->Unit(benchmark::kMillisecond);

// 16 tracks of sixteenth notes over 8 bars of 4/4 at 480 per quarter (2,048 notes).
song_format::Song sixteenths_song() {
  song_format::Song song = song::empty_song(120.0, 4, 4);
  for (std::uint8_t track = 0; track < 16; ++track) {
    std::vector<sty_format::edit::Note> notes;
    for (std::uint64_t i = 0; i < 8 * 16; ++i)
      notes.push_back({i * 120, 100, std::uint8_t(36 + (i * 5 + track * 3) % 60), std::uint8_t(50 + i % 70), track});
    song.set_notes(track, std::move(notes));
  }
  return song;
}

// 7,000 notes in bar 1 of track 1.
song_format::Song dense_bar_song() {
  song_format::Song song = song::empty_song(120.0, 4, 4);
  std::vector<sty_format::edit::Note> notes;
  for (std::uint64_t i = 0; i < 7000; ++i) notes.push_back({i * 1920 / 7000, 30, std::uint8_t(24 + i % 80), 90, 0});
  song.set_notes(0, std::move(notes));
  return song;
}

// The bars copied from the song's bars 1 to last of every track, pasted "заменить" right after them as many times as
// the argument says; the song is installed afresh before each paste.
void paste_bars(benchmark::State& state, song_format::Song made, std::uint64_t last) {
  Editor editor(std::move(made));
  auto& document = editor.editor.song;
  std::vector<std::string> messages;
  document.bar_range = {1, last};
  document.op_tracks = 0xFFFF;
  song::run_bar_op(document, song::BarOp::Copy, messages);
  const song_format::Song original = *document.song;
  for (auto _ : state) {
    state.PauseTiming();
    document.install(original);
    editor.drain();
    messages.clear();
    document.paste_bar = last + 1;
    document.paste_times = std::uint32_t(state.range(0));
    document.paste_mode = style_editor::songedit::PasteMode::Replace;
    state.ResumeTiming();
    song::run_bar_op(document, song::BarOp::Paste, messages);
  }
  std::size_t notes = 0;
  for (const auto count : document.note_counts) notes += count;
  state.counters["notes"] = double(notes);
}

void BM_PasteBars(benchmark::State& state) { paste_bars(state, sixteenths_song(), 8); }
BENCHMARK(BM_PasteBars)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_PasteDenseBar(benchmark::State& state) { paste_bars(state, dense_bar_song(), 1); }
BENCHMARK(BM_PasteDenseBar)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// A fixture style in 4/4 for the accompaniment.
std::optional<sty_format::Style> fixture_style() {
  std::ifstream in(std::string(KELVANE_FIXTURES) + "/styles/16beat.S556.prs", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto style = sty_format::Style::parse(bytes);
  if (bytes.empty() || !style) return std::nullopt;
  return std::move(style).value();
}

// One chord of the dense song's 400 changed with "пересчитывать сразу" on: the marks written back, the accompaniment
// (tracks 9-16) rendered again from the style, one undo step and its report.
void BM_OneChordEdit(benchmark::State& state) {
  auto style = fixture_style();
  if (!style) {
    state.SkipWithError("the fixture style did not open");
    return;
  }
  Editor editor(marked_song(), std::move(style));
  editor.editor.settings.song.chord_auto = true;
  constexpr std::uint64_t kTick = 200 * 960;
  std::uint8_t root = 0;
  for (auto _ : state) {
    root = std::uint8_t((root + 5) % 12);
    song::change_chord(editor.editor, kTick, {root, 0, root});
    state.PauseTiming();
    editor.editor.song.history.emplace();
    editor.editor.messages.clear();
    editor.drain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OneChordEdit)->Unit(benchmark::kMillisecond);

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

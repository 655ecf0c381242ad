// One frame of the main window without a window: the toolkit draws into memory (no GL) at 1440 × 800, on a session
// over the engine's real render with the test instrument in all 16 slots, an effect on four of them, four master effects,
// 64 keyboard layers over 14 open ports, eight stored scenes and 200 messages in the open log, and a factory style
// playing: the arranger side panel beside every tab but Styles, the Styles tab's play page on its own (or its edit
// mode's file and recording bars), with the part bindings panel at its end, and the Song tab with a real-world song
// of 1213 bars and 1360 markers playing, or a song of one-tick bars 268 million or 17 billion bars long, or a song of
// 10,000 or 100,000 markers over 10,000 tempo changes and 10,000 time signatures. CPU time per frame of each tab; the
// target is 2 ms, an eighth of a 60 Hz frame, whatever the number of markers. Beside it, what one frame of a Layers drag adds:
// the route table rebuilt and sent; the window's start with such a long song as the last one; and the Styles tab's
// edit page on a large generated style, alone and with a roll drag or a knob turn in the frame.
#include <algorithm>
#include <fstream>
#include <iterator>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "gui/app.h"
#include "gui/tests/headless_frame.h"
#include "host/log.h"
#include "host/tests/render_engine.h"
#include "project/config.h"
#include "song-editor/transport.h"
#include "song-format/tests/one_tick_bars.h"
#include "sty-format/chunk.h"
#include "sty-format/smf.h"
#include "style-editor/new_style.h"
#include "vst2host/arch.h"

namespace {

namespace fs = std::filesystem;
using namespace kelvane;

// The test plug-ins of this system (".so" or ".dll").
const std::string kSynth = std::string(KELVANE_BUILD_DIR "/tests/plugins/test-synth") + vst2host::plugin::kPluginExtension;
const std::string kGain = std::string(KELVANE_BUILD_DIR "/tests/plugins/test-gain") + vst2host::plugin::kPluginExtension;

config::Config busy_project() {
  config::Config project;
  project.audio.input = false;
  for (int i = 0; i < 16; ++i) {
    config::SlotConfig slot;
    slot.instrument = kSynth;
    slot.midi_channels = {static_cast<std::uint8_t>(i + 1)};
    if (i < 4) slot.effects = {{kGain, false}};
    project.slots.push_back(slot);
  }
  project.master.effects = {{kGain, false}, {kGain, false}, {kGain, true}, {kGain, false}};
  for (int i = 0; i < 64; ++i) {
    config::LayerConfig layer;
    layer.device = i % 2 ? "port " + std::to_string(i % 14) : "";
    layer.channel = static_cast<std::uint8_t>(i % 16 + 1);
    layer.slot = static_cast<std::uint8_t>(i % 16 + 1);
    layer.key_lo = static_cast<std::uint8_t>(i);
    layer.key_hi = static_cast<std::uint8_t>(i + 40);
    project.layers.push_back(layer);
  }
  for (int i = 0; i < 8; ++i) {
    config::SceneConfig scene;
    scene.name = "Сцена " + std::to_string(i + 1);
    scene.layers = project.layers;
    scene.mixer.resize(16);
    project.scenes.push_back(scene);
  }
  return project;
}

// The busy project's session with 14 open MIDI ports, for one benchmark. No audio thread takes commands while the
// session opens, so the project sends fewer than the command ring holds.
struct BusySession {
  fs::path dir = fs::temp_directory_path() / "kelvane-gui-frame-bench";
  run::testing::RenderStarter render;
  std::unique_ptr<run::gui::App> app;

  explicit BusySession(benchmark::State& state, std::uint8_t tab) {
    fs::create_directories(dir);
    const fs::path path = dir / "kelvane.config.json";
    if (!config::save(path, busy_project()).ok()) {
      state.SkipWithError("project not written");
      return;
    }
    app = run::gui::App::create(path, tab, render.starter(), {});
    if (!app->session || app->session->host->slots[15].instrument == std::nullopt ||
        app->session->host->master.size() != 4) {
      state.SkipWithError("the test plug-ins did not load everywhere");
      app.reset();
      return;
    }
    auto& ports = app->session->host->input_ports;
    ports.clear();
    for (std::uint8_t i = 0; i < 14; ++i) ports.push_back({i, "port " + std::to_string(i)});
    (void)app->session->host->send_routes();
  }
  ~BusySession() {
    if (app) (void)app->on_exit();
    app.reset();
    fs::remove_all(dir);
  }
};

// A song of one-tick bars written into the folder: 268 million bars for one gap, 17 billion for 64.
fs::path long_song(const fs::path& dir, std::size_t gaps) {
  const fs::path path = dir / "long.mid";
  const auto bytes = song_format::testing::one_tick_bars(gaps);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// A format 1 song at 480 per quarter: a tempo change and a time signature (4/4 and 3/4 in turn) at each of its 10,000
// bars, `markers` markers spread evenly over them, and a note in every bar of track 1.
fs::path marked_song(const fs::path& dir, std::size_t markers) {
  namespace smf = sty_format::smf;
  constexpr std::size_t kBars = 10000;
  smf::Track global, notes;
  std::vector<std::uint64_t> starts;
  std::uint64_t tick = 0;
  for (std::size_t bar = 0; bar < kBars; ++bar) {
    const std::uint8_t beats = bar % 2 == 0 ? 4 : 3;
    const std::uint32_t micros = 400000 + std::uint32_t(bar % 100) * 1000;
    global.events.push_back({tick, smf::Meta{0x58, {beats, 2, 24, 8}}});
    global.events.push_back({tick, smf::Meta{0x51, {std::uint8_t(micros >> 16), std::uint8_t(micros >> 8), std::uint8_t(micros)}}});
    notes.events.push_back({tick, smf::Channel{0x90, 60, 90}});
    notes.events.push_back({tick + 240, smf::Channel{0x80, 60, 0}});
    starts.push_back(tick);
    tick += beats * 480u;
  }
  const std::uint64_t end = tick;
  std::vector<smf::TrackEvent> marks;
  for (std::size_t i = 0; i < markers; ++i) {
    const std::string text = "Метка " + std::to_string(i + 1);
    marks.push_back({end * i / markers, smf::Meta{smf::kMarker, std::vector<std::uint8_t>(text.begin(), text.end())}});
  }
  std::vector<smf::TrackEvent> merged;
  std::merge(global.events.begin(), global.events.end(), marks.begin(), marks.end(), std::back_inserter(merged),
             [](const smf::TrackEvent& a, const smf::TrackEvent& b) { return a.tick < b.tick; });
  global.events = std::move(merged);
  global.end_of_track = smf::TrackEvent{end, smf::Meta{smf::kEndOfTrack, {}}};
  notes.end_of_track = smf::TrackEvent{end, smf::Meta{smf::kEndOfTrack, {}}};
  std::vector<std::uint8_t> file;
  sty_format::chunk::write_chunk(file, sty_format::chunk::kMThd, std::vector<std::uint8_t>{0, 1, 0, 2, 0x01, 0xE0});
  sty_format::chunk::write_chunk(file, sty_format::chunk::kMTrk, smf::write_track(global));
  sty_format::chunk::write_chunk(file, sty_format::chunk::kMTrk, smf::write_track(notes));
  const fs::path path = dir / "marked.mid";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return path;
}

void BM_GuiFrame(benchmark::State& state) {
  BusySession busy(state, static_cast<std::uint8_t>(state.range(0)));
  if (!busy.app) return;
  for (int i = 0; i < 200; ++i) run::say("Сообщение для журнала номер " + std::to_string(i));
  busy.app->log_open = true;
  auto& editor = busy.app->editor;
  editor.open(KELVANE_FIXTURES "/styles/LingusFunk.S066.sty");
  if (!editor.doc) {
    state.SkipWithError("the fixture style did not open");
    return;
  }
  editor.send_action(style_engine::learn::Action::StartStop());
  // The second argument 1: the editor mode, whose Styles tab shows the file and recording bars.
  if (state.range(1) == 1) editor.mode = style_editor::Mode::Editor;
  if (state.range(0) == 7) {
    // The second argument 1 or 64: a song of that many gaps of one-tick bars; 10,000 or more: a song of that many
    // markers.
    const fs::path song = state.range(1) >= 10000 ? marked_song(busy.dir, std::size_t(state.range(1)))
                          : state.range(1) > 0    ? long_song(busy.dir, std::size_t(state.range(1)))
                                                  : fs::path(KELVANE_FIXTURES "/midi/WalkingBassMidiDB.mid");
    if (!editor.open_song(song)) {
      state.SkipWithError("the fixture song did not open");
      return;
    }
    style_editor::song::play_or_stop(editor.song);
  }
  look::testing::Headless toolkit;
  for (auto _ : state) {
    busy.render.engine->block();
    run::gui::testing::HeadlessFrame frame(toolkit, run::gui::Clock::now());
    busy.app->update(frame);
    benchmark::DoNotOptimize(toolkit.end().TotalVtxCount);
  }
}
// Channels, Slots, Mixer, Layers, Scenes, Audio and MIDI, Styles, Song; then Styles in editor mode, and the Song tab
// with the long songs and the marked ones.
BENCHMARK(BM_GuiFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0}})
    ->Args({6, 1})
    ->Args({7, 1})
    ->Args({7, 64})
    ->Args({7, 10000})
    ->Args({7, 100000})
    ->Unit(benchmark::kMicrosecond);

// The window's start on a project without plug-ins, on the Song tab: without a last song, then with a song of 268
// million or 17 billion one-tick bars named as the last one in "styles.json".
void BM_AppStart(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "kelvane-app-start-bench";
  fs::create_directories(dir);
  config::Config project;
  project.audio.input = false;
  const fs::path path = dir / "kelvane.config.json";
  if (!config::save(path, project).ok()) {
    state.SkipWithError("project not written");
    return;
  }
  if (state.range(0) > 0) {
    const fs::path song = long_song(dir, std::size_t(state.range(0)));
    std::ofstream(dir / "styles.json") << "{\"song\": {\"last_file\": \"" << song.string() << "\"}}";
  }
  run::testing::RenderStarter render;
  for (auto _ : state) {
    auto app = run::gui::App::create(path, 7, render.starter(), {});
    if (state.range(0) > 0 && !app->editor.song.song) {
      state.SkipWithError("the long song did not open");
      break;
    }
    state.PauseTiming();
    (void)app->on_exit();
    app.reset();
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_AppStart)->Arg(0)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

// A Layers drag frame's own work: the route table of 64 layers over 14 ports built and sent, the engine taking it
// and the old table coming back for release.
void BM_LayersDragRoutes(benchmark::State& state) {
  BusySession busy(state, 3);
  if (!busy.app) return;
  run::Host& host = *busy.app->session->host;
  for (auto _ : state) {
    if (!host.send_routes().ok()) {
      state.SkipWithError("the route table was refused");
      break;
    }
    state.PauseTiming();
    busy.render.engine->block();
    host.collect_garbage();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LayersDragRoutes)->Unit(benchmark::kMicrosecond);

// The Styles tab's edit page on its own, drawn without a window over the busy session's editor with its style
// player playing: a generated style whose 8-bar "Main A" holds 2,000 notes in each part, Bass selected, all four
// panels open and a MIDI file loaded for import. The first argument adds a frame's edit before the page draws:
// 0 none, 1 a roll drag (the part's notes moved by `set_track`), 2 a mixer knob turned. Each frame ends as the tab's
// does, with the edits passed to the player.
void BM_EditPageFrame(benchmark::State& state) {
  BusySession busy(state, 6);
  if (!busy.app) return;
  auto& editor = busy.app->editor;
  style_editor::NewStyleForm form;
  for (auto& row : form.sections) {
    row.enabled = row.name == "Main A" || row.name == "Main B" || row.name == "Fill In AA";
    if (row.name == "Main A") row.bars = 8;
  }
  sty_format::Style style = style_editor::build_new_style(form);
  const std::size_t main_a = 2;
  for (std::uint8_t channel = 8; channel < 16; ++channel) {
    std::vector<sty_format::edit::Note> notes;
    for (std::uint64_t i = 0; i < 2000; ++i)
      notes.push_back({i * 30, 24, std::uint8_t(36 + i % 48), std::uint8_t(40 + i % 80), channel, 0});
    if (!style.set_notes(main_a, channel, std::move(notes)).ok()) {
      state.SkipWithError("the notes were refused");
      return;
    }
  }
  editor.set_doc(style_editor::StyleDoc::created(std::move(style)));
  editor.mode = style_editor::Mode::Editor;
  editor.section = main_a;
  editor.part = 2;
  editor.load_midi(KELVANE_FIXTURES "/midi/WalkingBassMidiDB.mid");
  if (!editor.midi_import) {
    state.SkipWithError("the fixture song did not load");
    return;
  }
  editor.send_action(style_engine::learn::Action::StartStop());
  const auto notes = editor.doc->style.notes(main_a, 10);
  std::uint64_t frame_number = 0;
  look::testing::Headless toolkit;
  for (auto _ : state) {
    busy.render.engine->block();
    editor.collect_page_replies();
    toolkit.begin();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1440, 800));
    ImGui::Begin("##edit_page", nullptr, ImGuiWindowFlags_NoDecoration);
    for (const char* header : {"Квантизация", "Голоса каналов 9–16 (SInt, начало секции, VSTi)",
                               "CASM канала в секции", "Импорт тактов из MIDI-файла"})
      ImGui::GetStateStorage()->SetInt(ImGui::GetID(header), 1);
    ++frame_number;
    if (state.range(0) == 1) {
      auto moved = notes;
      for (auto& note : moved) note.tick += frame_number % 2 * 10;
      editor.set_track("переместить ноты", std::move(moved));
    } else if (state.range(0) == 2) {
      editor.turn_knob(7, std::uint8_t(60 + frame_number % 40));
    }
    editor.editor_ui();
    editor.sync_player();
    ImGui::End();
    benchmark::DoNotOptimize(toolkit.end().TotalVtxCount);
  }
}
BENCHMARK(BM_EditPageFrame)->DenseRange(0, 2, 1)->Unit(benchmark::kMicrosecond);

}  // namespace

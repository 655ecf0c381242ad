// The style player's cost per audio block against the block's real-time budget: a busy section (16beat's
// "Intro C", all eight parts) at 400 BPM with a chord change every beat, alone into a counting sink and through
// the engine's offline render; and the worst block, a section switch at a bar line together with a chord change
// that re-sounds every sounding note. Targets: under 1% of the budget at 64 frames on average, under 5% worst.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/command.h"
#include "engine/offline.h"
#include "style-engine/player.h"
#include "tests/support/fake_processor.h"

namespace {

using namespace style_engine;

constexpr double RATE = 48000.0;
constexpr double TEMPO = 400.0;

const StyleData& busy_style() {
  static const StyleData data = [] {
    std::ifstream in(std::string(KELVANE_FIXTURES) + "/styles/16beat.S556.prs", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto style = sty_format::Style::parse(bytes);
    if (!style) throw std::runtime_error("16beat.S556.prs does not read");
    VoiceRouting routing;
    routing.modes.fill(VoiceRouting::STYLE);
    return StyleData::from_style_with(*style, routing);
  }();
  return data;
}

std::size_t intro_c() { return *busy_style().sections.intro[2]; }

// Chords whose tones differ from one to the next, so that every transformed note moves.
const chord::Chord CHORDS[] = {{0, 0, 0}, {6, 19, 6}, {1, 8, 1}, {7, 2, 7}, {3, 10, 3}, {9, 0, 9}};

// Parts 0-7 on strips 0-7; Intro C loops (a recording player repeats its pattern), at 400 BPM.
void set_up(StyleControl& control) {
  for (u8 p = 0; p < 8; ++p) control.send(to_player::PartOutput{u8(8 + p), 1, p, u8(8 + p)});
  control.send(to_player::SetData{std::make_unique<StyleData>(busy_style())});
  control.send(to_player::SelectSection{intro_c()});
  control.send(to_player::Tempo{TEMPO});
  control.send(to_player::Record{to_player::Record::KEEP, 8});
  control.send(to_player::Start{});
}

double budget_ns(std::size_t frames) { return double(frames) * 1e9 / RATE; }

// Chord changes once a beat.
struct Beats {
  double frames_per_beat = 60.0 * RATE / TEMPO;
  double next = 0;
  std::size_t index = 0;
  std::size_t frame = 0;
  void advance(Player& player, std::size_t frames) {
    if (double(frame) >= next) {
      player.set_chord(CHORDS[index++ % std::size(CHORDS)]);
      next += frames_per_beat;
    }
    frame += frames;
  }
};

using Clock = std::chrono::steady_clock;

// The mean time of one block and its share of the block's real-time budget, in percent.
void report(benchmark::State& state, std::size_t frames, Clock::duration timed) {
  const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(timed).count()) /
                    double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ns_per_block"] = ns;
  state.counters["budget_%"] = ns / budget_ns(frames) * 100.0;
}

void player_alone(benchmark::State& state) {
  const auto frames = std::size_t(state.range(0));
  auto [control, player] = style_engine::player();
  set_up(control);
  std::size_t events = 0;
  auto sink = [&](std::size_t, engine::event::BlockEvent) { ++events; };
  Beats beats;
  const auto start = Clock::now();
  for (auto _ : state) {
    beats.advance(player, frames);
    player.render_inner(frames, RATE, sink);
  }
  report(state, frames, Clock::now() - start);
  benchmark::DoNotOptimize(events);
  state.counters["events_per_block"] = double(events) / double(state.iterations());
  control.collect_garbage();
}
BENCHMARK(player_alone)->Arg(64)->Arg(256);

// The player as the engine's note source, strips 0-7 holding instruments that take its events.
class Source final : public engine::note_source::NoteSource {
 public:
  explicit Source(Player player) : player(std::move(player)) {}
  void render(std::size_t frames, double rate, engine::event::EventSink sink) override {
    beats.advance(player, frames);
    player.render_inner(frames, rate, sink);
  }
  bool midi_in(std::uint8_t, std::uint32_t) override { return false; }
  bool midi_in_at(std::uint8_t, std::uint32_t&, std::uint32_t) override { return false; }
  Player player;
  Beats beats;
};

void through_engine(benchmark::State& state) {
  const auto frames = std::size_t(state.range(0));
  engine::offline::OfflineRender render({.sample_rate = RATE, .buffer_frames = frames});
  auto [control, player] = style_engine::player();
  set_up(control);
  render.send(engine::audio::SetNoteSource{std::make_unique<Source>(std::move(player))});
  for (std::size_t strip = 0; strip < 8; ++strip)
    render.send(engine::audio::SetInstrument{strip, std::make_unique<kelvane::testing::FakeProcessor>(int(strip), 1, 0)});
  render.render_block();
  const auto start = Clock::now();
  for (auto _ : state) render.render_block();
  report(state, frames, Clock::now() - start);
}
BENCHMARK(through_engine)->Arg(64)->Arg(256);

// The worst block: Intro C well into a bar with its notes sounding, Main A pending, and a chord change that moves
// every transformed note, in the block that reaches the bar line.
void worst_block(benchmark::State& state) {
  const auto frames = std::size_t(state.range(0));
  const StyleData& data = busy_style();
  const double frames_per_bar = double(data.bar_ticks) * 60.0 * RATE / (double(data.ppq) * TEMPO);
  const std::size_t before_line = std::size_t(frames_per_bar) / frames * frames;  // the block holding bar 1's line
  auto ignore = [](std::size_t, engine::event::BlockEvent) {};
  std::size_t events = 0;
  auto count = [&](std::size_t, engine::event::BlockEvent) { ++events; };
  Clock::duration timed{};
  for (auto _ : state) {
    state.PauseTiming();
    auto [control, player] = style_engine::player();
    for (u8 p = 0; p < 8; ++p) control.send(to_player::PartOutput{u8(8 + p), 1, p, u8(8 + p)});
    control.send(to_player::SetData{std::make_unique<StyleData>(data)});
    control.send(to_player::SelectSection{intro_c()});
    control.send(to_player::Tempo{TEMPO});
    control.send(to_player::Start{});
    player.set_chord(CHORDS[0]);
    for (std::size_t f = 0; f < before_line; f += frames) player.render_inner(frames, RATE, ignore);
    control.send(to_player::SelectSection{*data.sections.main[0]});
    player.set_chord(CHORDS[1]);
    state.ResumeTiming();
    const auto start = Clock::now();
    player.render_inner(frames, RATE, count);
    timed += Clock::now() - start;
    state.PauseTiming();
    control.collect_garbage();
    state.ResumeTiming();
  }
  state.counters["events_per_block"] = double(events) / double(state.iterations());
  report(state, frames, timed);
}
BENCHMARK(worst_block)->Arg(64)->Arg(256);

}  // namespace

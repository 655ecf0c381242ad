// The band's cost per audio block against the block's real-time budget: a dense 16-track song (sixteenth notes,
// controllers, pressure and pitch bend on every track) alone, with a factory style playing along, and looping
// over one beat; and the offline re-rendering of 100 bars at PPQ 480 (GUI thread, target under 50 ms).

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "song-engine/arrange.h"
#include "song-engine/band.h"

namespace {

using namespace song_engine;
using sty_format::edit::Note;

// Builds its inputs once, a generated song and a style read from the fixtures folder, and hands
// copies to a freshly made band for every run. Each run queues its setup through the two control
// handles before the clock starts, then renders blocks back to back into a sink that only counts
// events. The re-rendering benchmark shares the style but bypasses the band and calls the arranger
// directly.
constexpr double RATE = 48000.0;
constexpr u64 BARS = 64;

// Each track gets 64 * 1920 / 120 = 1024 steps of one note and three channel messages, so the song
// holds 16384 notes and 49152 messages.
song_format::Song dense_song() {
  song_format::Song song;
  for (u8 track = 0; track < 16; ++track) {
    std::vector<Note> notes;
    std::vector<song_format::ChannelMessage> events;
    for (u64 t = 0; t < BARS * 1920; t += 120) {
      // Starts are staggered by one tick per track, and a length of 100 ends each note before the
      // next step at 120. Keys stay within 36 to 83.
      notes.push_back(Note{t + track, 100, u8(36 + (t / 120 + track) % 48), 100, track, 0});
      events.push_back({t + 30, 0xB0, u8(1 + t / 120 % 3), u8(t % 128)});
      events.push_back({t + 60, 0xE0, 0, u8(t / 120 % 128)});
      events.push_back({t + 90, 0xD0, u8(t % 100), 0});
    }
    song.set_notes(track, notes);
    song.add_channel_events(track, events);
  }
  return song;
}

const SongData& song_data() {
  static const SongData data = SongData::from_song(dense_song());
  return data;
}

const style_engine::StyleData& style_data() {
  // Built on the first call; a file that does not parse throws here, before any timing.
  static const style_engine::StyleData data = [] {
    std::ifstream in(std::string(KELVANE_FIXTURES) + "/styles/16beat.S556.prs", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto style = sty_format::Style::parse(bytes);
    if (!style) throw std::runtime_error("16beat.S556.prs does not read");
    style_engine::VoiceRouting routing;
    routing.modes.fill(style_engine::VoiceRouting::STYLE);
    return style_engine::StyleData::from_style_with(*style, routing);
  }();
  return data;
}

enum Variant { SONG, WITH_STYLE, ONE_BEAT_LOOP };

using Clock = std::chrono::steady_clock;

void band_block(benchmark::State& state, Variant variant) {
  const auto frames = std::size_t(state.range(0));
  auto [style_control, style_player] = style_engine::player();
  auto [control, made] = band(std::move(style_player));
  if (variant == WITH_STYLE) {
    style_control.send(style_engine::to_player::SetData{std::make_unique<style_engine::StyleData>(style_data())});
    style_engine::Player& style = made->style();
    style.set_chord({0, 0, 0});
  }
  control.send(to_player::StyleWithSong{variant == WITH_STYLE});
  control.send(to_player::Load{std::make_unique<SongData>(song_data())});
  // Every variant loops, so playback has material however many blocks are run: one beat is ticks 0
  // to 480, otherwise 0 to 63 * 1920 = 120960.
  control.send(to_player::SetLoop{1, 0, variant == ONE_BEAT_LOOP ? 480 : (BARS - 1) * 1920});
  control.send(to_player::Play{});
  std::size_t events = 0;
  auto sink = [&](std::size_t, engine::event::BlockEvent) { ++events; };
  const auto start = Clock::now();
  for (auto _ : state) made->render(frames, RATE, sink);
  const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) /
                    double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["ns_per_block"] = ns;
  // At 64 frames the budget is 64 * 1e9 / 48000, about 1333333 ns, so a block of 13333 ns shows as
  // 1 %.
  state.counters["budget_%"] = ns / (double(frames) * 1e9 / RATE) * 100.0;
  state.counters["events_per_block"] = double(events) / double(state.iterations());
  control.drain();
  style_control.collect_garbage();
}

BENCHMARK_CAPTURE(band_block, song, SONG)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(band_block, song_and_style, WITH_STYLE)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(band_block, one_beat_loop, ONE_BEAT_LOOP)->Arg(64)->Arg(256)->Arg(1024);

// 100 bars of Main A with a chord per bar, rendered at PPQ 480.
void rerender(benchmark::State& state) {
  song_format::chords::StyleMarks marks;
  marks.sections.emplace_back(0, "Main A");
  const song_format::chords::ChordMark round[] = {{0, 0, 0}, {5, 0, 5}, {7, 12, 7}, {9, 1, 9}};
  // The four chords repeat: bar 5 starts at tick 9600 and takes round[1].
  for (u64 bar = 0; bar < 100; ++bar) marks.chords.emplace_back(bar * 1920, round[bar % 4]);
  // Fetched before the loop so that parsing the fixture is not timed.
  const auto& style = style_data();
  std::size_t notes = 0;
  for (auto _ : state) {
    const auto out = arrange::render(style, marks, 100 * 1920, 480);
    for (const auto& part : out.parts) notes += part.notes.size();
  }
  state.counters["notes"] = double(notes) / double(state.iterations());
}
BENCHMARK(rerender)->Unit(benchmark::kMillisecond);

}  // namespace

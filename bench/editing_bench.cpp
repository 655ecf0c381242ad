// The undo history's cost per edit: copy the whole document, change it, compare it with the copy. A drag edits
// once per 30 ms frame, so an edit must stay well under that: the target is 10 ms for a song of 100,000 notes.
// Also the live preview of a recording take, made every frame; and the song's recount after every edit, on the
// densest fixture song, on 100,000 notes, and on songs of 268 million and 17 billion one-tick bars.

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include <benchmark/benchmark.h>

#include "editing/doc.h"
#include "editing/history.h"
#include "editing/song_state.h"
#include "song-format/song.h"
#include "song-format/tests/one_tick_bars.h"
#include "sty-format/style.h"

namespace {

using style_editor::history::History;

// Freed snapshots stay with the allocator for the next ones instead of going back to the kernel, as in a
// long editing session; run with KELVANE_BENCH_PLAIN_MALLOC=1 to see the figures with page faults.
const bool kept_memory = [] {
  if (std::getenv("KELVANE_BENCH_PLAIN_MALLOC") != nullptr) return false;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

// The largest fixture style.
sty_format::Style largest_style() {
  std::ifstream in(std::string(KELVANE_FIXTURES) + "/styles/LingusFunk.S066.sty", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto style = sty_format::Style::parse(bytes);
  return style.ok() ? std::move(style).value() : sty_format::Style{};
}

// 16 tracks of 6,250 notes each: 100,000 notes.
song_format::Song big_song() {
  std::mt19937 rng(22);
  song_format::Song song;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    std::vector<sty_format::edit::Note> notes;
    for (std::uint64_t i = 0; i < 6250; ++i)
      notes.push_back({i * 120, 100, std::uint8_t(36 + rng() % 60), std::uint8_t(1 + rng() % 127), channel, 64});
    song.set_notes(channel, std::move(notes));
  }
  return song;
}

// Flips the velocity of the first note-on in a list: the smallest change, so the figure is the copy and the
// comparison.
sty_format::smf::TrackEvent& event_of(sty_format::smf::TrackEvent& event) { return event; }
sty_format::smf::TrackEvent& event_of(song_format::SongEvent& event) { return event.event; }

template <typename Events>
void flip_first_note(Events& events) {
  for (auto& e : events) {
    auto* c = std::get_if<sty_format::smf::Channel>(&event_of(e).kind);
    if (c == nullptr || (c->status & 0xF0) != 0x90 || c->data2 == 0) continue;
    c->data2 = c->data2 == 100 ? 101 : 100;
    return;
  }
}

void touch(sty_format::Style& style, std::size_t i) { flip_first_note(style.sections[2 + i % 15].events); }
void touch(song_format::Song& song, std::size_t i) { flip_first_note(song.tracks[i % 16].events); }

// One new undo step per edit, with the history already full: each edit also frees the oldest snapshot, as in
// a long editing session.
template <typename T>
void edit(benchmark::State& state, T doc) {
  History<T> history;
  std::size_t i = 0;
  while (history.undo_steps().size() < History<T>::kMaxSteps) history.edit(doc, "drag", [&](T& d) { touch(d, i++); });
  for (auto _ : state) {
    history.edit(doc, "drag", [&](T& d) { touch(d, i++); });
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

// A run of changes folded into one step: the copy is made and dropped again each time.
template <typename T>
void edit_merge(benchmark::State& state, T doc) {
  History<T> history;
  std::size_t i = 0;
  for (auto _ : state) {
    history.edit_merge(doc, "drag", "knob", [&](T& d) { touch(d, i++); });
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

// A note dragged in the roll: the track's notes written back with one note moved.
void song_note_drag(benchmark::State& state) {
  auto song = big_song();
  History<song_format::Song> history;
  auto notes = song.tracks[5].notes(song.end_tick());
  std::size_t i = 0;
  const auto drag = [&] {
    notes[3000].tick = 3000 * 120 + (i++ % 2) * 10;
    history.edit(song, "переместить ноты", [&](song_format::Song& s) { s.set_notes(5, notes); });
  };
  while (history.undo_steps().size() < History<song_format::Song>::kMaxSteps) drag();
  for (auto _ : state) {
    drag();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

// The live preview of a running pattern recording turns every event captured so far into notes each frame:
// here a long take, 16 passes of a 4-bar loop at PPQ 1920 with 32 notes per bar.
void take_preview(benchmark::State& state) {
  constexpr std::uint64_t loop = 4 * 4 * 1920;
  std::mt19937 rng(108);
  std::vector<style_editor::doc::CapturedEvent> events;
  for (std::uint32_t pass = 0; pass < 16; ++pass)
    for (std::uint64_t tick = 0; tick < loop; tick += 240) {
      const auto key = std::uint8_t(36 + rng() % 48);
      events.push_back({tick, pass, key, std::uint8_t(1 + rng() % 127)});
      events.push_back({tick + 200, pass, key, 0});
    }
  for (auto _ : state) {
    benchmark::DoNotOptimize(style_editor::doc::take_notes(events, loop, 10));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * events.size()));
}

song_format::Song parsed(const std::vector<std::uint8_t>& bytes) {
  auto song = song_format::Song::parse(bytes);
  return song.ok() ? std::move(song).value() : song_format::Song{};
}

song_format::Song fixture_song(const char* name) {
  std::ifstream in(std::string(KELVANE_FIXTURES) + "/midi/" + name, std::ios::binary);
  return parsed({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// The tables of one recount, with the bars of the song and the bar runs of all its tracks.
void recount(benchmark::State& state, song_format::Song song) {
  style_editor::song::SongState doc;
  doc.song = std::move(song);
  std::uint64_t bars = 0;
  for (auto _ : state) {
    bars = doc.recount();
    benchmark::DoNotOptimize(bars);
  }
  std::size_t runs = 0;
  for (std::uint8_t t = 0; t < 16; ++t) runs += doc.bar_tracks.runs(t).size();
  state.counters["bars"] = double(bars);
  state.counters["runs"] = double(runs);
}

const int registered = [] {
  benchmark::RegisterBenchmark("take_notes/16-passes-2048-notes", take_preview)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("History::edit/LingusFunk.S066.sty", edit<sty_format::Style>, largest_style())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("History::edit_merge/LingusFunk.S066.sty", edit_merge<sty_format::Style>,
                               largest_style())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("History::edit/song-16x6250-notes", edit<song_format::Song>, big_song())
      ->Unit(benchmark::kMillisecond)
      ->MinWarmUpTime(1);
  benchmark::RegisterBenchmark("History::edit_merge/song-16x6250-notes", edit_merge<song_format::Song>, big_song())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("History::edit/song-16x6250-notes/note-drag", song_note_drag)
      ->Unit(benchmark::kMillisecond)
      ->MinWarmUpTime(1);
  benchmark::RegisterBenchmark("SongState::recount/WalkingBassMidiDB.mid", recount,
                               fixture_song("WalkingBassMidiDB.mid"))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SongState::recount/song-16x6250-notes", recount, big_song())
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SongState::recount/268M-one-tick-bars", recount,
                               parsed(song_format::testing::one_tick_bars(1)))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SongState::recount/17G-one-tick-bars", recount,
                               parsed(song_format::testing::one_tick_bars(64)))
      ->Unit(benchmark::kMicrosecond);
  return 0;
}();

}  // namespace

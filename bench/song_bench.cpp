// Song files: parse, write, parse + write in bytes per second of the file; conversion; a note edit per frame; deleting
// a bar over many MTrks.

#include <malloc.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "song-format/song.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The allocator keeps what a song freed for the next iteration instead of handing it back to the kernel:
// on a loaded virtual machine a page fault costs tens of microseconds, and the figures would measure
// those rather than the reader and writer. Run with KELVANE_BENCH_PLAIN_MALLOC=1 to see them.
const bool kept_memory = [] {
  if (std::getenv("KELVANE_BENCH_PLAIN_MALLOC") != nullptr) return false;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest it takes
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

Bytes load(const std::string& name) {
  std::ifstream in(std::string(KELVANE_FIXTURES) + "/midi/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_vlq(Bytes& out, std::uint32_t value) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = std::uint8_t(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 1) out.push_back(std::uint8_t(groups[n] | 0x80));
  out.push_back(groups[0]);
}

void put_chunk(Bytes& out, const char* tag, const Bytes& data) {
  out.insert(out.end(), tag, tag + 4);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(data.size() >> shift));
  out.insert(out.end(), data.begin(), data.end());
}

// A format 1 song of 16 channel MTrks, dense with notes, controllers and pitch bend, with running status
// as recorded files have it: about 3 MB.
Bytes generated_song() {
  std::mt19937 rng(16);
  Bytes file;
  put_chunk(file, "MThd", {0, 1, 0, 17, 0x01, 0xE0});
  put_chunk(file, "MTrk", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00});
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    Bytes body = {0x00, 0xFF, 0x03, 0x05, 'T', 'r', 'a', 'c', 'k'};
    int last = -1;
    const auto event = [&](std::uint32_t delta, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
      put_vlq(body, delta);
      if (status != last) body.push_back(status);
      last = status;
      body.push_back(data1);
      body.push_back(data2);
    };
    for (int beat = 0; beat < 4000; ++beat) {
      const std::uint8_t key = std::uint8_t(36 + rng() % 60);
      event(0, std::uint8_t(0x90 | channel), key, std::uint8_t(1 + rng() % 127));
      for (int step = 0; step < 6; ++step) {
        event(10, std::uint8_t(0xB0 | channel), 1, std::uint8_t(rng() % 128));
        event(10, std::uint8_t(0xE0 | channel), std::uint8_t(rng() % 128), std::uint8_t(rng() % 128));
      }
      event(0, std::uint8_t(0x90 | channel), key, 0);
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    put_chunk(file, "MTrk", body);
  }
  return file;
}

// The fixtures by name; "generated" is the song above, "generated-format0" the same converted to format 0.
const Bytes& source(const std::string& name) {
  static std::map<std::string, Bytes> files;
  auto& bytes = files[name];
  if (!bytes.empty()) return bytes;
  if (name == "generated") bytes = generated_song();
  else if (name == "generated-format0") bytes = song_format::Song::parse(source("generated"))->to_format(0).write();
  else bytes = load(name);
  return bytes;
}

void parse(benchmark::State& state, const std::string& name) {
  const Bytes& bytes = source(name);
  for (auto _ : state) benchmark::DoNotOptimize(song_format::Song::parse(bytes));
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

void write(benchmark::State& state, const std::string& name) {
  const Bytes& bytes = source(name);
  const auto song = song_format::Song::parse(bytes);
  if (!song.ok()) return state.SkipWithError("does not read");
  for (auto _ : state) benchmark::DoNotOptimize(song->write());
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

void parse_and_write(benchmark::State& state, const std::string& name) {
  const Bytes& bytes = source(name);
  for (auto _ : state) {
    auto song = song_format::Song::parse(bytes);
    benchmark::DoNotOptimize(song->write());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

// Conversion to the other format, then the write that the save makes of it.
void to_format(benchmark::State& state, const std::string& name, std::uint16_t target) {
  const Bytes& bytes = source(name);
  const auto song = song_format::Song::parse(bytes);
  if (!song.ok()) return state.SkipWithError("does not read");
  for (auto _ : state) benchmark::DoNotOptimize(song->to_format(target));
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

// A track of 10,000 notes and 2,000 controllers.
song_format::Song note_track() {
  std::mt19937 rng(3);
  song_format::Song song;
  std::vector<sty_format::edit::Note> notes;
  for (std::uint64_t i = 0; i < 10000; ++i) notes.push_back({i * 48, 40, std::uint8_t(30 + rng() % 60), 100, 0, 64});
  song.set_notes(0, notes);
  song.add_channel_events(0, std::vector<song_format::ChannelMessage>(2000, {1000, 0xB0, 1, 5}));
  return song;
}

void notes_10000(benchmark::State& state) {
  const auto song = note_track();
  for (auto _ : state) benchmark::DoNotOptimize(song.tracks[0].notes(song.end_tick()));
  state.SetItemsProcessed(std::int64_t(state.iterations() * 10000));
}
BENCHMARK(notes_10000)->Unit(benchmark::kMicrosecond);

void set_notes_10000(benchmark::State& state) {
  auto song = note_track();
  auto notes = song.tracks[0].notes(song.end_tick());
  for (auto _ : state) {
    notes[5000].key ^= 1;
    song.set_notes(0, notes);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * 10000));
}
BENCHMARK(set_notes_10000)->Unit(benchmark::kMicrosecond);

// "Удалить такты" of bar 1 with the song-wide events over a format 1 song of many MTrks of four texts each, two in
// bar 1 (carried to its start) and two in bar 2: per MTrk, whatever their number.
void delete_bar_over_mtrks(benchmark::State& state) {
  const auto mtrks = std::size_t(state.range(0));
  Bytes file;
  put_chunk(file, "MThd", {0, 1, std::uint8_t(mtrks >> 8), std::uint8_t(mtrks), 0x01, 0xE0});
  const Bytes body = {0x00, 0xFF, 0x01, 0x01, 'a', 0x83, 0x60, 0xFF, 0x01, 0x01, 'b', 0x8B, 0x20, 0xFF, 0x01, 0x01, 'c',
                      0x83, 0x60, 0xFF, 0x01, 0x01, 'd', 0x00, 0xFF, 0x2F, 0x00};
  for (std::size_t i = 0; i < mtrks; ++i) put_chunk(file, "MTrk", body);
  const auto song = song_format::Song::parse(file);
  if (!song.ok()) return state.SkipWithError("does not read");
  for (auto _ : state) {
    state.PauseTiming();
    auto edited = *song;
    state.ResumeTiming();
    edited.delete_time(0, 1920, 0xFFFF, true);
    benchmark::DoNotOptimize(edited.events.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * mtrks));
}
BENCHMARK(delete_bar_over_mtrks)->Arg(4096)->Arg(16384)->Arg(65535)->Unit(benchmark::kMillisecond);

const int registered = [] {
  for (const char* name : {"WalkingBassMidiDB.mid", "drums44DB.mid", "generated"}) {
    // Warmed up and run a while: the first run of a few MB also pays for memory the allocator does not have yet.
    benchmark::RegisterBenchmark((std::string("parse/") + name).c_str(), parse, name)->MinWarmUpTime(1)->MinTime(2);
    benchmark::RegisterBenchmark((std::string("write/") + name).c_str(), write, name)->MinWarmUpTime(1)->MinTime(2);
    benchmark::RegisterBenchmark((std::string("parse+write/") + name).c_str(), parse_and_write, name)->MinWarmUpTime(1)->MinTime(2);
  }
  benchmark::RegisterBenchmark("to_format_0/generated", to_format, "generated", 0)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(2);
  benchmark::RegisterBenchmark("to_format_1/generated-format0", to_format, "generated-format0", 1)
      ->Unit(benchmark::kMillisecond)
      ->MinWarmUpTime(1)
      ->MinTime(2);
  benchmark::RegisterBenchmark("to_format_0/WalkingBassMidiDB.mid", to_format, "WalkingBassMidiDB.mid", 0);
  return 0;
}();

}  // namespace

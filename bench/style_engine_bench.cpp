// The style engine's three costs: chord recognition per key change (audio thread, budget 5 us), the note
// transformation per note (audio thread) and preparing a style's player data (GUI thread, after every edit).

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/per_event.h"
#include "style-engine/style_data.h"

namespace {

using namespace style_engine;

std::vector<std::uint8_t> load(const std::string& name) {
  std::ifstream in(std::string(KELVANE_FIXTURES) + "/styles/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Inputs that reach every step of a reading: no match in either pass, the bass taken out and read again,
// then the cancel test. Sixteen keys over all 12 pitch classes with the lowest alone in its class; and four
// keys with the lowest alone, which the most chord types have to be compared with (the slowest of all sets).
chord::ChordZone zone_of(std::initializer_list<int> keys) {
  chord::ChordZone zone;
  for (int key : keys) zone.keys[std::size_t(key)] = 1;
  return zone;
}

void recognize(benchmark::State& state, u8 mode, chord::ChordZone zone) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(zone);
    auto chord = zone.recognize(mode);
    benchmark::DoNotOptimize(chord);
  }
}

const int recognize_registered = [] {
  const std::pair<const char*, chord::ChordZone> inputs[] = {
      {"sixteen_keys", zone_of({36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 49, 50, 51, 52})},
      {"four_keys_no_chord", zone_of({37, 50, 53, 54})},
  };
  const std::pair<const char*, u8> modes[] = {{"multi_finger", chord::MULTI_FINGER},
                                              {"fingered", chord::FINGERED},
                                              {"fingered_on_bass", chord::FINGERED_ON_BASS},
                                              {"single_finger", chord::SINGLE_FINGER}};
  for (const auto& [input, zone] : inputs)
    for (const auto& [mode, number] : modes)
      benchmark::RegisterBenchmark((std::string("recognize/") + mode + "/" + input).c_str(), recognize, number, zone);
  return 0;
}();

// The note-on keys of 16beat's Main D, the busiest main section.
std::vector<u8> section_keys() {
  const auto bytes = load("16beat.S556.prs");
  const auto style = sty_format::Style::parse(bytes);
  std::vector<u8> keys;
  if (!style) return keys;
  const StyleData data = StyleData::from_style_with(*style, VoiceRouting{});
  for (const Pattern& pattern : data.patterns) {
    if (pattern.name != "Main D") continue;
    for (const PatternEvent& e : pattern.events)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) keys.push_back(e.data1);
  }
  return keys;
}

void transform_notes(benchmark::State& state, u8 ntr, u8 ntt) {
  const auto keys = section_keys();
  if (keys.empty()) return state.SkipWithError("fixture does not read");
  transform::ChannelRule rule;
  rule.dest_channel = 12;
  rule.ranges.fill(transform::RangeRule{false, ntr, 1, ntt, 7, 24, 108});
  const chord::Chord g7{7, 19, 7};
  for (auto _ : state) {
    for (const u8 key : keys) {
      auto out = rule.transform(key, g7);
      benchmark::DoNotOptimize(out);
    }
  }
  report_per_event(state, double(keys.size()));
}
BENCHMARK_CAPTURE(transform_notes, bypass_root_trans, transform::ROOT_TRANS, transform::BYPASS);
BENCHMARK_CAPTURE(transform_notes, melody_root_fixed, transform::ROOT_FIXED, transform::MELODY);
BENCHMARK_CAPTURE(transform_notes, melody_root_trans, transform::ROOT_TRANS, transform::MELODY);
BENCHMARK_CAPTURE(transform_notes, chord_root_fixed, transform::ROOT_FIXED, transform::CHORD);
BENCHMARK_CAPTURE(transform_notes, chord_root_trans, transform::ROOT_TRANS, transform::CHORD);
BENCHMARK_CAPTURE(transform_notes, melodic_minor_5th, transform::ROOT_FIXED, 4);
BENCHMARK_CAPTURE(transform_notes, natural_minor, transform::ROOT_FIXED, 7);
BENCHMARK_CAPTURE(transform_notes, dorian_5th, transform::ROOT_TRANS, 10);
BENCHMARK_CAPTURE(transform_notes, guitar, transform::GUITAR, transform::GUITAR_NTT);

void prepare(benchmark::State& state, const std::string& name) {
  const auto bytes = load(name);
  const auto style = sty_format::Style::parse(bytes);
  if (!style) return state.SkipWithError("fixture does not read");
  VoiceRouting routing;
  routing.modes.fill(VoiceRouting::STYLE);
  for (auto _ : state) benchmark::DoNotOptimize(StyleData::from_style_with(*style, routing));
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

const int registered = [] {
  for (const char* name : {"16beat.S556.prs", "AfroCuban.S730.prs", "Cantabile.prs", "JazzWaltzMed.S351.sst",
                           "LingusFunk.S066.sty"})
    benchmark::RegisterBenchmark((std::string("from_style_with/") + name).c_str(), prepare, name);
  return 0;
}();

}  // namespace

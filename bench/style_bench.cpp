// Parse, validate and write of the factory styles, in bytes per second of the file.

#include <fstream>
#include <iterator>

#include <benchmark/benchmark.h>

#include "sty-format/style.h"

namespace {

// Measures the style reader, validator and writer in two ways: throughput on real fixture files,
// and growth in time on styles built in memory. The throughput functions load the file before the
// loop, and those that need a parsed style but do not measure parsing prepare it there too. The
// generated styles grow with the benchmark argument, which is also passed on as the complexity N.
// The fixture benchmarks are registered by a static initialiser, the others by macros.
std::vector<std::uint8_t> load(const std::string& name) {
  std::ifstream in(std::string(KELVANE_FIXTURES) + "/styles/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void parse(benchmark::State& state, const std::string& name) {
  const auto bytes = load(name);
  for (auto _ : state) benchmark::DoNotOptimize(sty_format::Style::parse(bytes));
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

void validate(benchmark::State& state, const std::string& name) {
  const auto bytes = load(name);
  const auto style = sty_format::Style::parse(bytes);
  // Ends the run with a reported error, so a bad fixture is not dereferenced.
  if (!style.ok()) return state.SkipWithError("fixture does not read");
  for (auto _ : state) benchmark::DoNotOptimize(style->validate());
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

void write(benchmark::State& state, const std::string& name) {
  const auto bytes = load(name);
  const auto style = sty_format::Style::parse(bytes);
  if (!style.ok()) return state.SkipWithError("fixture does not read");
  for (auto _ : state) benchmark::DoNotOptimize(style->write());
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

// Parsing sits inside the loop, so each pass pays for building a style and writing it out. The
// file's bytes are counted once per pass, which keeps the rate comparable with the separate parse
// and write figures.
void parse_and_write(benchmark::State& state, const std::string& name) {
  const auto bytes = load(name);
  for (auto _ : state) {
    auto style = sty_format::Style::parse(bytes);
    benchmark::DoNotOptimize(style->write());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

// Many sections of one name and many CASM groups: validation and editing stay linear in the file size.
sty_format::Style many_groups(std::size_t count) {
  using namespace sty_format;
  const auto marker = [](std::string_view name) {
    return smf::TrackEvent{0, smf::Meta{smf::kMarker, {name.begin(), name.end()}}};
  };
  Style style;
  for (std::string_view name : {"SFF2", "SInt"}) style.sections.push_back({std::string(name), {marker(name)}, 0});
  for (std::size_t i = 0; i < count; ++i) style.sections.push_back({"Main A", {marker("Main A")}, 0});
  casm::Casm block;
  // The groups name Main B while the repeated sections are all Main A, so no group matches a
  // section that exists. A count of 256 gives 258 sections and 256 groups.
  const casm::Sdec other{{'M', 'a', 'i', 'n', ' ', 'B'}};
  for (std::size_t i = 0; i < count; ++i) block.entries.emplace_back(casm::Cseg{{other}});
  style.blocks.emplace_back(std::move(block));
  return style;
}

void validate_many_groups(benchmark::State& state) {
  const auto style = many_groups(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(style.validate());
  // The sizes are 256, 1024, 4096 and 16384; the library fits the times against N, so growth
  // faster than linear shows up in the reported complexity.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(validate_many_groups)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

void set_channel_cc_many_groups(benchmark::State& state) {
  auto style = many_groups(static_cast<std::size_t>(state.range(0)));
  // The same style is edited on every pass, so from the second pass on the call sets a value it
  // has already set.
  for (auto _ : state) style.set_channel_cc(8, 8, 7, 100);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(set_channel_cc_many_groups)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

// The initialiser runs before main, so these benchmarks exist when the library starts; the
// returned 0 only gives the constant a value. Each name points to a string literal, which stays
// valid until the benchmark runs.
const int registered = [] {
  for (const char* name : {"16beat.S556.prs", "AfroCuban.S730.prs", "Cantabile.prs", "JazzWaltzMed.S351.sst",
                           "LingusFunk.S066.sty"}) {
    benchmark::RegisterBenchmark((std::string("parse/") + name).c_str(), parse, name);
    benchmark::RegisterBenchmark((std::string("validate/") + name).c_str(), validate, name);
    benchmark::RegisterBenchmark((std::string("write/") + name).c_str(), write, name);
    benchmark::RegisterBenchmark((std::string("parse+write/") + name).c_str(), parse_and_write, name);
  }
  return 0;
}();

}  // namespace

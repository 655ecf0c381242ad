// Parse, validate and write of the factory styles, in bytes per second of the file.

#include <fstream>
#include <iterator>

#include <benchmark/benchmark.h>

#include "sty-format/style.h"

namespace {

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

void parse_and_write(benchmark::State& state, const std::string& name) {
  const auto bytes = load(name);
  for (auto _ : state) {
    auto style = sty_format::Style::parse(bytes);
    benchmark::DoNotOptimize(style->write());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

// Many sections and many CASM groups: validation must stay linear in the file size.
void validate_many_groups(benchmark::State& state) {
  sty_format::Style style;
  const auto marker = [](std::string_view name) {
    return sty_format::smf::TrackEvent{0, sty_format::smf::Meta{sty_format::smf::kMarker, {name.begin(), name.end()}}};
  };
  for (std::string_view name : {"SFF2", "SInt"}) style.sections.push_back({std::string(name), {marker(name)}, 0});
  const auto count = static_cast<std::size_t>(state.range(0));
  for (std::size_t i = 0; i < count; ++i) style.sections.push_back({"Main A", {marker("Main A")}, 0});
  sty_format::casm::Casm casm;
  const sty_format::casm::Sdec other{{'M', 'a', 'i', 'n', ' ', 'B'}};
  for (std::size_t i = 0; i < count; ++i) casm.entries.emplace_back(sty_format::casm::Cseg{{other}});
  style.blocks.emplace_back(std::move(casm));
  for (auto _ : state) benchmark::DoNotOptimize(style.validate());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(validate_many_groups)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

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

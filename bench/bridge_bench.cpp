// One block through a bridge and back, as the bridge client hands it over: the client writes the block and sets
// "-req", then waits for "-done". Reported per block and as a share of the block's budget at 48 kHz (64 frames:
// 1333 µs, 256 frames: 5333 µs). "ostrel" is the 32-bit bridge as this machine runs it (through qemu-i386 where the
// kernel runs no 32-bit programs), "ostrel64" the same bridge code built 64-bit for 64-bit plug-ins.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "vst2host/bridge/load.h"
#include "vst2host/bridge/protocol.h"

namespace {

namespace bridge = vst2host::bridge;
namespace section = bridge::section;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kBuild = KELVANE_BUILD_DIR;

struct Setup {
  std::filesystem::path plugin;
  bridge::Options options;
};

// Writes a block of a sine as the client does, with a note every 200 blocks for the instruments.
void write_block(std::byte* s, std::size_t frames, std::size_t block) {
  section::put<std::uint32_t>(s, section::kFrames, static_cast<std::uint32_t>(frames));
  const bool note = block % 200 == 0;
  section::put<std::uint32_t>(s, section::kEventCount, note ? 1 : 0);
  section::put<std::uint64_t>(s, section::kEvents, section::event_record(0, 0x90, 48 + block / 200 % 24, 100));
  section::put<std::uint32_t>(s, section::kRunning, 1);
  section::put<float>(s, section::kTempo, 120.0f);
  section::put<std::uint32_t>(s, section::kHasInput, 1);
  float* left = section::channel(s, section::kInputLeft);
  float* right = section::channel(s, section::kInputRight);
  for (std::size_t i = 0; i < frames; ++i) {
    left[i] = right[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(block * frames + i)));
  }
}

void BM_BridgeRoundTrip(benchmark::State& state, Setup setup) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  if (!std::filesystem::exists(setup.plugin)) {
    state.SkipWithError(("missing " + setup.plugin.string()).c_str());
    return;
  }
  engine::plugin::BLOCK_SIZE.store(static_cast<std::uint32_t>(frames));
  auto started = bridge::start(setup.plugin, 48000.0, setup.options);
  if (!started.ok()) {
    state.SkipWithError(started.error().chain().c_str());
    return;
  }
  auto& channel = started->link->channel;
  std::size_t block = 0;
  Clock::duration total{};
  for (auto _ : state) {
    write_block(channel.data(), frames, block++);
    const auto t0 = Clock::now();
    channel.request().set();
    if (!channel.done().wait(std::chrono::seconds(5))) {
      state.SkipWithError("the bridge gave no answer in 5 s");
      break;
    }
    total += Clock::now() - t0;
  }
  const double us_per_block = std::chrono::duration<double, std::micro>(total).count() / state.iterations();
  const double budget_us = static_cast<double>(frames) / 48000.0 * 1e6;
  state.counters["us_per_block"] = us_per_block;
  state.counters["budget_pct"] = 100.0 * us_per_block / budget_us;
  started->control->shut_down(true, {});
}

Setup native(const std::filesystem::path& plugin) {
  Setup setup{plugin, {}};
  setup.options.program = KELVANE_OSTREL64;
  setup.options.arch = vst2host::plugin::Arch::x64();
  return setup;
}

Setup x86(const std::filesystem::path& plugin) { return Setup{plugin, {}}; }

const std::filesystem::path kGain64 = kBuild / "tests" / "plugins" / "test-gain.so";
const std::filesystem::path kGain32 = kBuild / "tests" / "plugins" / "test-gain-32.so";
const std::filesystem::path kMVerb64 = "/usr/lib/vst/MVerb-vst.so";
const std::filesystem::path kMVerb32 = kBuild / "vst32" / "usr" / "lib" / "vst" / "MVerb-vst.so";
const std::filesystem::path kKars32 = kBuild / "vst32" / "usr" / "lib" / "vst" / "Kars-vst.so";

BENCHMARK_CAPTURE(BM_BridgeRoundTrip, ostrel64_test_gain, native(kGain64))->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK_CAPTURE(BM_BridgeRoundTrip, ostrel64_mverb, native(kMVerb64))->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK_CAPTURE(BM_BridgeRoundTrip, ostrel_test_gain_32, x86(kGain32))->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK_CAPTURE(BM_BridgeRoundTrip, ostrel_mverb_32, x86(kMVerb32))->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK_CAPTURE(BM_BridgeRoundTrip, ostrel_kars_32, x86(kKars32))->Arg(64)->Arg(256)->UseRealTime();

}  // namespace

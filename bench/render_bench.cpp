// One device buffer through the whole render: 16 strips at 48 kHz. Prints ns per block and the share of the
// block's real-time budget; with busy processors, the worker pool's speed-up over a single thread beside the same
// work on plain threads, and the pool's hand-off when blocks come at a device's pace. Also what an engine start and
// stop spend on the render state itself.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/offline.h"
#include "engine/pool.h"
#include "engine/render.h"
#include "platform/thread.h"

namespace {

using namespace engine;

// An instrument that outputs silence, never sleeps, and optionally burns a fixed cost per sample.
class BenchProcessor : public plugin::AudioProcessor {
 public:
  explicit BenchProcessor(std::uint32_t burn_per_sample) : burn_(burn_per_sample), out_(plugin::MAX_BLOCK_SIZE) {}
  std::size_t output_buses() override { return 1; }
  void process(std::span<const event::BlockEvent>, std::size_t frames, std::optional<plugin::Stereo>) override {
    float phase = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
      for (std::uint32_t k = 0; k < burn_; ++k) phase = std::sin(phase + 0.001f);
      out_[i] = phase * 1e-9f;
    }
    frames_ = frames;
  }
  plugin::Stereo output(std::size_t) override { return {{out_.data(), frames_}, {out_.data(), frames_}}; }
  std::uint32_t tail_samples() override { return plugin::TAIL_FOREVER; }

 private:
  std::uint32_t burn_;
  std::vector<float> out_;
  std::size_t frames_ = 0;
};

std::unique_ptr<offline::OfflineRender> make_render(std::size_t frames, std::size_t workers, std::uint32_t burn) {
  auto r = std::make_unique<offline::OfflineRender>(offline::Options{
      .buffer_frames = frames, .chunk_size = frames, .workers = workers, .manual_clock = false});
  for (std::size_t s = 0; s < audio::STRIPS; ++s) {
    r->send(audio::SetInstrument{s, std::make_unique<BenchProcessor>(burn)});
  }
  r->render_block();
  return r;
}

// Renders blocks for the benchmark loop, timing each; reports ns per block and the share of its budget in %.
void render_and_report(benchmark::State& state, offline::OfflineRender& r, std::size_t frames) {
  using Clock = std::chrono::steady_clock;
  Clock::duration total{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    r.render_block();
    total += Clock::now() - t0;
  }
  const double ns_per_block = std::chrono::duration<double, std::nano>(total).count() / state.iterations();
  const double budget_ns = static_cast<double>(frames) / 48000.0 * 1e9;
  state.counters["ns_per_block"] = ns_per_block;
  state.counters["budget_pct"] = 100.0 * ns_per_block / budget_ns;
}

// Pure host overhead: 16 strips whose processors do nothing, rendered on the audio thread alone.
void BM_RenderIdleProcessors(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  auto r = make_render(frames, 0, 0);
  render_and_report(state, *r, frames);
}
BENCHMARK(BM_RenderIdleProcessors)->Arg(64)->Arg(256)->Arg(1024);

// 16 busy processors on the pool.
void BM_RenderBusyProcessorsOnThePool(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  auto r = make_render(frames, pool::Pool::default_workers(), 20);
  render_and_report(state, *r, frames);
}
BENCHMARK(BM_RenderBusyProcessorsOnThePool)->Arg(64)->Arg(256)->Arg(1024)->UseRealTime();

// Runs `work` on a thread of its own at real-time priority where the system allows it, as a sound card's callback
// runs (the pool's workers run so too).
template <typename Work>
void on_realtime_thread(Work work) {
  std::thread([&] {
    platform::set_realtime_priority();
    work();
  }).join();
}

// Wall time of `blocks` calls of render_block.
double render_seconds(offline::OfflineRender& r, int blocks) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  for (int b = 0; b < blocks; ++b) r.render_block();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The same 16 busy processors as plain work: one thread runs them all for `blocks` blocks, or `threads` threads
// (real-time, as the pool's workers) each run their share (processor i on thread i mod threads) side by side.
// Answers the wall time.
double plain_seconds(std::vector<std::unique_ptr<BenchProcessor>>& processors, std::size_t threads,
                     std::size_t frames, int blocks) {
  using Clock = std::chrono::steady_clock;
  auto share = [&](std::size_t first) {
    if (first > 0) platform::set_realtime_priority();
    for (int b = 0; b < blocks; ++b) {
      for (std::size_t i = first; i < processors.size(); i += threads) processors[i]->process({}, frames, {});
    }
  };
  const auto t0 = Clock::now();
  std::vector<std::thread> running;
  for (std::size_t t = 1; t < threads; ++t) running.emplace_back(share, t);
  share(0);
  for (std::thread& t : running) t.join();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The pool's speed-up over a single thread for 16 busy processors, beside the machine's own ceiling: the speed-up
// of the same work on workers + 1 plain threads. "of_ceiling" is the pool's share of that ceiling (targets: 0.85
// at 1024 frames, 0.7 at 256). Arguments: frames, workers.
void BM_PoolSpeedUp(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto workers = static_cast<std::size_t>(state.range(1));
  constexpr std::uint32_t kBurn = 20;
  auto single = make_render(frames, 0, kBurn);
  auto pooled = make_render(frames, workers, kBurn);
  std::vector<std::unique_ptr<BenchProcessor>> plain;
  for (std::size_t s = 0; s < audio::STRIPS; ++s) plain.push_back(std::make_unique<BenchProcessor>(kBurn));
  // Blocks back to back on a real-time thread, as a busy device asks for them: pooled, then single, then the
  // ceiling over as many blocks of plain work.
  const int blocks = frames <= 256 ? 400 : 120;
  double pooled_seconds = 0, single_seconds = 0, plain_single = 0, plain_threads = 0;
  for (auto _ : state) {
    on_realtime_thread([&] {
      pooled_seconds = render_seconds(*pooled, blocks);
      single_seconds = render_seconds(*single, blocks);
      plain_single = plain_seconds(plain, 1, frames, blocks);
      plain_threads = plain_seconds(plain, workers + 1, frames, blocks);
    });
  }
  const double speed_up = single_seconds / pooled_seconds;
  const double ceiling = plain_single / plain_threads;
  state.counters["workers"] = static_cast<double>(workers);
  state.counters["speed_up"] = speed_up;
  state.counters["ceiling"] = ceiling;
  state.counters["of_ceiling"] = speed_up / ceiling;
}
BENCHMARK(BM_PoolSpeedUp)->ArgsProduct({{256, 1024}, {1, 2, 4, 7}})->UseRealTime()->Iterations(1);

// Burn per sample that makes 16 processors take `share` of a block's period on one thread, measured here.
std::uint32_t burn_for_share(double share) {
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t kFrames = 1024;
  constexpr std::uint32_t kProbe = 50;
  BenchProcessor probe(kProbe);
  Clock::duration best = Clock::duration::max();
  for (int i = 0; i < 20; ++i) {
    const auto t0 = Clock::now();
    probe.process({}, kFrames, {});
    best = std::min(best, Clock::now() - t0);
  }
  const double per_burn_per_frame = std::chrono::duration<double>(best).count() / (kProbe * kFrames);
  const double wanted_per_frame = share / 48000.0 / static_cast<double>(audio::STRIPS);
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(wanted_per_frame / per_burn_per_frame)));
}

// 16 busy processors at a device's pace: each pooled block starts one period after the previous one, as a sound
// card's real-time thread asks for them, with idle time between blocks; the same work on that thread alone follows
// each pooled block in its period. The processors' work is 40 % of the period on one thread. "pooled_us" and
// "pooled_max_us" are the pooled block's mean and worst time, "single_us" the same work on one thread; "hand_off_us"
// is what the pooled block takes beyond an ideal split of the 16 strips over workers + 1 threads; "waiting_pct" is
// the time all workers spent waiting for jobs (spinning, not asleep) over the time they spent running items;
// "wake_late_us" is how late the device thread's own timer woke it, on average: a worker that sleeps until a block
// comes is about as late to it, so the hand-off stays near this figure unless the workers spin for the block.
// Arguments: frames, workers.
void BM_PoolPaced(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto workers = static_cast<std::size_t>(state.range(1));
  const std::uint32_t burn = burn_for_share(0.4);
  auto single = make_render(frames, 0, burn);
  auto pooled = make_render(frames, workers, burn);
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / 48000.0));
  const int blocks = std::max(200, static_cast<int>(std::chrono::seconds(2) / period));
  Clock::duration single_time{}, pooled_time{}, pooled_max{}, wake_late{};
  auto timed = [](offline::OfflineRender& r) {
    const auto t0 = Clock::now();
    r.render_block();
    return Clock::now() - t0;
  };
  const pool::Pool& pool = *pooled->render().pool();
  pool::Pool::Times before{}, after{};
  auto device = [&] {
    auto next = Clock::now() + period;
    before = pool.times();
    for (int b = 0; b < blocks; ++b) {
      std::this_thread::sleep_until(next);
      wake_late += Clock::now() - next;
      next += period;
      const auto t = timed(*pooled);
      pooled_time += t;
      pooled_max = std::max(pooled_max, t);
      single_time += timed(*single);
    }
    after = pool.times();
  };
  for (auto _ : state) on_realtime_thread(device);
  const auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  const double n = static_cast<double>(blocks);
  const double per_thread = std::ceil(static_cast<double>(audio::STRIPS) / static_cast<double>(workers + 1));
  state.counters["single_us"] = us(single_time) / n;
  state.counters["pooled_us"] = us(pooled_time) / n;
  state.counters["pooled_max_us"] = us(pooled_max);
  state.counters["hand_off_us"] = (us(pooled_time) - us(single_time) * per_thread / audio::STRIPS) / n;
  state.counters["speed_up"] = us(single_time) / us(pooled_time);
  state.counters["wake_late_us"] = us(wake_late) / n;
  const auto working = after.working - before.working;
  const auto waiting = after.waiting - before.waiting;
  state.counters["waiting_pct"] = working.count() > 0 ? 100.0 * static_cast<double>(waiting.count()) /
                                                            static_cast<double>(working.count())
                                                      : 0.0;
}
BENCHMARK(BM_PoolPaced)->ArgsProduct({{64, 256, 1024}, {1, 2, 4, 7}})->UseRealTime()->Iterations(1);

// The render state an engine start makes and its stop releases (strips, lanes and their delay lines, buffers), with
// no worker pool.
void BM_RenderStateMadeAndReleased(benchmark::State& state) {
  for (auto _ : state) {
    audio::Render render(audio::Render::Setup{});
    benchmark::DoNotOptimize(&render);
  }
}
BENCHMARK(BM_RenderStateMadeAndReleased)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

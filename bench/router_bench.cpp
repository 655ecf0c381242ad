// Routing one block over a 16-strip split: 1024 note events (512 note-ons, then their note-offs), or 1024
// controllers (a volume knob, or a sustain pedal going down and up, which the router remembers).
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/per_event.h"
#include "engine/event_list.h"
#include "router/router.h"

namespace {

// Strip s takes the eight keys from s * 8 to s * 8 + 7, so the 16 ranges cover 0 to 127 without
// gap or overlap: key 60 falls to strip 7 (56 to 63). Each further layer repeats the ranges an
// octave higher, so with two layers key 60 matches two routes of strip 7, transposed by 0 and 12.
router::RouteList split_over_16_strips(int layers) {
  router::RouteList routes;
  for (int layer = 0; layer < layers; ++layer) {
    for (std::uint8_t s = 0; s < 16; ++s) {
      router::Route r;
      r.strip = s;
      r.key_low = static_cast<std::uint8_t>(s * 8);
      r.key_high = static_cast<std::uint8_t>(s * 8 + 7);
      r.transpose = static_cast<std::int8_t>(layer * 12);
      routes.push_back(r);
    }
  }
  return routes;
}

void BM_RouteBlock(benchmark::State& state) {
  const router::RouteList routes = split_over_16_strips(static_cast<int>(state.range(0)));
  router::Router router;
  std::vector<engine::audio::EventList> lists(16);
  // The strip number indexes the lists unchecked; the routes name strips 0 to 15 only, which fits
  // the 16 lists.
  auto sink = [&](std::size_t strip, engine::event::BlockEvent e) { lists[strip].push(e); };
  for (auto _ : state) {
    // Emptied in every iteration, or the lists would grow and later sorts would cost more.
    for (auto& list : lists) list.clear();
    for (std::uint32_t i = 0; i < 512; ++i) {
      router.route(routes, {static_cast<std::uint8_t>(i % 14), 0x90, static_cast<std::uint8_t>(i % 128), 100}, i, sink);
    }
    // The same i gives the same first byte and key as in the loop above, so each note-on gets its
    // note-off within the iteration. The pairs repeat only after 896 steps, so the 512 notes are
    // all distinct.
    for (std::uint32_t i = 0; i < 512; ++i) {
      router.route(routes, {static_cast<std::uint8_t>(i % 14), 0x80, static_cast<std::uint8_t>(i % 128), 0}, 512 + i,
                   sink);
    }
    // Sorting is inside the timed loop, so its cost counts towards the figure.
    for (auto& list : lists) list.sort_by_offset();
    benchmark::DoNotOptimize(lists.data());
  }
  // Counts incoming events, 512 + 512, whatever the number of layers.
  report_per_event(state, 1024);
}
// Argument: layers (routes per key).
BENCHMARK(BM_RouteBlock)->Arg(1)->Arg(2);

void BM_RouteControllers(benchmark::State& state) {
  const router::RouteList routes = split_over_16_strips(1);
  const std::uint8_t controller = state.range(0) == 0 ? 7 : 64;
  router::Router router;
  std::vector<engine::audio::EventList> lists(16);
  auto sink = [&](std::size_t strip, engine::event::BlockEvent e) { lists[strip].push(e); };
  for (auto _ : state) {
    for (auto& list : lists) list.clear();
    for (std::uint32_t i = 0; i < 1024; ++i) {
      const auto value = static_cast<std::uint8_t>(i % 2 == 0 ? 127 : 0);
      router.route(routes, {static_cast<std::uint8_t>(i % 14), 0xB0, controller, value}, i, sink);
    }
    benchmark::DoNotOptimize(lists.data());
  }
  report_per_event(state, 1024);
}
// Argument: 0 a volume controller, 1 the sustain pedal.
BENCHMARK(BM_RouteControllers)->Arg(0)->Arg(1);

}  // namespace

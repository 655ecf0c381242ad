#pragma once
// Reports the time per event as a counter "per_event" (seconds, shown with an SI prefix: 12.3n = 12.3 ns).

#include <benchmark/benchmark.h>

inline void report_per_event(benchmark::State& state, double events_per_iteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events_per_iteration));
  state.counters["per_event"] = benchmark::Counter(static_cast<double>(state.iterations()) * events_per_iteration,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

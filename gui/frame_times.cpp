/*
 * Counts frames in fixed steps and finds quantiles by adding up the counts from the fastest step.
 */
#include "gui/frame_times.h"

#include <algorithm>

namespace kelvane::run::gui {

void FrameTimes::add(std::chrono::nanoseconds cpu) {
  // A negative time would give an index outside the array.
  const std::int64_t ns = std::max<std::int64_t>(cpu.count(), 0);
  const auto step = std::min<std::size_t>(static_cast<std::size_t>(ns / kStepNs), kSteps);
  if (counts_[step] < UINT32_MAX) ++counts_[step];
  ++frames_;
  if (ns > 16'700'000) ++over_budget_;
}

FrameTimes::Summary FrameTimes::summary() const {
  Summary out;
  out.frames = frames_;
  out.over_budget = over_budget_;
  // Without this return, frames_ - 1 would wrap around.
  if (frames_ == 0) return out;
  // The time below which `share` of the frames lie.
  const auto quantile = [&](double share) {
    // The rank counts from 1: for 100 frames, 0.99 gives the 99th and 0.5 the 50th.
    const auto wanted = static_cast<std::uint64_t>(share * static_cast<double>(frames_ - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t step = 0; step <= kSteps; ++step) {
      seen += counts_[step];
      if (seen >= wanted) return static_cast<double>((step + 1) * kStepNs) / 1e6;
    }
    return static_cast<double>((kSteps + 1) * kStepNs) / 1e6;
  };
  out.median_ms = quantile(0.5);
  out.p99_ms = quantile(0.99);
  return out;
}

}  // namespace kelvane::run::gui

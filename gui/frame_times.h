#pragma once
// The processor time of the window's frames, kept as a histogram (10 µs steps up to 100 ms) so that a window open
// for days holds the same few kilobytes.

#include <array>
#include <chrono>
#include <cstdint>

namespace kelvane::run::gui {

class FrameTimes {
 public:
  void add(std::chrono::nanoseconds cpu);

  struct Summary {
    std::uint64_t frames = 0;
    // Milliseconds, to the upper edge of their 10 µs step.
    double median_ms = 0.0;
    double p99_ms = 0.0;
    // Frames over 16.7 ms, a frame of a 60 Hz display.
    std::uint64_t over_budget = 0;
  };
  Summary summary() const;

 private:
  static constexpr std::int64_t kStepNs = 10'000;
  static constexpr std::size_t kSteps = 10'000;
  // The last step holds every frame of 100 ms or more.
  std::array<std::uint32_t, kSteps + 1> counts_{};
  std::uint64_t frames_ = 0;
  std::uint64_t over_budget_ = 0;
};

}  // namespace kelvane::run::gui

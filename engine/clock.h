#pragma once
// Process-wide monotonic time origin and the microsecond stamps of every MIDI path.

#include <chrono>
#include <cstdint>

namespace engine::clock {

using Instant = std::chrono::steady_clock::time_point;

// The time origin, taken once on first use.
class Origin {
 public:
  Instant get() const;
};
inline constexpr Origin ORIGIN{};

// Whole microseconds from ORIGIN to `at`; 0 when `at` lies before the origin.
std::uint64_t micros_since_origin(Instant at);

// A device's time stamp (microseconds on steady_clock's epoch) as microseconds since ORIGIN.
std::uint64_t from_steady_us(std::uint64_t steady_us);

// Microseconds since ORIGIN now, read through the installed time source.
std::uint64_t now_us();

// The monotonic clock's reading, whatever source is installed.
std::uint64_t monotonic_us();

// A time source for now_us. Tests and offline renders install their own; nullptr restores the monotonic clock.
using Source = std::uint64_t (*)();
void set_source(Source source);

// A clock set by hand. While one lives, now_us reads it. One at a time.
class ManualClock {
 public:
  explicit ManualClock(std::uint64_t start_us = 0);
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void set(std::uint64_t us);
  void advance(std::uint64_t us);
  std::uint64_t now() const;
};

}  // namespace engine::clock

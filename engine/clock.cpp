/*
 * Provides microsecond time stamps counted from one process-wide origin, through a replaceable
 * time source. now_us calls the installed source, or reads the steady clock when there is none;
 * ManualClock installs a source that returns a shared counter.
 */
#include "engine/clock.h"

#include <atomic>

namespace engine::clock {
namespace {

std::atomic<Source> g_source{nullptr};
std::atomic<std::uint64_t> g_manual_us{0};

std::uint64_t manual_now() { return g_manual_us.load(std::memory_order_relaxed); }

}  // namespace

Instant Origin::get() const {
  // The first call fixes the origin; C++ makes this initialisation safe across threads.
  static const Instant origin = std::chrono::steady_clock::now();
  return origin;
}

std::uint64_t micros_since_origin(Instant at) {
  const Instant origin = ORIGIN.get();
  // Without this check a negative difference would wrap to a huge unsigned value.
  if (at <= origin) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(at - origin).count());
}

std::uint64_t from_steady_us(std::uint64_t steady_us) {
  return micros_since_origin(Instant(std::chrono::microseconds(steady_us)));
}

std::uint64_t monotonic_us() { return micros_since_origin(std::chrono::steady_clock::now()); }

std::uint64_t now_us() {
  const Source source = g_source.load(std::memory_order_acquire);
  return source != nullptr ? source() : monotonic_us();
}

void set_source(Source source) { g_source.store(source, std::memory_order_release); }

ManualClock::ManualClock(std::uint64_t start_us) {
  // The start value is stored before the source is published, so a thread that sees the source
  // also sees the value.
  g_manual_us.store(start_us, std::memory_order_relaxed);
  set_source(&manual_now);
}

// Restores the monotonic clock, not a source installed earlier.
ManualClock::~ManualClock() { set_source(nullptr); }

void ManualClock::set(std::uint64_t us) { g_manual_us.store(us, std::memory_order_relaxed); }
void ManualClock::advance(std::uint64_t us) { g_manual_us.fetch_add(us, std::memory_order_relaxed); }
std::uint64_t ManualClock::now() const { return manual_now(); }

}  // namespace engine::clock

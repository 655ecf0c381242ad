/*
 * Checks that time stamps are whole microseconds counted from one fixed origin, and that a
 * ManualClock overrides now_us() until it goes out of scope.
 */
#include "engine/clock.h"

#include <chrono>

#include <gtest/gtest.h>

namespace engine::clock {
namespace {

TEST(Clock, StampsCountMicrosecondsFromTheOrigin) {
  const Instant origin = ORIGIN.get();
  EXPECT_EQ(ORIGIN.get(), origin);
  EXPECT_EQ(micros_since_origin(origin), 0u);
  EXPECT_EQ(micros_since_origin(origin - std::chrono::seconds(1)), 0u);
  // 2,500,999 ns is 2500.999 microseconds; the fraction is dropped, not rounded, which gives 2500.
  EXPECT_EQ(micros_since_origin(origin + std::chrono::nanoseconds(2'500'999)), 2500u);
  EXPECT_EQ(micros_since_origin(origin + std::chrono::seconds(3) + std::chrono::nanoseconds(999)), 3'000'000u);
}

TEST(Clock, ManualClockReplacesTheSourceWhileItLives) {
  {
    ManualClock manual(1000);
    EXPECT_EQ(now_us(), 1000u);
    manual.advance(250);
    EXPECT_EQ(now_us(), 1250u);
    manual.set(7);
    EXPECT_EQ(now_us(), 7u);
  }
  const std::uint64_t before = monotonic_us();
  const std::uint64_t now = now_us();
  EXPECT_GE(now, before);
}

}  // namespace
}  // namespace engine::clock

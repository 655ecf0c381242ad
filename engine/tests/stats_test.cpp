/*
 * Pins down the start values of the shared statistics, the protocol on their atomic fields and the
 * conversion from decibels to linear gain. Writers merge an extreme into a field; a reader takes
 * it, which returns the value and leaves a rest value behind. That rest value must be neutral for
 * the merge, so peaks restart at 0 and the minimum gain at 1.
 */
#include "engine/stats.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace engine::audio {
namespace {

TEST(EngineStats, StartValues) {
  EngineStats stats;
  EXPECT_EQ(stats.limiter_min_gain.load(), 1.0f);
  EXPECT_EQ(stats.block_size.load(), 1024u);
  EXPECT_TRUE(stats.limiter_on.load());
  EXPECT_FALSE(stats.release_all.load());
  EXPECT_EQ(stats.master_peak_left.load(), 0.0f);
  EXPECT_EQ(stats.strips[15].bad_samples[4].load(), 0u);
}

TEST(TakeProtocol, ReaderSeesTheExtremeSinceItsOwnLastTake) {
  EngineStats stats;
  raise_to(stats.master_peak_left, 0.5f);
  raise_to(stats.master_peak_left, 0.25f);
  // A NaN must not displace the stored 0.5.
  raise_to(stats.master_peak_left, std::nanf(""));
  EXPECT_EQ(take(stats.master_peak_left), 0.5f);
  EXPECT_EQ(take(stats.master_peak_left), 0.0f);  // nothing raised it since

  lower_to(stats.limiter_min_gain, 0.7f);
  lower_to(stats.limiter_min_gain, 0.9f);
  EXPECT_EQ(take(stats.limiter_min_gain, 1.0f), 0.7f);
  EXPECT_EQ(take(stats.limiter_min_gain, 1.0f), 1.0f);

  raise_to(stats.strips[3].time_peak, 900u);
  raise_to(stats.strips[3].time_peak, 100u);
  EXPECT_EQ(take(stats.strips[3].time_peak), 900u);
  EXPECT_EQ(stats.strips[3].time_peak.load(), 0u);
}

TEST(TakeProtocol, NoPeakIsLostBetweenAWriterAndAReader) {
  EngineStats stats;
  constexpr int kRounds = 200000;
  std::thread writer([&] {
    for (int i = 1; i <= kRounds; ++i) {
      raise_to(stats.master_peak_right, static_cast<float>(i % 1000) / 1000.0f);
      lower_to(stats.limiter_min_gain, static_cast<float>(i % 997) / 997.0f + 0.001f);
    }
    // The loop stays within 0.999 and 0.001, so these two extremes occur once each. A take that
    // read and reset in separate steps could wipe one out.
    raise_to(stats.master_peak_right, 1.5f);
    lower_to(stats.limiter_min_gain, 0.0001f);
  });
  float largest = 0.0f;
  float smallest = 1.0f;
  for (int i = 0; i < 10000; ++i) {
    largest = std::max(largest, take(stats.master_peak_right));
    smallest = std::min(smallest, take(stats.limiter_min_gain, 1.0f));
  }
  // After the join, the final takes collect whatever the loop above missed.
  writer.join();
  largest = std::max(largest, take(stats.master_peak_right));
  smallest = std::min(smallest, take(stats.limiter_min_gain, 1.0f));
  EXPECT_EQ(largest, 1.5f);
  EXPECT_EQ(smallest, 0.0001f);
}

TEST(EngineStats, MasterGainFromDecibels) {
  // The power formula would give about 0.0000158 here, but this level already counts as silence.
  EXPECT_EQ(master_gain_from_db(-96.0f), 0.0f);
  EXPECT_EQ(master_gain_from_db(-120.0f), 0.0f);
  EXPECT_EQ(master_gain_from_db(std::nanf("")), 0.0f);
  EXPECT_FLOAT_EQ(master_gain_from_db(0.0f), 1.0f);
  EXPECT_NEAR(master_gain_from_db(6.0f), 1.995f, 0.001f);
}

}  // namespace
}  // namespace engine::audio

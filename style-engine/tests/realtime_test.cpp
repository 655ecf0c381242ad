// Chord recognition and note transformation run on the audio thread: they allocate and release nothing.

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "style-engine/style_data.h"
#include "style-engine/tests/fixtures.h"
#include "tests/support/alloc_counter.h"

namespace style_engine {
namespace {

using kelvane::testing::watched_allocations;
using kelvane::testing::watched_releases;

TEST(RealTime, RecognitionAndTransformAllocateNothing) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // Prepared off the watched thread, as the GUI thread does.
  const auto style = testing::load_fixture("16beat.S556.prs");
  ASSERT_TRUE(style);
  const StyleData data = StyleData::from_style_with(*style, VoiceRouting{});
  std::vector<transform::ChannelRule> rules;
  for (const Pattern& pattern : data.patterns)
    for (const auto& rule : pattern.rules)
      if (rule) rules.push_back(*rule);
  ASSERT_FALSE(rules.empty());

  kelvane::testing::reset_watched_counts();
  unsigned checksum = 0;
  std::thread audio([&] {
    kelvane::testing::WatchThisThread watch;
    chord::ChordZone zone;
    for (int round = 0; round < 64; ++round) {
      // Keys pressed and released in a pattern that reaches every reading: clusters, inversions, 16+ keys.
      const int key = 24 + (round * 7) % 60;
      zone.keys[std::size_t(key)] ^= 1;
      zone.keys[std::size_t(key + 13)] ^= 1;
      for (u8 mode = 0; mode < 4; ++mode) {
        const auto held = zone.recognize(mode);
        const chord::Chord c = held.value_or(chord::Chord{u8(round % 12), u8(round % 35), u8((round * 5) % 12)});
        for (const auto& rule : rules)
          for (int k = 0; k < 128; k += 5) checksum += rule.transform(u8(k), c);
        checksum += unsigned(transform::melody(round % 12, u8(round % 34), c.type));
        checksum += transform::important(c.type).count;
        checksum += chord::match_set(u16(round * 37 & 0xFFF), u8(round % 12)).has_value();
      }
    }
  });
  audio.join();
  EXPECT_EQ(watched_allocations(), 0u);
  EXPECT_EQ(watched_releases(), 0u);
  EXPECT_GT(checksum, 0u);
}

}  // namespace
}  // namespace style_engine

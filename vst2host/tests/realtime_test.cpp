// The processor's promise, checked: processing, events, outputs and the time information allocate nothing.

#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"
#include "vst2host/load.h"
#include "vst2host/tests/render.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::plugin {
namespace {

TEST(Vst2RealTime, ProcessingAllocatesNothing) {
  auto synth = load(testing::test_plugin("test-synth"), 48000.0, testing::fresh_transport());
  auto gain = load(testing::test_plugin("test-gain"), 48000.0, testing::fresh_transport());
  ASSERT_TRUE(synth.ok() && gain.ok());
  std::vector<engine::event::BlockEvent> events;
  for (std::uint32_t i = 0; i < 5000; ++i) events.push_back({i % 256, 0x90, static_cast<std::uint8_t>(i % 128), 90});
  const auto input = testing::sine_input(256);
  const engine::plugin::Stereo in{input.left, input.right};

  kelvane::testing::reset_watched_counts();
  float sum = 0.0f;
  {
    kelvane::testing::WatchThisThread watch;
    for (int block = 0; block < 50; ++block) {
      synth->processor->process(block % 2 ? std::span(events) : std::span(events).first(0), 256, std::nullopt);
      const auto out = synth->processor->output(0);
      gain->processor->process({}, 256, engine::plugin::Stereo{out.left, out.right});
      sum += gain->processor->output(0).left[0] + gain->processor->output(1).right[255];
      gain->processor->process({}, 256, in);
    }
  }
  EXPECT_EQ(kelvane::testing::watched_allocations(), 0u);
  EXPECT_EQ(kelvane::testing::watched_releases(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace vst2host::plugin

// The processor's promise, checked: processing, events, outputs and the time information allocate nothing.

#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"
#include "vst2host/load.h"
#include "vst2host/tests/bridge_support.h"
#include "vst2host/tests/render.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::plugin {
namespace {

TEST(Vst2RealTime, ProcessingAllocatesNothing) {
  auto synth = load(testing::test_plugin("test-synth"), 48000.0, testing::fresh_transport());
  auto gain = load(testing::test_plugin("test-gain"), 48000.0, testing::fresh_transport());
  ASSERT_TRUE(synth.ok() && gain.ok());
  std::vector<engine::event::BlockEvent> events;
  // Built before the watch starts, since push_back allocates. 5000 is more than the 4096 events a
  // block keeps, so the overflow path is covered too.
  for (std::uint32_t i = 0; i < 5000; ++i) events.push_back({i % 256, 0x90, static_cast<std::uint8_t>(i % 128), 90});
  const auto input = testing::sine_input(256);
  const engine::plugin::Stereo in{input.left, input.right};

  kelvane::testing::reset_watched_counts();
  float sum = 0.0f;
  {
    // The inner scope ends the watch before the checks below, which may allocate themselves.
    kelvane::testing::WatchThisThread watch;
    for (int block = 0; block < 50; ++block) {
      // Even blocks carry no events and odd ones carry them all.
      synth->processor->process(block % 2 ? std::span(events) : std::span(events).first(0), 256, std::nullopt);
      const auto out = synth->processor->output(0);
      // The synth's output goes into the effect directly, as views and without a copy.
      gain->processor->process({}, 256, engine::plugin::Stereo{out.left, out.right});
      // The effect has one bus, so output(1) takes the path for a bus that does not exist.
      sum += gain->processor->output(0).left[0] + gain->processor->output(1).right[255];
      gain->processor->process({}, 256, in);
    }
  }
  EXPECT_EQ(kelvane::testing::watched_allocations(), 0u);
  EXPECT_EQ(kelvane::testing::watched_releases(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

// A bridged plug-in's processor: hand-overs, collected blocks, carried events and a stopped bridge alike.
TEST(Vst2RealTime, BridgedProcessingAllocatesNothing) {
  KELVANE_REQUIRE_BRIDGE();
  auto gain = testing::bridged(testing::test_plugin("test-gain-32"));
  ASSERT_TRUE(gain.ok()) << gain.error().chain();
  std::vector<engine::event::BlockEvent> events;
  for (std::uint32_t i = 0; i < 1500; ++i) events.push_back({i % 256, 0x90, static_cast<std::uint8_t>(i % 128), 90});
  const auto input = testing::sine_input(256);
  const engine::plugin::Stereo in{input.left, input.right};
  auto& processor = *gain->processor;

  // The watch lives inside the lambda, so stopping and resuming the process between runs is not
  // counted.
  const auto run = [&](int blocks) {
    float sum = 0.0f;
    kelvane::testing::WatchThisThread watch;
    for (int block = 0; block < blocks; ++block) {
      processor.process(block % 3 ? std::span(events) : std::span(events).first(0), 256, in);
      sum += processor.output(0).left[7];
      // A pause after odd blocks gives the bridge time to answer, while even ones are followed at
      // once by the next block.
      if (block % 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return sum;
  };
  // Reset once, so the final counts cover all three runs: bridge running, stopped and resumed.
  kelvane::testing::reset_watched_counts();
  EXPECT_TRUE(std::isfinite(run(100)));
  ASSERT_TRUE(testing::stop_process(gain->pid));
  EXPECT_TRUE(std::isfinite(run(250)));
  ASSERT_EQ(::kill(gain->pid, SIGCONT), 0);
  EXPECT_TRUE(std::isfinite(run(50)));
  EXPECT_EQ(kelvane::testing::watched_allocations(), 0u);
  EXPECT_EQ(kelvane::testing::watched_releases(), 0u);
  EXPECT_EQ(gain->instance->status(), std::nullopt) << "the bridge answered again";
}

}  // namespace
}  // namespace vst2host::plugin

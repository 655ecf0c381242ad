// The processor's promise, checked: notes, mapped and unmapped controllers, editor edits, the sound-card input,
// values back and the time information allocate and free nothing. Our own plug-ins allocate nothing while they
// process either, so what is counted is the host's.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/alloc_counter.h"
#include "vst3host/create.h"
#include "vst3host/tests/test_bundles.h"

namespace vst3host::instance {
namespace {

using testing::bundle;
using testing::fresh_transport;

TEST(Vst3RealTime, ProcessingAllocatesNothing) {
  testing::PluginJournal journal("test-synth3");
  auto synth = create(bundle("test-synth3"), 48000.0, fresh_transport());
  auto gain = create(bundle("test-gain3"), 48000.0, fresh_transport());
  ASSERT_TRUE(synth.ok() && gain.ok());
  std::vector<engine::event::BlockEvent> events;
  for (std::uint32_t i = 0; i < 6000; ++i) {
    const auto kind = static_cast<std::uint8_t>(i % 5);
    const std::uint8_t status[] = {0x90, 0x80, 0xB0, 0xE0, 0xC0};
    events.push_back({i % 256, static_cast<std::uint8_t>(status[kind] | (i % 16)), static_cast<std::uint8_t>(i % 128),
                      static_cast<std::uint8_t>(i % 100)});
  }
  journal.edit(1, 0.5);  // an edit waiting for the first block

  kelvane::testing::reset_watched_counts();
  float sum = 0.0f;
  {
    kelvane::testing::WatchThisThread watch;
    for (int block = 0; block < 50; ++block) {
      synth->processor->process(block % 2 ? std::span(events) : std::span(events).first(0), 256, std::nullopt);
      const auto out = synth->processor->output(0);
      gain->processor->process({}, 256, engine::plugin::Stereo{out.left, out.right});
      sum += gain->processor->output(0).left[0] + gain->processor->output(3).right[255];
    }
  }
  EXPECT_EQ(kelvane::testing::watched_allocations(), 0u);
  EXPECT_EQ(kelvane::testing::watched_releases(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
  EXPECT_GT(journal->process_calls, 49);
}

}  // namespace
}  // namespace vst3host::instance

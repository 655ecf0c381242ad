// The input callback runs on the driver's thread: it never allocates or frees.

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "midi/inputs.h"
#include "tests/support/alloc_counter.h"

namespace midi {
namespace {

TEST(InputCallbackRealTime, AllocatesNothing) {
  auto queues = engine::queue::make_midi_queues();
  auto transport = std::make_shared<engine::queue::Transport>(120.0);
  auto scene = std::make_shared<engine::queue::SceneRequest>(0);
  PortData data(OpenPort{0, std::move(queues.senders[0])}, transport, 15, scene);
  // Covers notes, one-byte real-time messages, controllers, program changes, the wheel, key
  // pressure and a system exclusive, so that the different branches of receive() run under the
  // watch.
  const std::vector<std::vector<std::uint8_t>> messages = {
      {0x90, 60, 100}, {0x80, 60, 0},  {0xF8},       {0xFA},          {0xFC},         {0xB0, 64, 127},
      {0xCF, 2},       {0xC0, 9},      {0xE3, 0, 64}, {0xA0, 60, 20}, {0xB0, 123, 0}, {0xF0, 1, 0xF7}};
  // Not zero, so notes are received with a transposition set; it is global and is put back below
  // for other tests.
  TRANSPOSE.store(3);
  kelvane::testing::reset_watched_counts();
  {
    kelvane::testing::WatchThisThread watch;
    for (int round = 0; round < 200; ++round) {
      for (const auto& m : messages) data.receive(m.data(), m.size());
    }
  }
  TRANSPOSE.store(0);
  EXPECT_EQ(kelvane::testing::watched_allocations(), 0u);
  EXPECT_EQ(kelvane::testing::watched_releases(), 0u);
  // Without this, a callback that dropped everything would pass the two checks above.
  EXPECT_GT(queues.stats->sent.load(), 0u);
}

}  // namespace
}  // namespace midi

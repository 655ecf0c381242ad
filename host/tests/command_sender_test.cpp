/*
 * Tests how CommandSender waits for room in the command ring, on simulated time. StepClock
 * supplies both the time and the sleep, so a two-second timeout runs without real waiting. The
 * cases cover a ring with room, one that stays full past the deadline, and one that frees a place
 * on the last retry.
 */
#include "host/command_sender.h"

#include <atomic>

#include <gtest/gtest.h>

#include "tests/support/fake_processor.h"

namespace kelvane::run {
namespace {

using namespace std::chrono_literals;

using kelvane::testing::Marker;

// A hand-stepped clock: every sleep moves it on; `on_sleep` may act at a given time.
struct StepClock {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point start{};
  std::size_t sleeps = 0;
  std::function<void(std::chrono::steady_clock::duration)> on_sleep;

  // Both lambdas capture `this`, so the StepClock must stay in place and outlive the sender that
  // uses them.
  SendClock clock() {
    return SendClock{[this] { return now; }, [this](std::chrono::milliseconds d) {
                       EXPECT_EQ(d, 2ms);
                       ++sleeps;
                       now += d;
                       // Called after the clock has moved, so the elapsed time includes this
                       // sleep: the first call gets 2 ms.
                       if (on_sleep) on_sleep(now - start);
                     }};
  }
};

std::shared_ptr<engine::audio::CommandRing> full_ring() {
  auto ring = std::make_shared<engine::audio::CommandRing>(engine::audio::COMMAND_RING_CAPACITY);
  for (std::size_t i = 0; i < ring->capacity(); ++i) {
    engine::audio::Command command(std::in_place_type<engine::audio::SetStripInput>);
    ring->push(std::move(command));
  }
  return ring;
}

TEST(CommandSender, PushesAtOnceWhenThereIsRoom) {
  StepClock time;
  auto ring = std::make_shared<engine::audio::CommandRing>(4);
  CommandSender sender(ring, time.clock());
  ASSERT_TRUE(sender.send(engine::audio::SetStripInput{3, 1, 2}).ok());
  EXPECT_EQ(time.sleeps, 0u);
  // Must stop the test on failure, because the next line dereferences what pop returns.
  ASSERT_EQ(ring->size(), 1u);
  EXPECT_EQ(std::get<engine::audio::SetStripInput>(*ring->pop()).slot, 3u);
}

TEST(CommandSender, FailsOnceTwoSecondsHavePassedNotBeforeAndReleasesThePayload) {
  StepClock time;
  std::chrono::steady_clock::duration last_sleep_at{};
  time.on_sleep = [&](auto elapsed) { last_sleep_at = elapsed; };
  CommandSender sender(full_ring(), time.clock());
  bool gone = false;
  const auto sent = sender.send(engine::audio::InsertEffect{0, 0, std::make_unique<Marker>(gone)});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().chain(), "аудиопоток не принимает команды (очередь заполнена)");
  // It retried every 2 ms until exactly the deadline, then gave up.
  EXPECT_EQ(time.now - time.start, 2s);
  // 2000 ms in steps of 2 ms makes 1000 sleeps.
  EXPECT_EQ(time.sleeps, 1000u);
  EXPECT_EQ(last_sleep_at, 2s);
  EXPECT_TRUE(gone);
}

TEST(CommandSender, APlaceFreedJustBeforeTheDeadlineLetsTheCommandThrough) {
  StepClock time;
  auto ring = full_ring();
  time.on_sleep = [&](auto elapsed) {
    // 1998 ms is reached by the 999th sleep, one step before the deadline. Popping one command
    // here plays the audio thread's part, and the next attempt finds the free place.
    if (elapsed == 1998ms) (void)ring->pop();
  };
  CommandSender sender(ring, time.clock());
  bool gone = false;
  ASSERT_TRUE(sender.send(engine::audio::InsertEffect{0, 0, std::make_unique<Marker>(gone)}).ok());
  EXPECT_EQ(time.now - time.start, 1998ms);
  EXPECT_FALSE(gone);
  // One command left and the new one took its place, so the ring is full again and now holds the
  // payload.
  EXPECT_EQ(ring->size(), ring->capacity());
}

}  // namespace
}  // namespace kelvane::run

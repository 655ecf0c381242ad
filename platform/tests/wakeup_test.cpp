#include "platform/wakeup.h"

#include <atomic>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/tests/peer_support.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(Wakeup, WaitTimesOutUntilRungAndRingsBeforeAWaitAreKept) {
  Wakeup wakeup;
  EXPECT_FALSE(wakeup.wait(0us));
  EXPECT_FALSE(wakeup.wait(2000us));
  // Rings while nobody waits end the next wait at once, all of them together.
  wakeup.ring();
  wakeup.ring();
  EXPECT_TRUE(wakeup.wait(60s));
  EXPECT_FALSE(wakeup.wait(0us));
}

TEST(Wakeup, ARingWakesTheSleeper) {
  Wakeup wakeup;
  std::atomic<pid_t> tid{0};
  std::atomic<int> woken{-1};
  std::thread sleeper([&] {
    tid = gettid();
    woken = wakeup.wait(60s) ? 1 : 0;
  });
  while (tid.load() == 0) std::this_thread::yield();
  test::await_sleeping(tid);
  wakeup.ring();
  sleeper.join();
  EXPECT_EQ(woken.load(), 1);
}

// Rings from another thread racing with the sleeper's passes are never lost: every ring ends a wait.
TEST(Wakeup, NoRingIsLostBetweenWaits) {
  Wakeup wakeup;
  std::atomic<int> acknowledged{0};
  constexpr int kRings = 2000;
  std::thread ringer([&] {
    for (int i = 0; i < kRings; ++i) {
      wakeup.ring();
      while (acknowledged.load() <= i) std::this_thread::yield();
    }
  });
  for (int i = 0; i < kRings; ++i) {
    ASSERT_TRUE(wakeup.wait(60s)) << i;
    acknowledged.store(i + 1);
  }
  ringer.join();
}

}  // namespace
}  // namespace platform

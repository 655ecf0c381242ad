/*
 * Checks waiting on a 32-bit word and waking its waiters. Waiter threads publish their thread ids,
 * and the test goes on only once each is asleep in the kernel. Without that order a wake could
 * come before the wait and be lost, or a changed word could end the wait without any wake.
 */
#include "platform/futex.h"

#include <chrono>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/tests/peer_support.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

using test::await_sleeping;

TEST(WaitOnAddress, TimesOutWhileTheWordHoldsTheValue) {
  std::atomic<uint32_t> word{7};
  // A negative timeout counts as one already over: it returns false like the others.
  for (auto timeout : {-5us, 0us, 2000us}) {
    EXPECT_FALSE(wait_on_address(word, 7, timeout)) << timeout.count();
    EXPECT_EQ(word.load(), 7u);
  }
}

TEST(WaitOnAddress, ReturnsAtOnceWhenTheWordDiffers) {
  std::atomic<uint32_t> word{1};
  EXPECT_TRUE(wait_on_address(word, 0, 60s));
}

TEST(WaitOnAddress, SleepingWaitersAreWokenOnlyByWake) {
  for (bool all : {false, true}) {
    std::atomic<uint32_t> word{0};
    const int count = all ? 3 : 1;
    std::vector<std::atomic<pid_t>> tids(count);
    // Threads write their own elements at the same time, which is why this is not a vector<bool>,
    // whose packed bits would race. An element left at -1 was never written.
    std::vector<int> woken(count, -1);
    std::vector<std::thread> waiters;
    for (int i = 0; i < count; ++i) {
      waiters.emplace_back([&, i] {
        tids[i] = gettid();
        woken[i] = wait_on_address(word, 0, 60s) ? 1 : 0;
      });
    }
    for (auto& tid : tids) {
      while (tid.load() == 0) std::this_thread::yield();
      await_sleeping(tid);
    }
    // The word changes before the wake, so a waiter that looks at it again finds it different from
    // 0.
    word.store(1);
    if (all) wake_all(word); else wake_one(word);
    for (auto& waiter : waiters) waiter.join();
    for (int w : woken) EXPECT_EQ(w, 1) << (all ? "wake_all" : "wake_one");
  }
}

TEST(WaitOnAddress, WakeSomeWakesAtMostThatMany) {
  std::atomic<uint32_t> word{0};
  constexpr int kWaiters = 3;
  std::vector<std::atomic<pid_t>> tids(kWaiters);
  std::atomic<int> returned{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      tids[i] = gettid();
      // The word keeps its value: only a wake ends the wait.
      EXPECT_TRUE(wait_on_address(word, 0, 60s));
      returned.fetch_add(1);
    });
  }
  for (auto& tid : tids) {
    while (tid.load() == 0) std::this_thread::yield();
    await_sleeping(tid);
  }
  wake_some(word, 2);
  // Polls for the two expected returns, then waits 20 ms more so that a third waiter woken by
  // mistake would show in the count.
  for (int i = 0; i < 1000 && returned.load() < 2; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(returned.load(), 2);
  // Frees the last waiter; otherwise its join would last until the 60 s timeout.
  wake_some(word, 1);
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(returned.load(), kWaiters);
}

}  // namespace
}  // namespace platform

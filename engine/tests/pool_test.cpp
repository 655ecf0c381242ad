#include "engine/pool.h"

#include <array>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include "platform/thread.h"
#include "tests/support/threads.h"

namespace engine::pool {
namespace {

void burn(std::uint32_t iterations) {
  volatile std::uint32_t sink = 0;
  for (std::uint32_t i = 0; i < iterations; ++i) sink = sink + i;
}

TEST(Pool, EveryItemRunsExactlyOnceAndNeverOnTwoThreads) {
  Pool pool(3);
  ASSERT_EQ(pool.workers(), 3u);
  std::mt19937 random(7);
  std::array<std::atomic<int>, 16> runs{};
  std::array<std::atomic<int>, 16> in_flight{};
  std::array<std::uint32_t, 16> cost{};
  std::atomic<int> overlaps{0};
  std::set<std::thread::id> threads;
  std::atomic<bool> record_threads{true};
  std::array<std::thread::id, 16> ran_on{};

  auto job = [&](std::size_t i) {
    if (in_flight[i].fetch_add(1) != 0) overlaps.fetch_add(1);
    burn(cost[i]);
    runs[i].fetch_add(1);
    ran_on[i] = std::this_thread::get_id();
    in_flight[i].fetch_sub(1);
  };

  for (int round = 0; round < 20000; ++round) {
    const std::size_t count = 1 + random() % 16;
    for (auto& r : runs) r = 0;
    for (auto& c : cost) c = random() % 4000;
    pool.run(count, job);
    for (std::size_t i = 0; i < 16; ++i) ASSERT_EQ(runs[i].load(), i < count ? 1 : 0) << "round " << round;
    if (record_threads) {
      for (std::size_t i = 0; i < count; ++i) threads.insert(ran_on[i]);
    }
    if (round % 5000 == 4999) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let workers sleep
  }
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(threads.size(), 1u);  // the workers took part
}

// Jobs whose items each wait until `meeting` items have started: a job can only end with `meeting` - 1 workers beside
// the calling thread, each woken from sleep.
class SleepingWorkers : public ::testing::TestWithParam<int> {};

TEST_P(SleepingWorkers, AreWokenForAJobThatNeedsThem) {
  const int meeting = GetParam();
  Pool pool(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the spin: the workers sleep
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> started{0};
    std::atomic<bool> met{true};
    auto job = [&](std::size_t) {
      started.fetch_add(1);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (started.load() < meeting) {
        if (std::chrono::steady_clock::now() > end) {
          met = false;
          return;
        }
      }
    };
    pool.run(static_cast<std::size_t>(meeting), job);
    EXPECT_TRUE(met.load()) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Workers in every round; with two items, two workers may take both while the calling thread is held up.
  EXPECT_GE(pool.worker_items(), 20u * static_cast<unsigned>(meeting - 1));
}

// Two items: one worker; four: every worker, though the calling thread wakes only the first.
INSTANTIATE_TEST_SUITE_P(Pool, SleepingWorkers, ::testing::Values(2, 4));

TEST(Pool, ASingleItemRunsOnTheCallingThread) {
  Pool pool(2);
  std::thread::id ran_on;
  auto job = [&](std::size_t) { ran_on = std::this_thread::get_id(); };
  pool.run(1, job);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Pool, WithoutWorkersItemsRunInOrderHere) {
  Pool pool(0);
  std::vector<std::size_t> order;
  auto job = [&](std::size_t i) { order.push_back(i); };
  pool.run(5, job);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(Pool, ForEachMutRunsEachIndexOnItsOwnItem) {
  Pool pool(2);
  std::vector<int> items(16, 0);
  std::vector<std::uint8_t> indices = {15, 3, 7, 0};
  auto job = [](std::size_t index, int& item) { item += static_cast<int>(index) + 100; };
  pool.for_each_mut(std::span<int>(items), std::span<const std::uint8_t>(indices), job);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool listed = i == 15 || i == 3 || i == 7 || i == 0;
    EXPECT_EQ(items[i], listed ? static_cast<int>(i) + 100 : 0) << i;
  }
}

TEST(Pool, ForEachMutFallsBackToTheCallerForDuplicatesAndStrayIndices) {
  Pool pool(2);
  std::vector<int> items(4, 0);
  std::vector<std::size_t> seen;
  auto job = [&](std::size_t index, int& item) {
    seen.push_back(index);
    ++item;
  };
  const std::vector<std::size_t> indices = {2, 9, 2, 1};
  pool.for_each_mut(std::span<int>(items), std::span<const std::size_t>(indices), job);
  EXPECT_EQ(seen, (std::vector<std::size_t>{2, 2, 1}));
  EXPECT_EQ(items, (std::vector<int>{0, 1, 2, 0}));
}

TEST(Pool, WorkersAreNamedAndNumberedFromOne) {
  Pool pool(3);
  // Names are set by each worker as it starts; run jobs until all have started.
  std::atomic<int> n{0};
  auto job = [&](std::size_t) { n.fetch_add(1); };
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    pool.run(8, job);
    names = kelvane::testing::thread_names();
    if (names.count("audio-worker-1") && names.count("audio-worker-2") && names.count("audio-worker-3")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(names.count("audio-worker-1"));
  EXPECT_TRUE(names.count("audio-worker-2"));
  EXPECT_TRUE(names.count("audio-worker-3"));
  EXPECT_FALSE(names.count("audio-worker-4"));
}

// Waits, with a generous limit, until `done` holds.
template <typename Condition>
bool eventually(Condition done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Pool, AnExpectedJobWakesTheWorkersItNeedsOnceBeforeItIsDue) {
  Pool pool(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the spin: the workers sleep
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  pool.expect(due, 2);
  ASSERT_TRUE(eventually([&] { return pool.woken_ahead() >= 2; })) << pool.woken_ahead();
  // The job is due and never comes: the two go back to sleep, and the third never woke for it.
  std::this_thread::sleep_until(due + std::chrono::milliseconds(20));
  EXPECT_EQ(pool.woken_ahead(), 2u);

  // The job arrives in time and runs, with workers beside the calling thread.
  const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  pool.expect(next, 2);
  ASSERT_TRUE(eventually([&] { return pool.woken_ahead() >= 4; }));
  std::array<std::atomic<int>, 3> runs{};
  auto job = [&](std::size_t i) { runs[i].fetch_add(1); };
  pool.run(3, job);
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST(Pool, AForgottenExpectationWakesNoWorker) {
  Pool pool(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  pool.expect(due, 3);
  pool.expect({}, 0);
  std::this_thread::sleep_until(due + std::chrono::milliseconds(50));
  EXPECT_EQ(pool.woken_ahead(), 0u);
}

// Publishes jobs from the calling thread and answers the schedulings the workers ran their items with, after a few
// rounds in which they take the caller's. Each job's items wait for one another, so that a worker takes part.
std::vector<platform::Scheduling> worker_schedulings(Pool& pool) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<platform::Scheduling> seen;
  for (int round = 0; round < 24; ++round) {
    std::atomic<int> started{0};
    std::array<std::optional<platform::Scheduling>, 2> on_worker{};
    auto job = [&](std::size_t i) {
      if (std::this_thread::get_id() != caller) on_worker[i] = platform::current_scheduling();
      started.fetch_add(1);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (started.load() < 2 && std::chrono::steady_clock::now() < end) {
      }
    };
    pool.follow_caller();
    pool.run(2, job);
    // Workers take a new scheduling between jobs: the first rounds may still run with the old one.
    if (round < 4) continue;
    for (const auto& s : on_worker) {
      if (s) seen.push_back(*s);
    }
  }
  return seen;
}

TEST(Pool, WorkersRunAsThePublishingThreadOneStepBelowAndFollowANewOne) {
  Pool pool(3);
  struct Case {
    const char* name;
    int policy;
    int priority;
  };
  // Each case publishes from a thread of its own, as a device started anew calls from a new thread.
  const Case cases[] = {
      {"ordinary", SCHED_OTHER, 0},
      {"real-time", SCHED_FIFO, 20},
      {"ordinary again", SCHED_OTHER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool allowed = true;
    std::vector<platform::Scheduling> workers;
    platform::Scheduling publisher;
    std::thread device([&] {
      sched_param param{};
      param.sched_priority = c.priority;
      if (pthread_setschedparam(pthread_self(), c.policy, &param) != 0) {
        allowed = false;
        return;
      }
      publisher = platform::current_scheduling();
      workers = worker_schedulings(pool);
    });
    device.join();
    if (!allowed) {
      std::printf("skipped %s: no right to real-time scheduling here\n", c.name);
      continue;
    }
    ASSERT_FALSE(workers.empty()) << "no worker ran an item";
    for (const platform::Scheduling& w : workers) {
      EXPECT_EQ(w.policy, publisher.policy);
#ifdef _WIN32
      // Windows' levels are coarse: workers take the publisher's own level.
      EXPECT_EQ(w.priority, publisher.priority);
      EXPECT_EQ(w.nice, publisher.nice);
#else
      if (c.policy == SCHED_FIFO) {
        EXPECT_EQ(w.priority, publisher.priority - 1);
      } else {
        EXPECT_EQ(w.priority, 0);
        EXPECT_EQ(w.nice, publisher.nice + 1);  // lower priority: a higher nice value
      }
#endif
    }
  }
}

TEST(Pool, ReleasingWithSleepingWorkersEndsThem) {
  auto pool = std::make_unique<Pool>(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // past the spin: the workers sleep
  pool.reset();
  SUCCEED();
}

}  // namespace
}  // namespace engine::pool

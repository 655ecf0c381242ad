/*
 * Checks thread names, real-time priority and the count of physical cores. The name and priority
 * tests run on short-lived threads, because both settings belong to the calling thread. The core
 * count is checked against a made-up sysfs folder, which grows step by step between the counts,
 * and then against the machine itself.
 */
#include "platform/thread.h"

#include <fstream>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include "tests/support/environment.h"

namespace platform {
namespace {

// Whatever f changes ends with its thread, so the test runner's own thread keeps its name and
// scheduling. The join lets f capture locals by reference.
template <typename F>
void on_new_thread(F f) {
  std::thread thread(f);
  thread.join();
}

TEST(ThreadName, FitsLinuxLimitCuttingWholeCharacters) {
  struct Case {
    std::string given, kept;
  };
  // Cyrillic letters take two bytes each: "поток1-з" is 10 + 2 + 2 = 14 bytes, and one more letter
  // would need 16.
  const Case cases[] = {
      {"audio-worker-1", "audio-worker-1"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"audio-worker-123", "audio-worker-12"},
      {"поток1-звука", "поток1-з"},   // the 15th byte would split "в"
      {"потоки-звука", "потоки-з"},   // "з" ends exactly at 15 bytes
      {"", ""},
  };
  for (const auto& c : cases) {
    on_new_thread([&] {
      set_thread_name(c.given);
      EXPECT_EQ(thread_name(), c.kept) << c.given;
    });
  }
}

TEST(RealtimePriority, TakesOrLeavesTheThreadAsItWas) {
  on_new_thread([] {
    int policy_before = 0;
    sched_param before{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy_before, &before), 0);
    // Whether this succeeds depends on the rights of the user running the test, so both outcomes
    // are accepted, but a refusal must change nothing.
    const bool took = set_realtime_priority();
    int policy = 0;
    sched_param after{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &after), 0);
    if (took) {
      EXPECT_EQ(policy, SCHED_FIFO);
      EXPECT_GT(after.sched_priority, 0);
    } else {
      EXPECT_EQ(policy, policy_before);
      EXPECT_EQ(after.sched_priority, before.sched_priority);
    }
  });
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // folder is counted.
  std::ofstream(file) << text << "\n";
}

TEST(PhysicalCores, CountsHyperThreadsOnce) {
  const auto root = kelvane::testing::fresh_temp_dir("cpu");
  // 4 cores with 2 threads each; cpu0..3 pair with cpu4..7.
  for (int cpu = 0; cpu < 8; ++cpu) {
    // cpu1 and cpu5 both get "1,5", so the eight files hold four different lists.
    const int core = cpu % 4;
    write_file(root / ("cpu" + std::to_string(cpu)) / "topology" / "thread_siblings_list",
               std::to_string(core) + "," + std::to_string(core + 4));
  }
  // Not processors.
  write_file(root / "cpufreq" / "topology" / "thread_siblings_list", "99");
  write_file(root / "cpuidle" / "x", "");
  EXPECT_EQ(physical_cores_in(root), 4u);
  // Newer kernels name the list core_cpus_list.
  write_file(root / "cpu8" / "topology" / "core_cpus_list", "8");
  EXPECT_EQ(physical_cores_in(root), 5u);
  std::filesystem::remove_all(root);
  // A folder that does not exist counts as describing no cores.
  EXPECT_EQ(physical_cores_in(root), 0u);
}

TEST(PhysicalCores, ThisMachineHasAtLeastOneAndNoMoreThanLogical) {
  const unsigned cores = physical_cores();
  EXPECT_GE(cores, 1u);
  // hardware_concurrency() may return 0 when it does not know, hence the floor of 1.
  EXPECT_LE(cores, std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(cores, physical_cores_in("/sys/devices/system/cpu"));
}

}  // namespace
}  // namespace platform

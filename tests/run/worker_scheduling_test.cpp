// The audio workers of `kelvane run` yield to the thread they serve: under a JACK server without real-time
// scheduling (the audio thread is an ordinary one) they are ordinary threads too; under one with it their priority
// is not above the audio thread's. Both read from the threads themselves, on servers of the test's own.

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/run/private_server.h"
#include "tests/run/running_kelvane.h"
#include "tests/support/environment.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One thread of a process as /proc states it.
struct ThreadInfo {
  std::string name;
  int policy = SCHED_OTHER;
  int priority = 0;  // real-time priority, 0 for ordinary threads
  int nice = 0;
};

std::vector<ThreadInfo> threads_of(pid_t pid) {
  std::vector<ThreadInfo> out;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
    ThreadInfo info;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, info.name);
    std::ifstream stat_file(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the name: field 3 (state) onwards; nice is field 19, rt_priority 40, policy 41.
    std::istringstream fields(stat.substr(close + 2));
    std::vector<long> values;
    std::string field;
    while (fields >> field) values.push_back(std::atol(field.c_str()));
    if (values.size() < 39) continue;
    info.nice = static_cast<int>(values[16]);
    info.priority = static_cast<int>(values[37]);
    info.policy = static_cast<int>(values[38]);
    out.push_back(info);
  }
  return out;
}

bool is_worker(const ThreadInfo& t) { return t.name.starts_with("audio-worker-"); }
bool realtime(const ThreadInfo& t) { return t.policy == SCHED_FIFO || t.policy == SCHED_RR; }

std::string describe(const std::vector<ThreadInfo>& threads) {
  std::string out;
  for (const auto& t : threads) {
    out += t.name + " policy " + std::to_string(t.policy) + " priority " + std::to_string(t.priority) + " nice " +
           std::to_string(t.nice) + "\n";
  }
  return out;
}

class WorkerScheduling : public ::testing::TestWithParam<bool> {
 protected:
  // Runs kelvane on a private server, real-time or not, until `settled` holds for its threads (at most 20 s);
  // answers them.
  template <typename Settled>
  std::vector<ThreadInfo> threads_once(Settled settled) {
    const fs::path dir = fresh_temp_dir("worker-scheduling");
    const auto path = write_run_project(dir, "system", test_plugin("test-synth"), {});
    RunningKelvane kelvane({"run", "--config", path.string()});
    EXPECT_TRUE(kelvane.wait_for("Загружено плагинов")) << kelvane.out();
    std::vector<ThreadInfo> threads;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      threads = threads_of(kelvane.pid());
      if (settled(threads)) break;
      std::this_thread::sleep_for(50ms);
    }
    kelvane.type("q\n");
    EXPECT_TRUE(kelvane.wait_exit(10s).has_value()) << kelvane.out();
    fs::remove_all(dir);
    return threads;
  }
};

TEST_P(WorkerScheduling, WorkersAreNeverAboveTheAudioThread) {
  const bool rt = GetParam();
  KELVANE_REQUIRE(fs::exists(kJackd), "needs jackd (jackd2)");
  PrivateServer server("kvsched-" + std::to_string(::getpid()) + (rt ? "-rt" : "-plain"),
                       ServerOptions{.period = 256, .realtime = rt});
  if (!server.start()) {
    if (rt) GTEST_SKIP() << "a real-time JACK server cannot start here (no right to real-time scheduling)";
    FAIL() << "the private JACK server did not start";
  }
  const auto workers_of = [](const std::vector<ThreadInfo>& threads) {
    std::vector<ThreadInfo> out;
    std::copy_if(threads.begin(), threads.end(), std::back_inserter(out), is_worker);
    return out;
  };
  // The audio thread: under a real-time server the client's real-time thread of the highest priority.
  const auto audio_of = [](const std::vector<ThreadInfo>& threads) -> std::optional<ThreadInfo> {
    std::optional<ThreadInfo> best;
    for (const auto& t : threads) {
      if (!is_worker(t) && realtime(t) && (!best || t.priority > best->priority)) best = t;
    }
    return best;
  };
  const auto threads = threads_once([&](const std::vector<ThreadInfo>& all) {
    const auto workers = workers_of(all);
    if (workers.empty()) return false;
    if (!rt) return std::none_of(workers.begin(), workers.end(), realtime);
    const auto audio = audio_of(all);
    return audio && std::all_of(workers.begin(), workers.end(), [&](const ThreadInfo& w) {
             return w.policy == audio->policy && w.priority < audio->priority;
           });
  });
  SCOPED_TRACE(describe(threads));
  const auto workers = workers_of(threads);
  if (workers.empty()) GTEST_SKIP() << "a single core: the engine runs without workers";
  if (!rt) {
    EXPECT_FALSE(audio_of(threads).has_value()) << "a real-time thread under a server without real-time";
    for (const auto& w : workers) EXPECT_EQ(w.policy, SCHED_OTHER) << w.name;
    return;
  }
  const auto audio = audio_of(threads);
  ASSERT_TRUE(audio.has_value()) << "no real-time audio thread under a real-time server";
  for (const auto& w : workers) {
    EXPECT_EQ(w.policy, audio->policy) << w.name;
    EXPECT_LE(w.priority, audio->priority) << w.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, WorkerScheduling, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "realtime" : "without_realtime"; });

}  // namespace
}  // namespace kelvane::testing

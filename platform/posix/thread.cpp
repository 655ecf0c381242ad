#include "platform/thread.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kNameBytes = 15;   // Linux's limit, without the terminating zero
constexpr int kRealtimePriority = 50;    // mid-range SCHED_FIFO: above ordinary work, below the kernel's own

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool try_fifo(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool is_cpu_entry(const std::string& name) {
  return name.size() > 3 && name.compare(0, 3, "cpu") == 0 &&
         std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void set_thread_name(std::string_view name) {
  std::string cut(name.substr(0, name.find('\0')));
  if (cut.size() > kNameBytes) {
    std::size_t end = kNameBytes;
    while (end > 0 && is_continuation_byte(cut[end])) --end;
    cut.resize(end);
  }
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string thread_name() {
  char buffer[kNameBytes + 1] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

bool set_realtime_priority() {
  const int highest = sched_get_priority_max(SCHED_FIFO);
  const int wanted = std::min(kRealtimePriority, highest);
  if (try_fifo(wanted)) return true;
  // An unprivileged user may still have a real-time allowance below what we asked for.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
  const int allowed = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(wanted)));
  return allowed < wanted && try_fifo(allowed);
}

Scheduling current_scheduling() {
  int policy = SCHED_OTHER;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &policy, &param);
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return {static_cast<std::int16_t>(policy), static_cast<std::int16_t>(param.sched_priority),
          static_cast<std::int16_t>(errno == 0 ? nice : 0)};
}

bool follow_scheduling(const Scheduling& of) {
  const int policy = of.policy;
  const bool realtime = policy == SCHED_FIFO || policy == SCHED_RR;
  sched_param param{};
  if (realtime) {
    param.sched_priority = std::max<int>(of.priority - 1, sched_get_priority_min(policy));
    if (pthread_setschedparam(pthread_self(), policy, &param) == 0) return true;
    // Without the right to real-time scheduling the thread stays an ordinary one: below the other either way.
    return false;
  }
  if (pthread_setschedparam(pthread_self(), policy, &param) != 0) return false;
  // The nice value: one above the other's (lower priority), else the same; a thread that cannot come that close
  // stays where it is, lower still.
  const auto self = static_cast<id_t>(gettid());
  if (setpriority(PRIO_PROCESS, self, std::min(of.nice + 1, 19)) != 0) (void)setpriority(PRIO_PROCESS, self, of.nice);
  return true;
}

void use_precise_timers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

unsigned physical_cores_in(const std::filesystem::path& cpu_folder) {
  // Hyper-threads of one core share one sibling list, so each distinct list is one core.
  std::set<std::string> cores;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(cpu_folder, error)) {
    if (!is_cpu_entry(entry.path().filename().string())) continue;
    const auto topology = entry.path() / "topology";
    std::string siblings = first_line(topology / "core_cpus_list");
    if (siblings.empty()) siblings = first_line(topology / "thread_siblings_list");
    if (!siblings.empty()) cores.insert(siblings);
  }
  return static_cast<unsigned>(cores.size());
}

unsigned physical_cores() {
  if (unsigned cores = physical_cores_in("/sys/devices/system/cpu"); cores > 0) return cores;
  return std::max(1u, std::thread::hardware_concurrency());
}

std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace platform

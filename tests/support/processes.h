#pragma once
// Other processes as tests see them through /proc: who started whom, what runs, stopping one for sure.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = 0;           // as /proc shows it: R, S, T (stopped), Z (ended, not yet reaped), ...
  std::string command;      // the command line, arguments joined by NUL bytes (empty for a zombie)
};

// The process's state and parent, from /proc/PID/stat (the command name in parentheses may hold anything).
inline bool read_stat(const std::filesystem::path& stat_file, char& state, pid_t& parent) {
  std::ifstream in(stat_file);
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto close = stat.rfind(')');
  int parent_id = 0;
  if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent_id) != 2)
    return false;
  parent = static_cast<pid_t>(parent_id);
  return true;
}

// Every process of the system.
inline std::vector<ProcessInfo> processes() {
  std::vector<ProcessInfo> all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    if (pid <= 0) continue;
    ProcessInfo info{pid, 0, 0, {}};
    if (!read_stat(entry.path() / "stat", info.state, info.parent)) continue;
    std::ifstream command(entry.path() / "cmdline");
    info.command.assign(std::istreambuf_iterator<char>(command), {});
    all.push_back(std::move(info));
  }
  return all;
}

// Stops a process as SIGSTOP does, returning once every thread of it has stopped: the signal arrives in its time.
inline bool stop_process(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  const auto end = std::chrono::steady_clock::now() + limit;
  const auto all_stopped = [pid] {
    std::error_code error;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      char state = 0;
      pid_t parent = 0;
      if (!read_stat(task.path() / "stat", state, parent) || state != 'T') return false;
      any = true;
    }
    return any && !error;
  };
  while (!all_stopped()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kelvane::testing

// A child program for the process and console tests; its first argument picks what it does.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <dirent.h>
#include <unistd.h>

#include "platform/console_control.h"
#include "platform/process_lock.h"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void sleep_forever() {
  for (;;) pause();
}

int echo() {
  std::string line;
  while (std::getline(std::cin, line)) std::cout << line << "\n";
  return 0;
}

// Open descriptors besides the standard three.
int count_extra_fds() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != dirfd(dir)) ++count;
  }
  closedir(dir);
  return count;
}

void print_signal_state() {
  struct sigaction pipe_action {};
  sigaction(SIGPIPE, nullptr, &pipe_action);
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  const bool blocked = sigismember(&mask, SIGTERM) || sigismember(&mask, SIGINT) || sigismember(&mask, SIGHUP);
  std::cout << "sigpipe=" << (pipe_action.sa_handler == SIG_IGN ? "ignored" : "default")
            << " mask=" << (blocked ? "blocked" : "empty") << "\n";
}

// Starts a grandchild in this process's group and prints its id.
int grandchild() {
  const pid_t pid = fork();
  if (pid == 0) sleep_forever();
  std::cout << pid << std::endl;
  sleep_forever();
}

// Console control as run mode uses it. "stay": ends by itself after Ctrl+C; "close": reports the session closed
// a little later; "fail": reports it closed with a failed save; "hang": never reports it closed.
int console(const std::string& mode) {
  static std::atomic<bool> ctrl_c{false};
  static std::atomic<bool> shutdown_done{false};
  static std::atomic<bool> shutdown_failed{false};
  // Threads started before and after console control, as a log writer and a worker would be.
  std::thread([] { sleep_forever(); }).detach();
  if (!platform::start_console_control(ctrl_c, shutdown_done, shutdown_failed).ok()) return 70;
  std::thread([] { sleep_forever(); }).detach();
  std::cout << "ready" << std::endl;
  while (!ctrl_c.load()) std::this_thread::sleep_for(10ms);
  std::cout << "ctrl_c" << std::endl;
  if (mode == "stay") return 0;
  if (mode == "close" || mode == "fail") {
    std::this_thread::sleep_for(200ms);  // closing the session
    std::cout << (mode == "close" ? "saved" : "not saved") << std::endl;
    shutdown_failed.store(mode == "fail");
    shutdown_done.store(true);
  }
  sleep_forever();
}

// Takes the lock of the file, says whether it got it and whose it is, and keeps it until its input ends.
int lock(const std::string& path) {
  auto taken = platform::ProcessLock::take(path);
  if (!taken.ok()) return 2;
  std::cout << (taken->owned() ? "owned " : "held by ") << taken->holder() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "echo") return echo();
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::cout << "[" << argv[i] << "]\n";
    return 0;
  }
  if (mode == "stderr") {
    std::cout << "out" << std::endl;
    std::cerr << "oops" << std::endl;
    return 0;
  }
  if (mode == "fds") {
    std::cout << count_extra_fds() << "\n";
    return 0;
  }
  if (mode == "signals") {
    print_signal_state();
    return 0;
  }
  if (mode == "sleep") sleep_forever();
  if (mode == "grandchild") return grandchild();
  if (mode == "console" && argc > 2) return console(argv[2]);
  if (mode == "lock" && argc > 2) return lock(argv[2]);
  return 64;
}

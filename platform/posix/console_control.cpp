#include "platform/console_control.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "platform/posix/system_error.h"
#include "platform/thread.h"

namespace platform {
namespace {

sigset_t console_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

[[noreturn]] void take_signals(std::atomic<bool>* ctrl_c, std::atomic<bool>* shutdown_done) {
  set_thread_name("console-control");
  const sigset_t set = console_signals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (handle_console_signal(signal, *ctrl_c, *shutdown_done)) {
      std::fflush(nullptr);
      _exit(128 + signal);
    }
  }
}

}  // namespace

void block_console_signals() {
  const sigset_t set = console_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool handle_console_signal(int signal, std::atomic<bool>& ctrl_c, const std::atomic<bool>& shutdown_done) {
  ctrl_c.exchange(true);
  if (signal != SIGTERM && signal != SIGHUP) return false;
  for (int step = 0; step < kShutdownSteps && !shutdown_done.load(); ++step) std::this_thread::sleep_for(kShutdownStep);
  return true;
}

common::Status start_console_control(std::atomic<bool>& ctrl_c, std::atomic<bool>& shutdown_done) {
  static std::once_flag once;
  try {
    // A start that throws leaves the flag unset, so a later call tries again.
    std::call_once(once, [&] {
      block_console_signals();
      std::thread(take_signals, &ctrl_c, &shutdown_done).detach();
    });
  } catch (const std::system_error& error) {
    return posix::system_error("console control thread", error.code().value());
  }
  return common::ok();
}

}  // namespace platform

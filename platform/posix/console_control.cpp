#include "platform/console_control.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "platform/posix/system_error.h"
#include "platform/thread.h"

namespace platform {
namespace {

constexpr int kConsoleSignals[] = {SIGINT, SIGTERM, SIGHUP};

pthread_t signal_thread;  // set before the forwarding handler is installed

// Steady-clock nanoseconds when the console began to close; 0 while it has not.
std::atomic<std::int64_t> closing_since{0};

sigset_t console_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kConsoleSignals) sigaddset(&set, signal);
  return set;
}

[[noreturn]] void take_signals(std::atomic<bool>* ctrl_c, std::atomic<bool>* shutdown_done,
                               std::atomic<bool>* shutdown_failed, Wakeup* wakeup) {
  set_thread_name("console-control");
  const sigset_t set = console_signals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (handle_console_signal(signal, *ctrl_c, *shutdown_done, wakeup)) {
      std::fflush(nullptr);
      _exit(!shutdown_done->load() ? 128 + signal : shutdown_failed->load() ? 1 : 0);
    }
  }
}

// A thread started before the signals were blocked may still receive one: pass it on to the signal thread, whose
// sigwait takes it. Nothing else happens here.
void forward_to_signal_thread(int signal) {
  const int saved = errno;
  pthread_kill(signal_thread, signal);
  errno = saved;
}

void install_forwarding() {
  struct sigaction action {};
  action.sa_handler = forward_to_signal_thread;
  action.sa_mask = console_signals();
  action.sa_flags = SA_RESTART;
  for (int signal : kConsoleSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

void block_console_signals() {
  const sigset_t set = console_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool handle_console_signal(int signal, std::atomic<bool>& ctrl_c, const std::atomic<bool>& shutdown_done,
                           Wakeup* wakeup) {
  const bool closing = signal == SIGTERM || signal == SIGHUP;
  if (closing) {
    std::int64_t none = 0;
    closing_since.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
  }
  ctrl_c.exchange(true);
  if (wakeup != nullptr) wakeup->ring();
  if (!closing) return false;
  for (int step = 0; step < kShutdownSteps && !shutdown_done.load(); ++step) std::this_thread::sleep_for(kShutdownStep);
  return true;
}

std::optional<std::chrono::steady_clock::time_point> console_closing_since() {
  const std::int64_t ns = closing_since.load();
  if (ns == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ns));
}

common::Status start_console_control(std::atomic<bool>& ctrl_c, std::atomic<bool>& shutdown_done,
                                     std::atomic<bool>& shutdown_failed, Wakeup* wakeup) {
  static std::once_flag once;
  try {
    // A start that throws leaves the flag unset, so a later call tries again.
    std::call_once(once, [&] {
      block_console_signals();
      std::thread thread(take_signals, &ctrl_c, &shutdown_done, &shutdown_failed, wakeup);
      signal_thread = thread.native_handle();
      thread.detach();
      install_forwarding();
    });
  } catch (const std::system_error& error) {
    return posix::system_error("console control thread", error.code().value());
  }
  return common::ok();
}

void hide_own_console() {}

}  // namespace platform

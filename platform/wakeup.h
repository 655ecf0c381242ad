#pragma once
// A wake-up call for one thread that sleeps between the passes of its loop. Any thread rings it: a real-time thread
// or a signal thread too, since ringing never blocks or allocates and makes a system call only while the sleeper
// sleeps. The sleeper waits for a ring or a time-out; a ring that came while it was awake ends its next wait at once.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/futex.h"

namespace platform {

class Wakeup {
 public:
  void ring() {
    rings_.fetch_add(1, std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst) != 0) wake_all(rings_);
  }

  // The sleeping thread only. True when rung since the previous wait, false after the time-out.
  bool wait(std::chrono::microseconds timeout) {
    if (take()) return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sleeping_.store(1, std::memory_order_seq_cst);
    // A wake can come with no ring: the late wake of a ring this thread already took.
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
      wait_on_address(rings_, seen_, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
      if (rings_.load(std::memory_order_acquire) != seen_) break;
    }
    sleeping_.store(0, std::memory_order_relaxed);
    return take();
  }

 private:
  bool take() {
    const std::uint32_t now = rings_.load(std::memory_order_acquire);
    if (now == seen_) return false;
    seen_ = now;
    return true;
  }

  std::atomic<std::uint32_t> rings_{0};
  std::atomic<std::uint32_t> sleeping_{0};
  std::uint32_t seen_ = 0;
};

}  // namespace platform

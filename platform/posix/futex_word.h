#pragma once
// The futex calls behind wait_on_address and named events. Shared words may live in memory mapped by several
// processes; private ones are faster but serve one process only.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace platform::posix {

enum class FutexScope { Private, Shared };

// The monotonic clock's time after timeout (now for negative ones).
timespec deadline_after(std::chrono::microseconds timeout);

// Sleeps while word == expected, until the deadline. True when woken or the word differs; false at the deadline.
bool futex_wait_until(const std::atomic<uint32_t>& word, uint32_t expected, const timespec& deadline,
                      FutexScope scope);
void futex_wake(std::atomic<uint32_t>& word, int count, FutexScope scope);

}  // namespace platform::posix

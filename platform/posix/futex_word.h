#pragma once
// The futex calls behind wait_on_address and named events. Shared words may live in memory mapped by several
// processes; private ones are faster but serve one process only.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform::posix {

enum class FutexScope { Private, Shared };

bool futex_wait(const std::atomic<uint32_t>& word, uint32_t expected, std::chrono::microseconds timeout,
                FutexScope scope);
void futex_wake(std::atomic<uint32_t>& word, int count, FutexScope scope);

}  // namespace platform::posix

#include "platform/futex.h"

#include <windows.h>

namespace platform {
namespace {

void* address_of(const std::atomic<uint32_t>& word) { return const_cast<std::atomic<uint32_t>*>(&word); }

}  // namespace

bool wait_on_address(const std::atomic<uint32_t>& word, uint32_t expected, std::chrono::microseconds timeout) {
  // WaitOnAddress counts milliseconds: round up so that a short time-out still sleeps, and keep a deadline so that
  // a timer that fires early does not restart the whole wait. A time-out is one, even where the word changed
  // meanwhile without a wake.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::max(timeout, std::chrono::microseconds(0));
  for (;;) {
    if (word.load(std::memory_order_acquire) != expected) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    uint32_t compare = expected;
    if (WaitOnAddress(address_of(word), &compare, sizeof compare, static_cast<DWORD>(left.count()))) return true;
    if (GetLastError() != ERROR_TIMEOUT) return true;  // let the caller look at its word again
    if (Clock::now() >= deadline) return false;
  }
}

void wake_one(std::atomic<uint32_t>& word) { WakeByAddressSingle(address_of(word)); }
void wake_all(std::atomic<uint32_t>& word) { WakeByAddressAll(address_of(word)); }

// Windows wakes one sleeper or all of them: one call per thread to wake.
void wake_some(std::atomic<uint32_t>& word, int count) {
  for (int i = 0; i < count; ++i) WakeByAddressSingle(address_of(word));
}

}  // namespace platform

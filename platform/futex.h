#pragma once
// Wait-on-address for threads of one process: sleep while a 32-bit word holds a value.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Sleeps while word == expected, at most for timeout. True when woken or the word no longer holds expected
// (callers check their condition again: a wake may be spurious); false on time-out, even where the word changed
// meanwhile without a wake.
bool wait_on_address(const std::atomic<uint32_t>& word, uint32_t expected, std::chrono::microseconds timeout);

// Wakes one / every thread sleeping in wait_on_address on word.
void wake_one(std::atomic<uint32_t>& word);
void wake_all(std::atomic<uint32_t>& word);
// Wakes at most `count` threads sleeping in wait_on_address on word, with one system call.
void wake_some(std::atomic<uint32_t>& word, int count);

}  // namespace platform

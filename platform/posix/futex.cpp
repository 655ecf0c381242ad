/*
 * Sleeping and waking on a 32-bit word through the Linux futex call. A wait turns its time-out
 * into an absolute monotonic deadline, then sleeps until the word changes, a wake comes or the
 * deadline passes. The functions in platform use the private scope, so waiter and waker must be in
 * one process.
 */
#include "platform/futex.h"

#include <cerrno>
#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/posix/futex_word.h"

namespace platform {
namespace posix {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word must be a plain 32-bit word");

uint32_t* address_of(const std::atomic<uint32_t>& word) {
  return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word));
}

// The private flag is part of the futex's identity: a wake with one scope does not reach a wait
// with the other.
int operation(int op, FutexScope scope) { return scope == FutexScope::Private ? (op | FUTEX_PRIVATE_FLAG) : op; }

}  // namespace

timespec deadline_after(std::chrono::microseconds timeout) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long micros = timeout.count() < 0 ? 0 : static_cast<long long>(timeout.count());
  // The sum may exceed one second, and the carry goes into tv_sec. At 700,000,000 ns, a time-out
  // of 1,500,000 µs gives 1,200,000,000 ns here: tv_sec grows by 1 + 1 and tv_nsec is 200,000,000.
  const long long nanos = static_cast<long long>(now.tv_nsec) + (micros % 1'000'000) * 1'000;
  timespec deadline{};
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(micros / 1'000'000 + nanos / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
  return deadline;
}

bool futex_wait_until(const std::atomic<uint32_t>& word, uint32_t expected, const timespec& deadline,
                      FutexScope scope) {
  // An absolute deadline keeps the time-out exact across interruptions.
  for (;;) {
    if (word.load(std::memory_order_acquire) != expected) return true;
    // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock, where FUTEX_WAIT takes a
    // relative one. The kernel compares the word again before sleeping, so a change after the load
    // above gives EAGAIN and not a missed wake.
    const long rc = syscall(SYS_futex, address_of(word), operation(FUTEX_WAIT_BITSET, scope), expected, &deadline,
                            nullptr, FUTEX_BITSET_MATCH_ANY);
    if (rc == 0 || errno == EAGAIN) return true;
    if (errno == ETIMEDOUT) return false;
    if (errno != EINTR) return true;  // let the caller look at its word again
  }
}

void futex_wake(std::atomic<uint32_t>& word, int count, FutexScope scope) {
  syscall(SYS_futex, address_of(word), operation(FUTEX_WAKE, scope), count, nullptr, nullptr, 0);
}

}  // namespace posix

// True does not prove that the word changed, so callers check it again.
bool wait_on_address(const std::atomic<uint32_t>& word, uint32_t expected, std::chrono::microseconds timeout) {
  return posix::futex_wait_until(word, expected, posix::deadline_after(timeout), posix::FutexScope::Private);
}

void wake_one(std::atomic<uint32_t>& word) { posix::futex_wake(word, 1, posix::FutexScope::Private); }

void wake_all(std::atomic<uint32_t>& word) { posix::futex_wake(word, INT_MAX, posix::FutexScope::Private); }

void wake_some(std::atomic<uint32_t>& word, int count) {
  if (count > 0) posix::futex_wake(word, count, posix::FutexScope::Private);
}

}  // namespace platform

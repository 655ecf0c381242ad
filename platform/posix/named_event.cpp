#include "platform/named_event.h"

#include <atomic>
#include <cstdint>

#include "platform/posix/futex_word.h"

namespace platform {
namespace {

// The event is one 32-bit futex word (1 = signalled) at the start of its own section; glibc's named semaphores
// count instead of resetting and differ between 32-bit and 64-bit processes.
constexpr std::size_t kSectionSize = 64;

using posix::FutexScope;

}  // namespace

common::Result<NamedEvent> NamedEvent::create(std::string_view name) {
  return NamedEvent(KV_TRY(SharedSection::create(name, kSectionSize)));
}

common::Result<NamedEvent> NamedEvent::open(std::string_view name) {
  return NamedEvent(KV_TRY(SharedSection::open(name, kSectionSize)));
}

std::atomic<uint32_t>& NamedEvent::word() const {
  return *reinterpret_cast<std::atomic<uint32_t>*>(section_.data());
}

void NamedEvent::set() {
  if (word().exchange(1, std::memory_order_acq_rel) == 0) posix::futex_wake(word(), 1, FutexScope::Shared);
}

bool NamedEvent::signalled() const { return word().load(std::memory_order_acquire) == 1; }

bool NamedEvent::try_wait() { return word().exchange(0, std::memory_order_acq_rel) == 1; }

bool NamedEvent::wait(std::chrono::microseconds timeout) {
  const timespec deadline = posix::deadline_after(timeout);
  for (;;) {
    if (try_wait()) return true;
    if (!posix::futex_wait_until(word(), 0, deadline, FutexScope::Shared)) return try_wait();
  }
}

}  // namespace platform

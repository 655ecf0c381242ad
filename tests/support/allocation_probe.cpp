/*
 * Adds up the sizes asked of operator new between a start and a stop, and keeps the largest. All
 * state is per thread, so the start, the measured code and the readings belong on one thread.
 * Releases are not subtracted: the total is what was asked for, not what is still held.
 */
#include "tests/support/allocation_probe.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {
thread_local bool tracking = false;
thread_local std::size_t largest = 0;
thread_local std::size_t total = 0;
}  // namespace

namespace {
void* allocate(std::size_t size) noexcept {
  if (tracking) {
    // Requests of 100, 40 and 60 bytes leave largest at 100 and total at 200. A request for 0
    // bytes adds 0, though malloc is asked for 1.
    largest = std::max(largest, size);
    total += size;
  }
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Every form of new and delete, so that none of them pairs our malloc with another allocator's free.
void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kelvane::testing {

void start_tracking_allocations() {
  largest = 0;
  total = 0;
  tracking = true;
}

std::size_t allocated_since_start() { return total; }

std::size_t stop_tracking_allocations() {
  tracking = false;
  // Both figures survive the stop; the next start clears them.
  return largest;
}

}  // namespace kelvane::testing

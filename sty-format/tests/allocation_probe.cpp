/*
 * Replaces the global operator new and delete so that a test can learn the largest size requested
 * on its own thread between start and stop.
 */
#include "sty-format/tests/allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool tracking = false;
thread_local std::size_t largest = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (tracking && size > largest) largest = size;
  // malloc(0) may return null, which would look like exhaustion here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace sty_format::testing {

void start_tracking_allocations() {
  largest = 0;
  tracking = true;
}

std::size_t stop_tracking_allocations() {
  tracking = false;
  return largest;
}

}  // namespace sty_format::testing

#pragma once
// Watches what operator new hands out on this thread while tracking is on: the largest single allocation and the
// bytes of all of them together. Linking it replaces the global operator new and delete of the test program.

#include <cstddef>

namespace kelvane::testing {

void start_tracking_allocations();
// The bytes allocated since the start, all allocations together; tracking goes on.
std::size_t allocated_since_start();
// Stops tracking and returns the largest allocation since the start.
std::size_t stop_tracking_allocations();

}  // namespace kelvane::testing

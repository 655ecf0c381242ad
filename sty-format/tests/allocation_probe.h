#pragma once
// Records the largest single allocation made on this thread while tracking is on.

#include <cstddef>

namespace sty_format::testing {

void start_tracking_allocations();
// Stops tracking and returns the largest allocation since the start.
std::size_t stop_tracking_allocations();

}  // namespace sty_format::testing

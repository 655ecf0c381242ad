#pragma once
// Counts heap allocations and releases made on watched threads (the real-time safety check).
// Linking this library replaces malloc, free, calloc, realloc, the aligned allocators and the global
// operator new and delete for the whole test program; link it only into tests that use it.

#include <cstdint>

namespace kelvane::testing {

// Allocations and releases on this thread are counted from now on (or no longer).
void watch_this_thread(bool watched = true);

// Totals over all watched threads since the last reset.
std::uint64_t watched_allocations();
std::uint64_t watched_releases();
void reset_watched_counts();

// Watches the calling thread while it lives.
class WatchThisThread {
 public:
  WatchThisThread() { watch_this_thread(true); }
  ~WatchThisThread() { watch_this_thread(false); }
  WatchThisThread(const WatchThisThread&) = delete;
  WatchThisThread& operator=(const WatchThisThread&) = delete;
};

}  // namespace kelvane::testing

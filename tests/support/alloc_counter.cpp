/*
 * Wraps the C allocation functions so that each call is counted and then handed to glibc's own
 * allocator, and routes operator new and delete through those wrappers. A call counts only if the
 * calling thread has switched its flag on, while the two totals are shared by all threads.
 * Switching the flag off leaves the totals standing until they are reset.
 */
#include "tests/support/alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
// The wrappers below must call these glibc entry points: calling malloc from inside malloc would
// recurse without end.
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// With the initial-exec model the flag sits at a fixed offset from the thread pointer. A dynamic
// model may allocate on a thread's first access, which would re-enter malloc from within malloc.
__attribute__((tls_model("initial-exec"))) thread_local bool t_watched = false;
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_releases{0};

inline void count_allocation() {
  if (t_watched) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
inline void count_release(void* p) {
  // free(nullptr) releases nothing, so it is not counted.
  if (p != nullptr && t_watched) g_releases.fetch_add(1, std::memory_order_relaxed);
}

void* allocate_or_throw(std::size_t size) {
  // Calls the malloc defined below, which does the counting. Size 0 becomes 1 because malloc(0)
  // may return null, which would be mistaken here for exhausted memory.
  void* p = malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_aligned_or_throw(std::size_t size, std::align_val_t alignment) {
  void* p = aligned_alloc(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace kelvane::testing {

void watch_this_thread(bool watched) { t_watched = watched; }
std::uint64_t watched_allocations() { return g_allocations.load(std::memory_order_relaxed); }
std::uint64_t watched_releases() { return g_releases.load(std::memory_order_relaxed); }
void reset_watched_counts() {
  g_allocations.store(0, std::memory_order_relaxed);
  g_releases.store(0, std::memory_order_relaxed);
}

}  // namespace kelvane::testing

extern "C" {

void* malloc(std::size_t size) {
  // Counted before the attempt, so a request that fails counts too.
  count_allocation();
  return __libc_malloc(size);
}

void free(void* p) {
  count_release(p);
  __libc_free(p);
}

void* calloc(std::size_t n, std::size_t size) {
  count_allocation();
  return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size) {
  // One allocation and no release, whether the block stays in place or moves.
  count_allocation();
  return __libc_realloc(p, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  count_allocation();
  return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  count_allocation();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // A power of two shares no bit with itself minus one: 16 & 15 is 0, but 24 & 23 is 16 and is
  // refused. A refused alignment is not counted.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  count_allocation();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned_or_throw(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned_or_throw(size, a); }
// The aligned forms below can use free as well, since glibc's free also takes blocks from
// memalign.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }

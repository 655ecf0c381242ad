#pragma once
// Real-time worker pool: the audio thread publishes a job of independent items, takes items itself like any
// worker, and spins until all are done. Idle workers sleep until a publication needs them: a job of n items wakes
// at most n - 1 workers, and a job of one item runs on the calling thread alone. When the caller says when its next
// job is due (a device's next buffer), the workers it needs wake on a timer just before it, as far ahead as each one
// has measured its own wake-up to run late, and spin until it comes: the job does not wait for the kernel to wake
// them, and a worker spins no longer than its lateness asks for. All their spinning together stays under a tenth of
// the time they work. Where workers must be woken, the publisher wakes one and that one the rest: a wake costs the
// waking thread several microseconds on some systems. The workers run in the scheduling class of the thread that
// publishes, one step below it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace engine::pool {

class Pool {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `workers` threads named "audio-worker-1", "audio-worker-2", ...; one that fails to start is left out.
  explicit Pool(std::size_t workers);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // One worker per physical core minus one.
  static std::size_t default_workers();

  std::size_t workers() const { return threads_.size(); }

  // The publishing thread, once per block: when it is another thread than before (the device started or
  // restarted), the workers take its scheduling class, one step below its priority. Costs a look at the system
  // only then.
  void follow_caller();

  // Wakes sleeping workers ahead of a job expected to keep `helpers` workers busy, so that they are spinning when it
  // is published (the publishing thread only, before its run): one, unless one is up already, which wakes the
  // others the job needs. Costs a system call only when all sleep.
  void wake_ahead(std::size_t helpers);

  // The next job is due at `due` and keeps `helpers` workers busy (the publishing thread only; helpers 0 forgets a
  // previous expectation). Workers numbered up to `helpers` wake on a timer ahead of `due` by their measured
  // wake-up lateness and spin until the job comes or is as late; then they sleep until a publication wakes them.
  // Without an expectation idle workers sleep without time-out.
  void expect(Clock::time_point due, std::size_t helpers);
  // The next job follows the one about to be published at once (the next chunk of a block): workers numbered up to
  // `helpers` spin for it after their items.
  void expect_at_once(std::size_t helpers);

  // Items run on worker threads so far (not on the calling thread).
  std::uint64_t worker_items() const;

  // Times so far a worker was up ahead of an expected job that still needed it (woken by its timer, or already
  // within its lead when the job was announced), once per worker and job.
  std::uint64_t woken_ahead() const;

  // What the workers together have spent so far: running items, and spinning while idle (waiting for a job
  // without sleeping).
  struct Times {
    std::chrono::nanoseconds working{0};
    std::chrono::nanoseconds waiting{0};
  };
  Times times() const;

  // Runs job(i) for every i below count on the workers and the calling thread; returns when all are done.
  // Only one thread publishes, and never again before the previous run returned.
  template <typename Job>
  void run(std::size_t count, Job& job) {
    run_erased(count, &job, [](void* j, std::size_t i) { (*static_cast<Job*>(j))(i); });
  }

  // Runs job(index, items[index]) once for each index. Indices must be distinct and within the list (at most
  // 64 items) to run in parallel; otherwise everything runs here in list order, skipping indices beyond the list.
  template <typename Item, typename Index, typename Job>
  void for_each_mut(std::span<Item> items, std::span<const Index> indices, Job& job) {
    if (parallel_safe(items.size(), indices)) {
      auto each = [&](std::size_t i) { job(static_cast<std::size_t>(indices[i]), items[indices[i]]); };
      run(indices.size(), each);
      return;
    }
    for (const Index index : indices) {
      if (static_cast<std::size_t>(index) < items.size()) job(static_cast<std::size_t>(index), items[index]);
    }
  }

  struct Shared;

 private:
  using JobFn = void (*)(void*, std::size_t);
  void run_erased(std::size_t count, void* job, JobFn fn);
  void store_expectation(std::uint64_t word, std::size_t helpers);

  template <typename Index>
  static bool parallel_safe(std::size_t items, std::span<const Index> indices) {
    if (items > 64) return false;
    std::uint64_t seen = 0;
    for (const Index index : indices) {
      const std::size_t i = static_cast<std::size_t>(index);
      if (i >= items || (seen >> i) & 1u) return false;
      seen |= std::uint64_t{1} << i;
    }
    return true;
  }

  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
  std::uint64_t number_;  // this pool's own, for follow_caller
};

}  // namespace engine::pool

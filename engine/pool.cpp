#include "engine/pool.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "engine/denormals.h"
#include "platform/futex.h"
#include "platform/thread.h"

namespace engine::pool {

// State word: generation << 32 | item count << 16 | next unclaimed item. What every thread writes often sits on a
// cache line of its own, apart from the state word the idle workers spin on.
struct Pool::Shared {
  alignas(64) std::atomic<std::uint64_t> state{0};
  std::atomic<void*> job{nullptr};
  std::atomic<JobFn> fn{nullptr};
  // Bumped by every publication and by every expectation that needs more workers; sleepers wait on it.
  std::atomic<std::uint32_t> wake_word{0};
  std::atomic<bool> shutdown{false};
  // Items finished in the current generation.
  alignas(64) std::atomic<std::uint32_t> done{0};
  alignas(64) std::atomic<std::uint32_t> sleepers{0};
  // Workers spinning while idle: they see a publication without being woken.
  std::atomic<std::uint32_t> spinning{0};
  // Items the workers (not the publishing thread) have run, ever.
  std::atomic<std::uint64_t> worker_items{0};
  // Workers asleep without a timer: bit n - 1 for worker n (the first 64).
  std::atomic<std::uint64_t> untimed{0};
  // Times a worker woke on its timer to spin for an expected job, ever.
  std::atomic<std::uint64_t> woken_ahead{0};
  // The next job's due time (µs on the steady clock) << 8 | the helpers it needs (0: none expected).
  alignas(64) std::atomic<std::uint64_t> expected{0};
};

namespace {

using Shared = Pool::Shared;

using Clock = std::chrono::steady_clock;

// An idle worker spins this long after a job: the next chunk of a block, or blocks rendered back to back.
constexpr auto SPIN_AFTER_JOB = std::chrono::microseconds(100);
// A worker woken by a publisher spins this long for the job: the serial start of a block.
constexpr auto SPIN_AFTER_WAKE = std::chrono::microseconds(300);
// Workers expected for a job wake this long before it is due (a timer's usual lateness under load) and spin until
// it comes, or until it is this late (a device thread's own lateness).
constexpr auto LEAD = std::chrono::microseconds(250);
constexpr auto LATE = std::chrono::microseconds(500);
// An idle worker sleeps until a publication needs it: the wake protocol loses no wake, so no time-out wakes an idle
// engine's workers (a day stands for none).
constexpr std::chrono::microseconds SLEEP_TIMEOUT = std::chrono::hours(24);

std::uint32_t generation(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
std::uint64_t item_count(std::uint64_t word) { return (word >> 16) & 0xFFFF; }
std::uint64_t next_item(std::uint64_t word) { return word & 0xFFFF; }

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Claims and runs items of generation `gen` until none is left to claim; answers how many it ran.
std::uint64_t work(Shared& s, std::uint32_t gen) {
  std::uint64_t ran = 0;
  std::uint64_t word = s.state.load(std::memory_order_acquire);
  while (generation(word) == gen && next_item(word) < item_count(word)) {
    if (!s.state.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      continue;
    }
    const std::size_t index = static_cast<std::size_t>(next_item(word));
    s.fn.load(std::memory_order_relaxed)(s.job.load(std::memory_order_relaxed), index);
    s.done.fetch_add(1, std::memory_order_release);
    ++ran;
    word = s.state.load(std::memory_order_acquire);
  }
  return ran;
}

// `seen`: the generation when the pool was made. A worker that starts late (thread creation is slow on some
// systems) still takes part in the jobs published before it ran.
void worker_main(std::shared_ptr<Shared> shared, std::size_t number, std::uint32_t seen) {
  Shared& s = *shared;
  platform::set_thread_name("audio-worker-" + std::to_string(number));
  platform::set_realtime_priority();
  flush_denormals();

  for (;;) {
    // Idle: spin, then sleep, until a new generation appears. A worker woken from sleep starts working at once.
    auto spin_until = Clock::now() + SPIN_AFTER_JOB;
    s.spinning.fetch_add(1, std::memory_order_seq_cst);
    for (bool published = false; !published;) {
      if (s.shutdown.load(std::memory_order_acquire)) return;
      for (int i = 0; i < 64; ++i) {
        pause();
        if (generation(s.state.load(std::memory_order_acquire)) != seen) {
          published = true;
          break;
        }
      }
      if (published) break;
      const auto now = Clock::now();
      if (now < spin_until) continue;
      // Before an expected job, sleep until its lead; around it, spin; otherwise sleep until a publication.
      auto timeout = SLEEP_TIMEOUT;
      const std::uint64_t expected = s.expected.load(std::memory_order_relaxed);
      if (number <= (expected & 0xFF)) {
        const Clock::time_point due{std::chrono::microseconds(expected >> 8)};
        if (now < due - LEAD) {
          timeout = std::chrono::ceil<std::chrono::microseconds>(due - LEAD - now);
        } else if (now < due + LATE) {
          spin_until = due + LATE;
          continue;
        }
      }
      s.spinning.fetch_sub(1, std::memory_order_seq_cst);
      s.sleepers.fetch_add(1, std::memory_order_seq_cst);
      const std::uint64_t bit = timeout == SLEEP_TIMEOUT && number <= 64 ? std::uint64_t{1} << (number - 1) : 0;
      if (bit != 0) s.untimed.fetch_or(bit, std::memory_order_seq_cst);
      const std::uint32_t ticket = s.wake_word.load(std::memory_order_seq_cst);
      bool woken = true;
      if (generation(s.state.load(std::memory_order_seq_cst)) == seen && !s.shutdown.load(std::memory_order_seq_cst) &&
          s.expected.load(std::memory_order_seq_cst) == expected) {
        woken = platform::wait_on_address(s.wake_word, ticket, timeout);
      }
      if (bit != 0) s.untimed.fetch_and(~bit, std::memory_order_seq_cst);
      s.sleepers.fetch_sub(1, std::memory_order_seq_cst);
      s.spinning.fetch_add(1, std::memory_order_seq_cst);
      published = generation(s.state.load(std::memory_order_acquire)) != seen;
      // Woken ahead of a job: spin for it. Woken by the timer: spin around the expected job.
      if (!woken && number <= (s.expected.load(std::memory_order_relaxed) & 0xFF)) {
        s.woken_ahead.fetch_add(1, std::memory_order_relaxed);
      }
      spin_until = woken ? Clock::now() + SPIN_AFTER_WAKE : Clock::now();
    }
    s.spinning.fetch_sub(1, std::memory_order_seq_cst);
    if (s.shutdown.load(std::memory_order_acquire)) return;
    // Work on the new generation; one published meanwhile is found at once.
    for (;;) {
      flush_denormals();
      const std::uint32_t gen = generation(s.state.load(std::memory_order_acquire));
      const std::uint64_t ran = work(s, gen);
      if (ran > 0) s.worker_items.fetch_add(ran, std::memory_order_relaxed);
      seen = gen;
      if (generation(s.state.load(std::memory_order_acquire)) == seen) break;
    }
  }
}

}  // namespace

Pool::Pool(std::size_t workers) : shared_(std::make_shared<Shared>()) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back(worker_main, shared_, i + 1, generation(shared_->state.load(std::memory_order_acquire)));
    } catch (const std::system_error&) {
      // A worker that cannot start is left out; the others share its work.
    }
  }
}

Pool::~Pool() {
  Shared& s = *shared_;
  s.shutdown.store(true, std::memory_order_seq_cst);
  s.state.fetch_add(std::uint64_t{1} << 32, std::memory_order_seq_cst);
  s.wake_word.fetch_add(1, std::memory_order_seq_cst);
  platform::wake_all(s.wake_word);
  for (std::thread& t : threads_) t.join();
}

void Pool::wake_ahead(std::size_t helpers) {
  Shared& s = *shared_;
  if (s.sleepers.load(std::memory_order_seq_cst) == 0) return;
  const std::size_t wanted = std::min(helpers, threads_.size());
  const std::size_t spinning = s.spinning.load(std::memory_order_seq_cst);
  if (wanted <= spinning) return;
  // A worker woken before the publication finds its generation unchanged and spins until the job arrives.
  platform::wake_some(s.wake_word, static_cast<int>(wanted - spinning));
}

void Pool::expect(Clock::time_point due, std::size_t helpers) {
  Shared& s = *shared_;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(due.time_since_epoch()).count();
  const std::size_t wanted = micros <= 0 ? 0 : std::min<std::size_t>(helpers, 64);
  const std::uint64_t word = wanted == 0 ? 0 : static_cast<std::uint64_t>(micros) << 8 | wanted;
  if (s.expected.load(std::memory_order_relaxed) == word) return;
  s.expected.store(word, std::memory_order_seq_cst);
  // A worker it needs that sleeps without a timer (it was not needed before, or the last expected job never came)
  // is woken to read it. Workers that read expectations after each job sleep with a timer.
  const std::uint64_t needed = wanted == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << wanted) - 1;
  if ((s.untimed.load(std::memory_order_seq_cst) & needed) != 0) {
    s.wake_word.fetch_add(1, std::memory_order_seq_cst);
    platform::wake_all(s.wake_word);
  }
}

std::uint64_t Pool::woken_ahead() const { return shared_->woken_ahead.load(std::memory_order_relaxed); }

std::uint64_t Pool::worker_items() const { return shared_->worker_items.load(std::memory_order_relaxed); }

std::size_t Pool::default_workers() {
  const unsigned cores = platform::physical_cores();
  return cores > 1 ? cores - 1 : 0;
}

void Pool::run_erased(std::size_t count, void* job, JobFn fn) {
  if (count == 0) return;
  if (count == 1 || threads_.empty()) {
    for (std::size_t i = 0; i < count; ++i) fn(job, i);
    return;
  }
  Shared& s = *shared_;
  const std::uint64_t n = count < 65535 ? count : 65535;
  s.job.store(job, std::memory_order_relaxed);
  s.fn.store(fn, std::memory_order_relaxed);
  s.done.store(0, std::memory_order_relaxed);
  const std::uint64_t old = s.state.load(std::memory_order_relaxed);
  const std::uint32_t gen = generation(old) + 1;
  s.state.exchange(std::uint64_t{gen} << 32 | n << 16, std::memory_order_seq_cst);
  s.wake_word.fetch_add(1, std::memory_order_seq_cst);
  // Wake only as many sleepers as there are items for besides this thread and the spinning workers.
  wake_ahead(static_cast<std::size_t>(n - 1));

  work(s, gen);
  while (s.done.load(std::memory_order_acquire) < n) pause();
  // Items beyond 65535 (never in the engine) run here.
  for (std::size_t i = n; i < count; ++i) fn(job, i);
}

}  // namespace engine::pool

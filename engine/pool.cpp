#include "engine/pool.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/denormals.h"
#include "platform/futex.h"
#include "platform/thread.h"

namespace engine::pool {

// State word: generation << 32 | item count << 16 | next unclaimed item. What every thread writes often sits on a
// cache line of its own, apart from the state word the idle workers spin on.
struct Pool::Shared {
  explicit Shared(std::size_t workers) : worker_count(workers), times(std::make_unique<WorkerTimes[]>(workers)) {}

  alignas(64) std::atomic<std::uint64_t> state{0};
  std::atomic<void*> job{nullptr};
  std::atomic<JobFn> fn{nullptr};
  // Bumped by every publication and by every expectation or scheduling change that sleepers must see.
  std::atomic<std::uint32_t> wake_word{0};
  std::atomic<bool> shutdown{false};
  // Items finished in the current generation.
  alignas(64) std::atomic<std::uint32_t> done{0};
  alignas(64) std::atomic<std::uint32_t> sleepers{0};
  // Workers spinning while idle: they see a publication without being woken.
  std::atomic<std::uint32_t> spinning{0};
  // Workers woken for the current block that have not run yet: no one needs to wake them again.
  std::atomic<std::uint32_t> on_the_way{0};
  // Items the workers (not the publishing thread) have run, ever.
  std::atomic<std::uint64_t> worker_items{0};
  // Workers asleep without a timer: bit n - 1 for worker n (the first 64).
  std::atomic<std::uint64_t> untimed{0};
  // Times a worker woke on its timer to spin for an expected job, ever.
  std::atomic<std::uint64_t> woken_ahead{0};
  // The next job's due time (µs on the steady clock, AT_ONCE: right after the current one) << 8 | the helpers it
  // needs (0: none expected).
  alignas(64) std::atomic<std::uint64_t> expected{0};
  // The publisher's scheduling for the workers: serial << 48 | policy << 32 | priority << 16 | nice (16 bits each).
  std::atomic<std::uint64_t> scheduling{0};


  // Each worker's own times, on a line of its own.
  struct alignas(64) WorkerTimes {
    std::atomic<std::int64_t> working_ns{0};
    std::atomic<std::int64_t> waiting_ns{0};
  };
  std::size_t worker_count;
  std::unique_ptr<WorkerTimes[]> times;
};

namespace {

using Shared = Pool::Shared;
using Clock = Pool::Clock;
using std::chrono::microseconds;

// The due time of a job that follows the current one at once.
constexpr std::uint64_t AT_ONCE = 1;
// A worker's first guess of how late its timer wakes it, before it has measured; and the bounds of what it learns.
constexpr Clock::duration FIRST_LEAD = microseconds(200);
constexpr Clock::duration LEAST_LEAD = microseconds(5);
constexpr Clock::duration MOST_LEAD = microseconds(2000);
// What a worker may spin, in percent of the time it works (under the tenth the pool is held to, with a margin), and
// the most it saves up for spinning later.
constexpr int SPIN_SHARE_PERCENT = 8;
constexpr Clock::duration MOST_CREDIT = 2 * MOST_LEAD;
// A worker woken by a publisher before the publication (the serial start of a block) spins this long for it.
constexpr Clock::duration SPIN_AFTER_WAKE = microseconds(300);
// An idle worker sleeps until a publication needs it: the wake protocol loses no wake, so no time-out wakes an idle
// engine's workers (a day stands for none).
constexpr microseconds SLEEP_TIMEOUT = std::chrono::hours(24);

// Pools get numbers of their own, and each publishing thread keeps the number of the pool it was last followed by:
// a thread id may be handed to a new thread once the old one ended, a thread's own storage never is.
std::atomic<std::uint64_t> pools_made{0};
thread_local std::uint64_t followed_by = 0;

std::uint32_t generation(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
std::uint64_t item_count(std::uint64_t word) { return (word >> 16) & 0xFFFF; }
std::uint64_t next_item(std::uint64_t word) { return word & 0xFFFF; }
std::uint64_t due_of(std::uint64_t expected) { return expected >> 8; }
std::size_t helpers_of(std::uint64_t expected) { return static_cast<std::size_t>(expected & 0xFF); }

std::uint64_t pack(std::uint16_t serial, const platform::Scheduling& s) {
  return std::uint64_t{serial} << 48 | std::uint64_t{static_cast<std::uint16_t>(s.policy)} << 32 |
         std::uint64_t{static_cast<std::uint16_t>(s.priority)} << 16 | static_cast<std::uint16_t>(s.nice);
}
platform::Scheduling unpack(std::uint64_t word) {
  return {static_cast<std::int16_t>(word >> 32), static_cast<std::int16_t>(word >> 16),
          static_cast<std::int16_t>(word)};
}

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

void add(std::atomic<std::int64_t>& total, Clock::duration d) {
  total.store(total.load(std::memory_order_relaxed) + std::chrono::nanoseconds(d).count(), std::memory_order_relaxed);
}

// What one worker spends spinning, and how far ahead of a due job it sets its timer. Every spin (ahead of a due job,
// after a timer that fired late, after a wake ahead of a publication, between the chunks of a block) is paid from
// one account that its work fills by SPIN_SHARE_PERCENT of the time the work took: the time it spins, as measured,
// stays under that share of the time it works, however late its timers fire. It learns how late its timer wakes it
// (a figure that rises fast with a late wake and falls slowly with prompt ones, so that it stays near the late end of
// what the worker meets) and leads by as much of it as it can pay for: where timers are steady that is all of it;
// where they are not, the worker rather comes a little late now and then than spin away a core.
class Spending {
 public:
  // How far ahead of a due job the timer is set: the lead aimed at, as far as the account pays for a spin of a lead
  // on either side of the due time.
  Clock::duration lead() const { return std::clamp(std::min(lead_, allowance() / 2), LEAST_LEAD, MOST_LEAD); }
  // How long the worker may spin now.
  Clock::duration allowance() const { return std::max(credit_, Clock::duration::zero()); }

  void learn_lateness(Clock::duration late) {
    late = std::clamp(late, Clock::duration::zero(), MOST_LEAD);
    late_ += late > late_ ? (late - late_) / 4 : -((late_ - late) / 32);
    lead_ = std::clamp(lead_, LEAST_LEAD, std::max(LEAST_LEAD, late_));
  }
  void spent(Clock::duration spun) {
    credit_ -= spun;
    spent_ += spun;
  }
  // After a share of a job that took `worked`: fills the account, and aims the lead so that what the worker spends
  // between shares comes near what a share pays.
  void earned(Clock::duration worked) {
    const Clock::duration pay = worked * SPIN_SHARE_PERCENT / 100;
    credit_ = std::min(credit_ + pay, MOST_CREDIT);
    lead_ += (pay - spent_) / 4;
    lead_ = std::clamp(lead_, LEAST_LEAD, std::max(LEAST_LEAD, late_));
    spent_ = {};
  }

 private:
  Clock::duration late_ = FIRST_LEAD;
  Clock::duration lead_ = FIRST_LEAD;
  Clock::duration credit_{};
  Clock::duration spent_{};  // since the last share of a job
};

// Wakes sleeping workers until `wanted` are up (spinning, or woken and not yet running), at most `most` of them with
// this call.
void wake_up_to(Shared& s, std::size_t wanted, std::size_t most) {
  if (s.sleepers.load(std::memory_order_seq_cst) == 0) return;
  const std::size_t up = s.spinning.load(std::memory_order_seq_cst) + s.on_the_way.load(std::memory_order_seq_cst);
  if (wanted <= up) return;
  const std::size_t count = std::min(wanted - up, most);
  s.on_the_way.fetch_add(static_cast<std::uint32_t>(count), std::memory_order_seq_cst);
  platform::wake_some(s.wake_word, static_cast<int>(count));
}

// The publisher's scheduling, once it differs from `applied`.
bool scheduling_changed(const Shared& s, std::uint64_t applied) {
  return s.scheduling.load(std::memory_order_acquire) != applied;
}

// Takes the publisher's scheduling when it changed since `applied`.
void follow_publisher(Shared& s, std::uint64_t& applied) {
  const std::uint64_t wanted = s.scheduling.load(std::memory_order_acquire);
  if (wanted == applied) return;
  applied = wanted;
  platform::follow_scheduling(unpack(wanted));
}

// One worker's idle time: spinning while a job it is needed for is due within its lead, sleeping otherwise.
class Idle {
 public:
  Idle(Shared& s, std::size_t number) : s_(s), number_(number), times_(s.times[number - 1]) {}

  // Waits until a generation other than `seen` is published: true, or shutdown: false.
  bool wait(std::uint32_t seen) {
    seen_ = seen;
    spun_for_ = 0;
    for (;;) {
      follow_publisher(s_, scheduling_);
      if (s_.shutdown.load(std::memory_order_acquire)) return false;
      if (published()) return true;
      const auto now = Clock::now();
      const std::uint64_t expected = s_.expected.load(std::memory_order_seq_cst);
      const bool needed = number_ <= helpers_of(expected) && expected != spun_for_;
      if (needed && due_of(expected) == AT_ONCE) {
        if (spin_until(now + spending_.lead(), expected)) return true;
        continue;
      }
      if (needed) {
        const Clock::time_point due{microseconds(due_of(expected))};
        const Clock::duration lead = spending_.lead();
        if (now < due - lead) {
          if (sleep(expected, due - lead)) return true;
          continue;
        }
        // A timer that fired late still spins a lead's time for a job that is late too.
        const auto until = timer_woke_ ? std::max(due, now) + lead : due + lead;
        timer_woke_ = false;
        if (now < due) up_ahead(expected);  // already within its lead: spinning ahead, no timer needed
        if (now < until) {
          if (spin_until(until, expected)) return true;
          continue;
        }
      }
      if (sleep(expected, std::nullopt)) return true;
    }
  }

  Shared::WorkerTimes& times() { return times_; }
  // Takes the publisher's scheduling when it changed: before each job too, as jobs may follow back to back.
  void follow() { follow_publisher(s_, scheduling_); }
  // After a share of a job that took `worked`.
  void settle(Clock::duration worked) { spending_.earned(worked); }

  // On a new job: wakes as many sleeping workers as its unclaimed items need besides this one. The publisher wakes
  // one worker at most (a wake costs the waking thread several microseconds on some systems); the first worker up
  // wakes the rest.
  void wake_others_for_job() {
    const std::uint64_t word = s_.state.load(std::memory_order_acquire);
    if (generation(word) == seen_) return;
    wake_others(static_cast<std::size_t>(item_count(word) - std::min(next_item(word), item_count(word))));
  }

 private:
  bool published() const { return generation(s_.state.load(std::memory_order_acquire)) != seen_; }

  // Wakes sleepers until `wanted` workers besides this one are up.
  void wake_others(std::size_t wanted) {
    wanted = std::min(wanted, s_.worker_count);
    if (wanted > 1) wake_up_to(s_, wanted - 1, wanted - 1);
  }

  // Spins until a publication (true) or `end`, as long as the account pays for it; an expectation spun out is not
  // spun for again.
  bool spin_until(Clock::time_point end, std::uint64_t expected) {
    const auto since = Clock::now();
    end = std::min(end, since + spending_.allowance());
    bool found = published();
    if (!found && since < end) {
      s_.spinning.fetch_add(1, std::memory_order_seq_cst);
      for (auto now = since; !found && now < end && !s_.shutdown.load(std::memory_order_relaxed);
           now = Clock::now()) {
        for (int i = 0; i < 64 && !found; ++i) {
          pause();
          found = published();
        }
      }
      s_.spinning.fetch_sub(1, std::memory_order_seq_cst);
      const auto spun = Clock::now() - since;
      add(times_.waiting_ns, spun);
      spending_.spent(spun);
    }
    if (!found) spun_for_ = expected;
    return found;
  }

  // A wake meant for a sleeper has reached this one.
  void arrived() {
    std::uint32_t n = s_.on_the_way.load(std::memory_order_relaxed);
    while (n > 0 && !s_.on_the_way.compare_exchange_weak(n, n - 1, std::memory_order_seq_cst)) {
    }
  }

  // Counts this worker up ahead of `expected`, once per expected job.
  void up_ahead(std::uint64_t expected) {
    if (counted_for_ == expected) return;
    counted_for_ = expected;
    s_.woken_ahead.fetch_add(1, std::memory_order_relaxed);
  }

  // Sleeps until `until` (none: until woken). True when a publication is found on waking; a publisher's wake before
  // its publication is answered by spinning for it.
  bool sleep(std::uint64_t expected, std::optional<Clock::time_point> until) {
    const auto now = Clock::now();
    const microseconds timeout =
        until ? std::chrono::ceil<microseconds>(*until - now) : SLEEP_TIMEOUT;
    const std::uint64_t bit = !until && number_ <= 64 ? std::uint64_t{1} << (number_ - 1) : 0;
    s_.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (bit != 0) s_.untimed.fetch_or(bit, std::memory_order_seq_cst);
    const std::uint32_t ticket = s_.wake_word.load(std::memory_order_seq_cst);
    bool woken = true;
    if (!published() && !s_.shutdown.load(std::memory_order_seq_cst) &&
        s_.expected.load(std::memory_order_seq_cst) == expected) {
      woken = platform::wait_on_address(s_.wake_word, ticket, timeout);
      if (woken) arrived();
    }
    if (bit != 0) s_.untimed.fetch_and(~bit, std::memory_order_seq_cst);
    s_.sleepers.fetch_sub(1, std::memory_order_seq_cst);
    if (!woken) {
      // The timer fired: its lateness is learned and the wake counted even where a publication this worker slept
      // through waits to be looked at.
      timer_woke_ = true;
      spending_.learn_lateness(Clock::now() - *until);
      const std::uint64_t now_expected = s_.expected.load(std::memory_order_relaxed);
      if (number_ <= helpers_of(now_expected)) up_ahead(now_expected);
      return published();
    }
    if (published()) return true;
    // Woken with the same expectation: a publisher wants this worker, and the others the job needs, for the job it
    // is about to publish.
    if (s_.expected.load(std::memory_order_seq_cst) == expected && !s_.shutdown.load(std::memory_order_acquire) &&
        !scheduling_changed(s_, scheduling_)) {
      wake_others(helpers_of(expected));
      return spin_until(Clock::now() + SPIN_AFTER_WAKE, spun_for_);
    }
    return false;
  }

  Shared& s_;
  std::size_t number_;
  Shared::WorkerTimes& times_;
  Spending spending_;
  bool timer_woke_ = false;
  std::uint32_t seen_ = 0;
  // The publisher's scheduling as this worker last took it.
  std::uint64_t scheduling_ = 0;
  // The expectation this worker has spun out without its job coming: it sleeps until a new one.
  std::uint64_t spun_for_ = 0;
  // The expected job this worker was last counted up ahead of.
  std::uint64_t counted_for_ = 0;
};

// `seen`: the generation when the pool was made. A worker that starts late (thread creation is slow on some
// systems) still takes part in the jobs published before it ran.
void worker_main(std::shared_ptr<Shared> shared, std::size_t number, std::uint32_t seen) {
  Shared& s = *shared;
  platform::set_thread_name("audio-worker-" + std::to_string(number));
  platform::use_precise_timers();
  flush_denormals();
  Idle idle(s, number);

  for (;;) {
    if (!idle.wait(seen)) return;
    if (s.shutdown.load(std::memory_order_acquire)) return;
    // Work on the new generation; one published meanwhile is found at once.
    const auto since = Clock::now();
    idle.wake_others_for_job();
    for (;;) {
      idle.follow();
      flush_denormals();
      const std::uint32_t gen = generation(s.state.load(std::memory_order_acquire));
      const std::uint64_t ran = work(s, gen);
      if (ran > 0) s.worker_items.fetch_add(ran, std::memory_order_relaxed);
      seen = gen;
      if (generation(s.state.load(std::memory_order_acquire)) == seen) break;
    }
    const auto worked = Clock::now() - since;
    add(idle.times().working_ns, worked);
    idle.settle(worked);
  }
}

}  // namespace

Pool::Pool(std::size_t workers) : shared_(std::make_shared<Shared>(workers)), number_(++pools_made) {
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

void Pool::follow_caller() {
  if (followed_by == number_) return;
  followed_by = number_;
  Shared& s = *shared_;
  const auto serial = static_cast<std::uint16_t>((s.scheduling.load(std::memory_order_relaxed) >> 48) + 1);
  s.scheduling.store(pack(serial, platform::current_scheduling()), std::memory_order_seq_cst);
  // Sleeping workers take it at once, not at their next job.
  s.wake_word.fetch_add(1, std::memory_order_seq_cst);
  if (s.sleepers.load(std::memory_order_seq_cst) > 0) platform::wake_all(s.wake_word);
}

void Pool::wake_ahead(std::size_t helpers) {
  if (helpers > 0) wake_up_to(*shared_, 1, 1);
}

void Pool::expect(Clock::time_point due, std::size_t helpers) {
  const auto micros = std::chrono::duration_cast<microseconds>(due.time_since_epoch()).count();
  const std::size_t wanted = micros <= static_cast<std::int64_t>(AT_ONCE) ? 0 : std::min<std::size_t>(helpers, 64);
  store_expectation(wanted == 0 ? 0 : static_cast<std::uint64_t>(micros) << 8 | wanted, wanted);
}

void Pool::expect_at_once(std::size_t helpers) {
  const std::size_t wanted = std::min<std::size_t>(helpers, 64);
  store_expectation(wanted == 0 ? 0 : AT_ONCE << 8 | wanted, wanted);
}

void Pool::store_expectation(std::uint64_t word, std::size_t wanted) {
  Shared& s = *shared_;
  if (s.expected.load(std::memory_order_relaxed) == word) return;
  s.expected.store(word, std::memory_order_seq_cst);
  // A worker it needs that sleeps without a timer (it was not needed before, or the last expected job never came)
  // is woken to read it. Workers that read expectations after each job sleep with a timer.
  const std::uint64_t needed = wanted >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << wanted) - 1;
  if ((s.untimed.load(std::memory_order_seq_cst) & needed) != 0) {
    s.wake_word.fetch_add(1, std::memory_order_seq_cst);
    platform::wake_all(s.wake_word);
  }
}

std::uint64_t Pool::woken_ahead() const { return shared_->woken_ahead.load(std::memory_order_relaxed); }

Pool::Times Pool::times() const {
  Times total;
  for (std::size_t i = 0; i < shared_->worker_count; ++i) {
    total.working += std::chrono::nanoseconds(shared_->times[i].working_ns.load(std::memory_order_relaxed));
    total.waiting += std::chrono::nanoseconds(shared_->times[i].waiting_ns.load(std::memory_order_relaxed));
  }
  return total;
}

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
  s.on_the_way.store(0, std::memory_order_relaxed);
  // Items beyond 65535 (never in the engine) run here.
  for (std::size_t i = n; i < count; ++i) fn(job, i);
}

}  // namespace engine::pool

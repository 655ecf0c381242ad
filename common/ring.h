#pragma once
// Fixed-capacity single-producer single-consumer ring for real-time use.
// One thread pushes, one thread pops. Push and pop never allocate, lock or wait;
// a full ring refuses the push.
//
// Each side keeps its own copy of the other side's position and reads the shared one only when its copy says the
// ring is full (producer) or empty (consumer): a steady stream costs no load of the line the other thread writes.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace common {

template <typename T>
class Ring {
 public:
  // Holds at most `capacity` elements. Allocates once, here.
  explicit Ring(std::size_t capacity)
      : capacity_(capacity),
        mask_(std::bit_ceil(capacity < 1 ? std::size_t{1} : capacity) - 1),
        slots_(std::make_unique<T[]>(mask_ + 1)) {}

  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Producer side.
  bool push(T value) { return push_with_room(std::move(value), 1); }

  // Pushes only while at least `room` slots (1 or more) are free before the push; reads the consumer's position only
  // when the producer's copy of it leaves fewer.
  bool push_with_room(T value, std::size_t room) {
    if (!has_free(room)) return false;
    const std::uint64_t tail = producer_.tail.load(std::memory_order_relaxed);
    slots_[tail & mask_] = std::move(value);
    producer_.tail.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Free slots as the producer sees them now (never more than the truth).
  std::size_t free_slots() const {
    return capacity_ - static_cast<std::size_t>(producer_.tail.load(std::memory_order_relaxed) - refresh_head());
  }

  // Whether at least `count` slots are free (producer side); reads the consumer's position only when the
  // producer's copy of it leaves fewer.
  bool has_free(std::size_t count) const {
    const std::uint64_t tail = producer_.tail.load(std::memory_order_relaxed);
    return capacity_ - (tail - producer_.head_seen) >= count || capacity_ - (tail - refresh_head()) >= count;
  }

  // Consumer side.
  std::optional<T> pop() {
    const std::uint64_t head = consumer_.head.load(std::memory_order_relaxed);
    if (head == consumer_.tail_seen && head == refresh_tail()) return std::nullopt;
    std::optional<T> value(std::move(slots_[head & mask_]));
    consumer_.head.store(head + 1, std::memory_order_release);
    return value;
  }

  // The oldest element without removing it, or null when empty (consumer side).
  const T* peek() const {
    const std::uint64_t head = consumer_.head.load(std::memory_order_relaxed);
    if (head == consumer_.tail_seen && head == refresh_tail()) return nullptr;
    return &slots_[head & mask_];
  }

  // Elements waiting; exact for either side's own view.
  std::size_t size() const {
    return static_cast<std::size_t>(producer_.tail.load(std::memory_order_acquire) -
                                    consumer_.head.load(std::memory_order_acquire));
  }
  bool empty() const { return size() == 0; }

 private:
  static constexpr std::size_t kLine = 64;

  // The consumer's position as the producer last read it (producer thread only).
  std::uint64_t refresh_head() const {
    producer_.head_seen = consumer_.head.load(std::memory_order_acquire);
    return producer_.head_seen;
  }
  // The producer's position as the consumer last read it (consumer thread only).
  std::uint64_t refresh_tail() const {
    consumer_.tail_seen = producer_.tail.load(std::memory_order_acquire);
    return consumer_.tail_seen;
  }

  // Each side's own position beside its copy of the other's, one cache line per side.
  struct alignas(kLine) Producer {
    std::atomic<std::uint64_t> tail{0};
    mutable std::uint64_t head_seen = 0;
  };
  struct alignas(kLine) Consumer {
    std::atomic<std::uint64_t> head{0};
    mutable std::uint64_t tail_seen = 0;
  };

  const std::size_t capacity_;
  const std::size_t mask_;
  std::unique_ptr<T[]> slots_;
  Producer producer_;
  Consumer consumer_;
};

}  // namespace common

#pragma once
// A fixed-capacity list of block events: room for 1024, never grows.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/midi_event.h"

namespace engine::audio {

class EventList {
 public:
  static constexpr std::size_t CAPACITY = 1024;
  // The last places are kept for what lets go of sound (a release, the wheel's centre), as a crowded MIDI event
  // queue keeps its last ones: other events fill the list up to CAPACITY - RESERVED.
  static constexpr std::size_t RESERVED = 128;

  // False when there is no room for it (the event is not kept).
  bool push(const event::BlockEvent& e) {
    if (size_ >= CAPACITY - RESERVED && (size_ == CAPACITY || !event::lets_go(e.status, e.data1, e.data2)))
      return false;
    events_[size_++] = e;
    return true;
  }
  void clear() { size_ = 0; }

  // A centre of the wheel on this channel that found no room: it is owed, and opens the next block.
  void owe_centre(std::uint8_t channel) { owed_centres_ |= static_cast<std::uint16_t>(1u << (channel & 0x0F)); }
  // Empties the list for the next block, which starts with the centres owed, at offset 0.
  void next_block() {
    size_ = 0;
    for (; owed_centres_ != 0; owed_centres_ &= static_cast<std::uint16_t>(owed_centres_ - 1)) {
      const auto channel = static_cast<std::uint8_t>(std::countr_zero(owed_centres_));
      events_[size_++] = {0, static_cast<std::uint8_t>(0xE0 | channel), 0x00, 0x40};
    }
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == CAPACITY; }
  const event::BlockEvent& operator[](std::size_t i) const { return events_[i]; }
  std::span<const event::BlockEvent> view() const { return {events_.data(), size_}; }
  event::BlockEvent* begin() { return events_.data(); }
  event::BlockEvent* end() { return events_.data() + size_; }

  // Keeps the events for which `keep` holds, in order.
  template <typename Keep>
  void keep_if(Keep keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      if (keep(events_[i])) events_[kept++] = events_[i];
    }
    size_ = kept;
  }

  // Stable sort by offset; equal offsets keep their order. Never allocates.
  void sort_by_offset() {
    const auto by_offset = [](const event::BlockEvent& a, const event::BlockEvent& b) { return a.offset < b.offset; };
    if (std::is_sorted(begin(), end(), by_offset)) return;
    // Bottom-up merge sort through the scratch array.
    event::BlockEvent* from = events_.data();
    event::BlockEvent* to = scratch_.data();
    for (std::size_t width = 1; width < size_; width *= 2) {
      for (std::size_t lo = 0; lo < size_; lo += 2 * width) {
        const std::size_t mid = std::min(lo + width, size_);
        const std::size_t hi = std::min(lo + 2 * width, size_);
        std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, by_offset);
      }
      std::swap(from, to);
    }
    if (from != events_.data()) std::copy(from, from + size_, events_.data());
  }

 private:
  std::array<event::BlockEvent, CAPACITY> events_{};
  std::array<event::BlockEvent, CAPACITY> scratch_{};
  std::size_t size_ = 0;
  std::uint16_t owed_centres_ = 0;  // bit c: channel c
};

}  // namespace engine::audio

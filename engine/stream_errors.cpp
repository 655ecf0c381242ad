/*
 * Guards one text with a sequence counter: record makes it odd, stores the characters and makes it
 * even again, and last copies until the counter was even and unchanged around the copy.
 */
#include "engine/stream_errors.h"

#include <algorithm>

namespace engine::audio {

void StreamErrorText::record(std::string_view text) {
  std::uint32_t sequence = sequence_.load(std::memory_order_relaxed);
  if (sequence % 2 != 0 ||
      !sequence_.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire))
    return;
  // Pairs with the acquire fence in last: a reader that saw a new character also sees the counter
  // moved, and retries.
  std::atomic_thread_fence(std::memory_order_release);
  const std::size_t length = std::min(text.size(), kCapacity);
  for (std::size_t i = 0; i < length; ++i) text_[i].store(text[i], std::memory_order_relaxed);
  length_.store(static_cast<std::uint32_t>(length), std::memory_order_relaxed);
  sequence_.store(sequence + 2, std::memory_order_release);
}

std::string StreamErrorText::last() const {
  std::string text;
  for (;;) {
    const std::uint32_t before = sequence_.load(std::memory_order_acquire);
    if (before % 2 != 0) continue;
    text.resize(length_.load(std::memory_order_relaxed));
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = text_[i].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) == before) return text;
  }
}

}  // namespace engine::audio

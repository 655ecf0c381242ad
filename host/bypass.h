#pragma once
// Effect bypass bits in the shared block: bit k = effect k bypassed. The audio thread reads the same words,
// so every bit is written with an atomic OR or AND.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/stats.h"

namespace kelvane::run {

inline bool bypassed(const std::atomic<std::uint32_t>& mask, std::size_t index) {
  return (mask.load(std::memory_order_relaxed) >> index & 1u) != 0;
}

inline void set_bypass(std::atomic<std::uint32_t>& mask, std::size_t index, bool on) {
  const std::uint32_t bit = 1u << index;
  if (on) {
    mask.fetch_or(bit, std::memory_order_relaxed);
  } else {
    mask.fetch_and(~bit, std::memory_order_relaxed);
  }
}

// After effect `removed` left the chain: later effects keep their bypass state one place forward; the last
// place is cleared.
inline void shift_bypass_down(std::atomic<std::uint32_t>& mask, std::size_t removed) {
  constexpr std::size_t last = engine::audio::MAX_EFFECTS - 1;
  for (std::size_t p = removed; p < last; ++p) set_bypass(mask, p, bypassed(mask, p + 1));
  set_bypass(mask, last, false);
}

}  // namespace kelvane::run

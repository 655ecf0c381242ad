#pragma once
// Lists kept one entry per tick, and tick arithmetic that stays within what a save can hold.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace song_format {

// Stable sort by tick; of the entries of one tick the last one stays, at the place of the first.
template <typename T, typename TickOf>
void keep_last_per_tick(std::vector<T>& list, TickOf tick_of) {
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return tick_of(a) < tick_of(b); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (kept > 0 && tick_of(list[kept - 1]) == tick_of(list[i])) list[kept - 1] = std::move(list[i]);
    else if (kept++ != i) list[kept - 1] = std::move(list[i]);
  }
  list.resize(kept);
}

// tick + amount, saturating at limit; a tick already beyond the limit stays where it is.
inline std::uint64_t shifted(std::uint64_t tick, std::uint64_t amount, std::uint64_t limit) {
  if (tick >= limit) return tick;
  return amount > limit - tick ? limit : tick + amount;
}

}  // namespace song_format

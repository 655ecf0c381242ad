#pragma once
// Stable sorting of lists that are made of a few sorted runs: the events of each MTrk, or a sorted list
// with a few events appended by an edit.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace song_format {

// Sorts [first, last) stably by merging its ascending runs, neighbours first, so that on ties the
// earlier element stays first. Many runs: a plain stable sort.
template <typename It, typename Less>
void merge_runs(It first, It last, Less less) {
  constexpr std::size_t kMostRuns = 32;
  std::vector<It> bounds{first};
  for (It it = first; it != last && std::next(it) != last; ++it) {
    if (!less(*std::next(it), *it)) continue;
    if (bounds.size() == kMostRuns) return std::stable_sort(first, last, less);
    bounds.push_back(std::next(it));
  }
  bounds.push_back(last);
  while (bounds.size() > 2) {
    std::vector<It> merged{first};
    for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
      if (r + 2 < bounds.size()) std::inplace_merge(bounds[r], bounds[r + 1], bounds[r + 2], less);
      merged.push_back(bounds[std::min(r + 2, bounds.size() - 1)]);
    }
    bounds = std::move(merged);
  }
}

}  // namespace song_format

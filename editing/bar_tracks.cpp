/*
 * Turns the notes of a song into runs of bars for each track and answers questions about bars by
 * binary search. The constructor fills all 16 tracks through recount_tracks, the one place that
 * writes runs and counts. Reads go through runs_in: sounds asks it for one bar, operator[] asks
 * sounds for each track, and the comparison with masks asks operator[] bar by bar. The searches
 * need the runs ascending and disjoint.
 */
#include "editing/bar_tracks.h"

#include <algorithm>

#include "song-format/bar_map.h"

namespace style_editor::song {

BarTracks::BarTracks(const song_format::Song& song, std::uint64_t bars) : bars_(bars) { recount_tracks(song, 0xFFFF); }

void BarTracks::recount_tracks(const song_format::Song& song, std::uint16_t tracks) {
  // Without bars there is no last bar to limit to: bars - 1 would wrap around.
  if (bars_ == 0 || tracks == 0) return;
  const std::uint64_t bars = bars_;
  const song_format::BarMap map(song);
  const auto bar_of = [&](std::uint64_t tick) { return std::min(map.bar_beat(tick).bar, bars - 1); };
  const std::uint64_t end = song.end_tick();
  for (std::size_t t = 0; t < 16; ++t) {
    if ((tracks >> t & 1) == 0) continue;
    std::vector<Run>& runs = runs_[t];
    runs.clear();
    counts_[t] = 0;
    // Notes come by start: a run grows while the next note begins in it or in the bar after it.
    for (const auto& note : song.tracks[t].notes(end)) {
      // The last tick is tick + len - 1, so a note of 480 ticks from tick 0 ends at 479 and stays
      // out of a bar starting at 480. A note of length 0 marks its starting bar.
      const Run bars_of_note{bar_of(note.tick), bar_of(note.len == 0 ? note.tick : note.tick + note.len - 1)};
      // After a run 0-1, a note starting in bar 2 extends it and one starting in bar 3 opens a new
      // run. The maximum keeps a long earlier note from being cut by a shorter later one.
      if (!runs.empty() && bars_of_note.first <= runs.back().last + 1)
        runs.back().last = std::max(runs.back().last, bars_of_note.last);
      else
        runs.push_back(bars_of_note);
    }
    for (const Run& run : runs) counts_[t] += run.last - run.first + 1;
  }
}

std::span<const BarTracks::Run> BarTracks::runs_in(std::uint8_t track, std::uint64_t first, std::uint64_t last) const {
  const std::vector<Run>& runs = runs_[track & 0x0F];
  // With runs 0-1 and 4-6, asking for bars 2 to 4 skips the first, which ends before 2, and
  // returns 4-6 whole, not trimmed to the range.
  const auto begin = std::partition_point(runs.begin(), runs.end(), [&](const Run& r) { return r.last < first; });
  const auto end = std::partition_point(begin, runs.end(), [&](const Run& r) { return r.first <= last; });
  return {begin, end};
}

bool BarTracks::sounds(std::uint8_t track, std::uint64_t bar) const { return !runs_in(track, bar, bar).empty(); }

std::uint16_t BarTracks::operator[](std::uint64_t bar) const {
  std::uint16_t mask = 0;
  for (std::uint8_t t = 0; t < 16; ++t)
    if (sounds(t, bar)) mask |= std::uint16_t(1u << t);
  return mask;
}

bool BarTracks::operator==(const std::vector<std::uint16_t>& masks) const {
  if (masks.size() != bars_) return false;
  for (std::uint64_t bar = 0; bar < bars_; ++bar)
    if ((*this)[bar] != masks[bar]) return false;
  return true;
}

}  // namespace style_editor::song

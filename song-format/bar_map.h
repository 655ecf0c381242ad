#pragma once
// The bars of a song laid out by its time signatures: each signature starts a run of bars of one length, so the
// bar of a tick and the first tick of a bar are a binary search over the runs and a division, however many bars
// the song has.

#include <cstdint>
#include <span>
#include <vector>

#include "song-format/song.h"

namespace song_format {

class BarMap {
 public:
  // 4/4 from tick 0 at 480 ticks per quarter.
  BarMap() : BarMap(480, {}) {}
  // The runs of the signatures, which always begin with one at tick 0 (Song::time_signatures).
  BarMap(u16 ppq, std::span<const TimeSignature> signatures);
  explicit BarMap(const Song& song) : BarMap(song.ppq, song.time_signatures()) {}

  // Bar, beat and tick in the beat of a tick, from 0: a signature starts a new bar, and a partly filled bar before
  // it counts whole.
  BarBeat bar_beat(u64 tick) const;
  // The first tick of a bar from 0; UINT64_MAX for a bar past what ticks can hold.
  u64 bar_tick(u64 bar) const;
  // The length of a beat at a tick: 4 × PPQ / the denominator in force there, at least 1.
  u64 beat_length(u64 tick) const;

 private:
  struct Run {
    u64 tick = 0;       // where the signature starts
    u64 first_bar = 0;  // the bar that starts there
    u64 length = 1;     // ticks per bar, at least 1
    u64 beat = 1;       // ticks per beat, at least 1
  };
  const Run& run_at(u64 tick) const;

  std::vector<Run> runs_;
};

}  // namespace song_format

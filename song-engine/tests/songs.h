#pragma once
// Songs made for the tests, and where their events fall in time by an independent reading of the tempo map.

#include <cmath>
#include <cstdint>
#include <vector>

#include "song-format/song.h"

namespace song_engine::testing {

using song_format::Song;
using sty_format::edit::Note;
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline Song empty_song(std::uint16_t ppq = 480) {
  Song song;
  song.ppq = ppq;
  return song;
}

inline void add_tempo(Song& song, u64 tick, u32 micros) {
  song.add_meta(tick, 0x51, {u8(micros >> 16), u8(micros >> 8), u8(micros)});
}

inline void add_signature(Song& song, u64 tick, u8 numerator, u8 denominator) {
  u8 power = 0;
  while ((1u << power) < denominator) ++power;
  song.add_meta(tick, 0x58, {numerator, power, 24, 8});
}

inline Note note(u64 tick, u64 len, u8 key, u8 vel = 100) { return Note{tick, len, key, vel, 0, 0}; }

// Quarter notes of one key on a track, from the tick on.
inline void add_quarters(Song& song, u8 track, u64 from, std::size_t count, u8 key = 60) {
  std::vector<Note> notes = song.tracks[track].notes(song.end_tick());
  for (std::size_t i = 0; i < count; ++i) notes.push_back(note(from + i * song.ppq, song.ppq / 2, key));
  song.set_notes(track, notes);
}

// The sample at which a tick plays from tick 0, integrating the tempo map in whole steps between changes.
inline double sample_of(const Song& song, u64 tick, double factor = 1.0, double rate = 48000.0) {
  const auto map = song.tempo_map();
  const double ppq = song.ppq > 0 ? song.ppq : 1;
  double seconds = 0;
  for (std::size_t i = 0; i < map.size() && map[i].tick < tick; ++i) {
    const u64 until = i + 1 < map.size() ? std::min(map[i + 1].tick, tick) : tick;
    seconds += double(until - map[i].tick) / ppq * double(map[i].micros) / 1e6;
  }
  return seconds / factor * rate;
}

}  // namespace song_engine::testing

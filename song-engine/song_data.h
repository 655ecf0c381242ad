#pragma once
// The song player's immutable copy of a song: its channel events in playing order, the tempo map and the bar
// grid, with the indices that keep every look-up of the audio thread a binary search. Built on the GUI thread,
// handed to the player by pointer, returned the same way to be freed there.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "song-format/song.h"

namespace song_engine {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;

// One playable event: a channel message of song track 0-15 (the status's channel nibble is ignored).
struct SongEv {
  u64 tick = 0;
  u8 track = 0;
  u8 status = 0;
  u8 data1 = 0;
  u8 data2 = 0;
  bool operator==(const SongEv&) const = default;

  u8 kind() const { return status & 0xF0; }
  bool note_on() const { return kind() == 0x90 && data2 > 0; }
  bool release() const { return kind() == 0x80 || (kind() == 0x90 && data2 == 0); }
};

// The metre in force from a tick on.
struct BarGrid {
  u64 tick = 0;  // the grid's origin: a bar starts here
  u64 bar = 1;   // ticks per bar
  u64 beat = 1;  // ticks per beat
  bool operator==(const BarGrid&) const = default;
};

struct SongData {
  // What a chase gathers per track: controllers 0-127, then program, channel pressure and pitch bend.
  static constexpr std::size_t CHASE_KINDS = 131;
  static constexpr u8 PROGRAM = 128, PRESSURE = 129, BEND = 130;

  std::vector<SongEv> events;  // sorted by (tick, home MTrk, sequence number): the file's order
  std::vector<song_format::TempoChange> tempo_map;
  std::vector<BarGrid> bar_grid;
  u64 end_tick = 0;
  u32 ppq = 480;

  static SongData from_song(const song_format::Song& song);

  // Microseconds per quarter at a position: the last change at or before it, else the first; 500000
  // without a map; 0 read as 1.
  u32 tempo_at(double position) const;
  // The tick of the first tempo change after the position; UINT64_MAX when none follows.
  u64 next_tempo_change(double position) const;
  // The grid at a position: the last at or before it, else the first; 4 x PPQ and PPQ from 0 without one.
  BarGrid grid_at(double position) const;
  // Index of the first event whose tick is not below the position.
  std::size_t first_at(double position) const;

  // Indices of the note events (note-on and note-off) of a track and key, ascending.
  std::span<const u32> note_events(u8 track, u8 key) const;
  // Indices of the events of a track that a chase gathers for one kind (controller, PROGRAM, PRESSURE, BEND).
  std::span<const u32> chase_events(u8 track, std::size_t kind) const;

 private:
  void index();

  std::vector<u32> note_starts_;  // 16 x 128 + 1 offsets into note_index_
  std::vector<u32> note_index_;
  std::vector<u32> chase_starts_;  // 16 x CHASE_KINDS + 1 offsets into chase_index_
  std::vector<u32> chase_index_;
};

}  // namespace song_engine

#pragma once
// The song player's immutable copy of a song: per track its channel events in playing order, the tempo map and the
// bar grid, with the indices that keep every look-up of the audio thread a binary search. Built on the GUI thread,
// handed to the player by pointer, returned the same way to be freed there. A track's part is shared by the copies
// made while that track stays the same, so that an edit rebuilds only the tracks it changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// One track's playable events in (tick, home MTrk, sequence number) order, with what orders them against the other
// tracks' events of the same tick, and its indices.
struct TrackData {
  // What a chase gathers: controllers 0-127, then program, channel pressure and pitch bend.
  static constexpr std::size_t CHASE_KINDS = 131;

  struct Order {
    u64 seq = 0;
    u16 home = 0;
  };

  std::vector<SongEv> events;
  std::vector<Order> order;  // per event

  static TrackData from_track(const song_format::SongTrack& track, u8 index);

  // Index of the first event whose tick is not below the position.
  u32 first_at(double position) const;
  // Indices of the note events (note-on and note-off) of a key, ascending.
  std::span<const u32> note_events(u8 key) const;
  // Indices of the events that a chase gathers for one kind (controller, PROGRAM, PRESSURE, BEND), ascending.
  std::span<const u32> chase_events(std::size_t kind) const;

 private:
  std::vector<u32> note_starts_;  // 128 + 1 offsets into note_index_
  std::vector<u32> note_index_;
  std::vector<u32> chase_starts_;  // CHASE_KINDS + 1 offsets into chase_index_
  std::vector<u32> chase_index_;
};

using TrackPart = std::shared_ptr<const TrackData>;
using TrackParts = std::array<TrackPart, 16>;

struct SongData {
  static constexpr std::size_t CHASE_KINDS = TrackData::CHASE_KINDS;
  static constexpr u8 PROGRAM = 128, PRESSURE = 129, BEND = 130;

  // Where playback stands in each track: the index of its next event.
  using Cursors = std::array<u32, 16>;

  TrackParts tracks;  // none: a track without events
  std::vector<song_format::TempoChange> tempo_map;
  std::vector<BarGrid> bar_grid;
  u64 end_tick = 0;
  u32 ppq = 480;

  static SongData from_song(const song_format::Song& song);
  // As from_song, taking the part of each track outside `rebuild` from `kept` where it holds one: the parts of an
  // earlier copy of this song whose tracks have not changed since.
  static SongData from_song(const song_format::Song& song, const TrackParts& kept, u16 rebuild);

  // A track's part; an empty one for a track without events.
  const TrackData& track(u8 index) const;

  // Microseconds per quarter at a position: the last change at or before it, else the first; 500000
  // without a map; 0 read as 1.
  u32 tempo_at(double position) const;
  // The tick of the first tempo change after the position; UINT64_MAX when none follows.
  u64 next_tempo_change(double position) const;
  // The grid at a position: the last at or before it, else the first; 4 x PPQ and PPQ from 0 without one.
  BarGrid grid_at(double position) const;
  // Per track, the first event whose tick is not below the position.
  Cursors first_at(double position) const;
  // The track whose event at its cursor plays next: the lowest (tick, home MTrk, sequence number), the lower
  // track on a tie; 16 when every cursor is past its track's end.
  u8 next_track(const Cursors& at) const;
};

}  // namespace song_engine

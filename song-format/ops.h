#pragma once
// Bar clips, pasting them writing each track once, and which channel events make up a channel's setup.

#include <cstdint>
#include <vector>

#include "song-format/song.h"

namespace song_format::ops {

// Copied bars: per track its notes and non-note channel events, ticks from the start of the range in the copied
// song's resolution (ticks per quarter).
struct BarClip {
  struct Part {
    std::uint64_t track = 0;
    std::vector<Note> notes;
    std::vector<ChannelMessage> events;
    bool operator==(const Part&) const = default;
  };
  std::uint64_t len = 0;
  std::vector<Part> parts;
  std::uint16_t ppq = 480;
  bool operator==(const BarClip&) const = default;
};

// Ticks of one resolution in another, to the nearest tick (a resolution of 0 counts as 1).
std::uint64_t rescaled_ticks(std::uint64_t ticks, std::uint16_t from, std::uint16_t to);
// Notes in another resolution: starts and ends to the nearest tick, each at least 1 tick long.
std::vector<Note> rescaled(std::vector<Note> notes, std::uint16_t from, std::uint16_t to);
// A clip in another resolution, for a song of that one.
BarClip rescaled(BarClip clip, std::uint16_t to);

// Song::paste copy by copy: each copy's range cleared first when replacing, its notes written after the track's notes
// as they read back, its events added.
void paste_copy_by_copy(Song& song, const BarClip& clip, std::uint64_t at, std::uint32_t times, bool replace,
                        bool retarget, std::uint64_t target);

// Song::paste writing each track once; false, changing nothing, where that would not give the song pasting copy by
// copy gives (Song::paste then pastes copy by copy).
bool paste_tracks_once(Song& song, const BarClip& clip, std::uint64_t at, std::uint32_t times, bool replace, bool retarget,
                       std::uint64_t target);

// Program changes, and the controllers of banks, setup, RPN/NRPN and channel modes.
bool is_setup_event(std::uint8_t status, std::uint8_t data1);

}  // namespace song_format::ops

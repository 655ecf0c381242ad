#pragma once
// Bar clips for paste, and which channel events make up a channel's setup.

#include <cstdint>
#include <vector>

#include "song-format/song.h"

namespace song_format::ops {

// Copied bars: per track its notes and non-note channel events, ticks from the start of the range.
struct BarClip {
  struct Part {
    std::uint64_t track = 0;
    std::vector<Note> notes;
    std::vector<ChannelMessage> events;
    bool operator==(const Part&) const = default;
  };
  std::uint64_t len = 0;
  std::vector<Part> parts;
  bool operator==(const BarClip&) const = default;
};

// Program changes, and the controllers of banks, setup, RPN/NRPN and channel modes.
bool is_setup_event(std::uint8_t status, std::uint8_t data1);

}  // namespace song_format::ops

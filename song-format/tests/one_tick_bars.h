#pragma once
// Songs whose bars are one tick long (PPQ 1 in 1/64 time) and whose end lies hundreds of millions of bars out, in a
// few dozen bytes: each gap is the longest delta a file can hold.

#include <cstdint>
#include <vector>

namespace song_format::testing {

// The longest delta time, 4 bytes of 7 bits.
inline constexpr std::uint64_t kLongestDelta = 0x0FFFFFFF;

// A format 0 file: 1/64 at tick 0, a note on key 60 at tick 0, then `gaps` gaps of kLongestDelta ticks, each ending
// in the note's release or, in every second one, the note again; End of Track at the end. One gap makes 45 bytes.
inline std::vector<std::uint8_t> one_tick_bars(std::size_t gaps) {
  std::vector<std::uint8_t> track = {0x00, 0xFF, 0x58, 0x04, 0x01, 0x06, 0x18, 0x08,  // 1/64
                                     0x00, 0x90, 0x3C, 0x64};                          // the note
  for (std::size_t gap = 0; gap < gaps; ++gap) {
    track.insert(track.end(), {0xFF, 0xFF, 0xFF, 0x7F});
    if (gap == 0) track.push_back(0x90);  // running status from then on
    track.insert(track.end(), {0x3C, std::uint8_t(gap % 2 == 0 ? 0x00 : 0x64)});
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 1, 'M', 'T', 'r', 'k'};
  const auto length = std::uint32_t(track.size());
  file.insert(file.end(), {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                           std::uint8_t(length)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace song_format::testing

#pragma once
// In which bars each song track has notes sounding, kept per track as runs of bars: what it holds grows with the
// notes, never with the number of bars, so a song whose bars are one tick long and run into the billions costs no
// more than its notes. Bars and tracks count from 0.
//
// The per-bar view the song views read: size() bars, operator[](bar) the mask of tracks sounding in a bar (bit t:
// track t), bars_with(track) the number of bars a track sounds in. Views that draw a range of bars (bar strips,
// piano roll, chord strip) walk runs(track) or runs_in(track, first, last) instead of asking bar by bar.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "song-format/song.h"

namespace style_editor::song {

class BarTracks {
 public:
  // Bars first to last (inclusive) in which a track sounds.
  struct Run {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool operator==(const Run&) const = default;
  };

  BarTracks() = default;
  // The bars of the song's notes among its `bars` bars: a note marks the bars from the one it starts in to the one
  // its last tick lies in (notes still open end at the song's end); bars past the last one count as the last.
  BarTracks(const song_format::Song& song, std::uint64_t bars);
  // Counts again the tracks of the mask (bit t: track t), the song's bars, end and time signatures as before.
  void recount_tracks(const song_format::Song& song, std::uint16_t tracks);

  // Number of bars; 0 without a song.
  std::uint64_t size() const { return bars_; }
  bool empty() const { return bars_ == 0; }
  // Bit t set when track t sounds in the bar; 0 for a bar past the end.
  std::uint16_t operator[](std::uint64_t bar) const;
  bool sounds(std::uint8_t track, std::uint64_t bar) const;
  // How many bars the track sounds in.
  std::uint64_t bars_with(std::uint8_t track) const { return counts_[track & 0x0F]; }

  // The track's runs, ascending, apart from each other by at least one silent bar.
  std::span<const Run> runs(std::uint8_t track) const { return runs_[track & 0x0F]; }
  // The runs of the track that meet the bars first to last.
  std::span<const Run> runs_in(std::uint8_t track, std::uint64_t first, std::uint64_t last) const;

  bool operator==(const BarTracks&) const = default;
  // Equal to a per-bar list of masks: as many bars, and the same mask in each.
  bool operator==(const std::vector<std::uint16_t>& masks) const;

 private:
  std::uint64_t bars_ = 0;
  std::array<std::vector<Run>, 16> runs_;
  std::array<std::uint64_t, 16> counts_{};
};

}  // namespace style_editor::song

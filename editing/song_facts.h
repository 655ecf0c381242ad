#pragma once
// What the song views read of a song in every frame, derived once per change of the song: its bars, length, first
// tempo and meter, title, first markers, and each track's name and setup. A song's revision names what it holds (its
// replacements and its history's seq); the song's state keeps the facts of the last revision asked for.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "song-format/bar_map.h"
#include "song-format/song.h"

namespace style_editor::song {

// What the open song holds: it changes with every edit, undo, redo and replacement of the song.
struct SongRevision {
  std::uint64_t replaced = 0;  // SongState::replaced
  std::uint64_t seq = 0;       // the history's seq, 0 without a history
  bool operator==(const SongRevision&) const = default;
};

struct SongFacts {
  // The markers kept by text, in the order the song lists them; the rest are only counted.
  static constexpr std::size_t kKeptMarkers = 40;

  SongFacts() = default;
  explicit SongFacts(const song_format::Song& song);

  std::uint16_t format = 0;
  std::uint16_t ppq = 480;
  std::vector<song_format::TimeSignature> signatures{song_format::TimeSignature{}};  // Song::time_signatures
  song_format::BarMap bars;  // bar, beat and tick of a tick; first tick of a bar
  std::uint64_t end_tick = 0;
  std::uint64_t bar_count = 1;  // as bar_count(song) counts them
  std::uint32_t first_tempo = 500000;  // µs per quarter of the tempo map's first entry
  std::optional<std::string> title;    // the first Track Name of the first track chunk's global events, trimmed
  std::vector<std::pair<std::uint64_t, std::string>> markers;  // the first kKeptMarkers
  std::size_t marker_count = 0;
  std::array<std::optional<std::string>, 16> track_names;  // SongTrack::name
  std::array<sty_format::edit::ChannelSetup, 16> setups;   // SongTrack::setup
};

// The song's title: the first Track Name among the global events of the first track chunk, lossy UTF-8, trimmed;
// none when empty.
std::optional<std::string> song_title(const song_format::Song& song);

}  // namespace style_editor::song

#pragma once
// The records the song's editing views keep between frames inside the song document's state: a mark of the chord
// track and a drag of one, the bar buffer with its paste mode, and an event's identity in the event list.

#include <compare>
#include <cstdint>
#include <string>

#include "song-format/ops.h"

namespace style_editor::chordtrack {

// One mark of the chord track: the chord or the section mark at a tick.
struct Sel {
  enum class Kind : std::uint8_t { Chord, Section };
  Kind kind = Kind::Chord;
  std::uint64_t tick = 0;
  bool operator==(const Sel&) const = default;

  static Sel chord(std::uint64_t tick) { return {Kind::Chord, tick}; }
  static Sel section(std::uint64_t tick) { return {Kind::Section, tick}; }
};

// A mark being dragged on the chord strip: where it came from and where it would land.
struct Drag {
  Sel::Kind kind = Sel::Kind::Chord;
  std::uint64_t origin = 0;
  std::uint64_t target = 0;
  bool operator==(const Drag&) const = default;
};

}  // namespace style_editor::chordtrack

namespace style_editor::songedit {

enum class PasteMode : std::uint8_t { Replace = 0, Mix = 1, Spread = 2 };

// Bars copied by the bar operations: per copied track its notes and performance events, and what they are ("{range},
// дорожки {tracks}").
struct BarClip {
  song_format::ops::BarClip bars;
  std::string description;
  bool operator==(const BarClip&) const = default;
};

// A channel event's identity across edits: its home MTrk and sequence number.
struct EventId {
  std::uint16_t home = 0;
  std::uint64_t seq = 0;
  auto operator<=>(const EventId&) const = default;
};

}  // namespace style_editor::songedit

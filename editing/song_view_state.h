#pragma once
// The records the song's editing views keep between frames inside the song document's state: a mark of the chord
// track and a drag of one, the bar buffer with its paste mode, an event's identity in the event list and the list's
// rows as last built.

#include <compare>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "editing/song_facts.h"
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

// A note of the listed track: its index in the list's note list and the note.
struct NoteRow {
  std::uint64_t index = 0;
  sty_format::edit::Note note;
  bool operator==(const NoteRow&) const = default;
};
// A channel event other than a note message, with its identity.
struct EventRow {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint64_t tick = 0;
  EventId id;
  bool operator==(const EventRow&) const = default;
};
using Row = std::variant<NoteRow, EventRow>;

// The rows of the event list: the track's notes (when shown) and its channel events of the kinds shown, stably sorted
// by tick, so that at one tick the notes come first.
struct EventListFrame {
  std::uint8_t track = 0;                     // the listed track, at most 15
  std::vector<sty_format::edit::Note> notes;  // the track's notes, whether shown or not
  std::vector<Row> rows;
};

// What a list's rows were built from: the song's content (its revision), the track and the kinds shown.
struct EventListKey {
  song::SongRevision song;
  std::uint8_t track = 0;
  std::uint8_t shown = 0;  // a bit per kind: notes, CC, bend, program, aftertouch
  bool operator==(const EventListKey&) const = default;
};

}  // namespace style_editor::songedit

#pragma once
// Step recording on the GUI thread: held keys make a chord, and when the last one is released the chord is
// written at the cursor with the chosen note value and the cursor moves on; rest, tie and back steps come from
// MIDI triggers (the song player's StepAction messages) or buttons. Each step gives the note change to apply to
// a song track (StepEdit::apply) or to a style's note list (StepEdit::apply_to).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "song-engine/messages.h"
#include "song-format/song.h"

namespace song_engine::step {

using sty_format::edit::Note;

// Note length in per cent of the step length, by gate index.
inline constexpr std::array<u8, 3> GATES = {50, 80, 100};

// Note values: whole to thirty-second.
inline constexpr u8 WHOLE = 0, HALF = 1, QUARTER = 2, EIGHTH = 3, SIXTEENTH = 4, THIRTY_SECOND = 5;

// A committed step: its notes (none for a rest), where it starts and how long it is.
struct Step {
  std::vector<Note> notes;
  u64 start = 0;
  u64 length = 0;
  bool operator==(const Step&) const = default;
};

// The note change of one step on one track.
struct StepEdit {
  std::vector<Note> remove;
  std::vector<Note> add;
  u8 track = 0;
  bool operator==(const StepEdit&) const = default;

  // Removes, for each note to remove, the first note of the list with its tick, length and key; then adds.
  void apply_to(std::vector<Note>& notes) const;
  // The same on the notes of the song's track, written back.
  void apply(song_format::Song& song) const;
};

struct StepRec {
  bool limited = false;
  u64 end = 0;  // when limited, no step reaches past it
  std::vector<Step> steps;
  std::vector<std::pair<u8, u8>> chord;  // (key, velocity) pressed since the last commit, each key once
  std::array<bool, 128> held{};
  u64 cursor = 0;
  // Settings, set by the caller before each input.
  bool fixed_velocity = false;
  u8 velocity = 100;
  bool dotted = false;
  bool triplet = false;
  u8 note_value = QUARTER;
  u8 gate = 1;   // index into GATES
  u8 track = 0;  // also each note's channel byte

  // A step key (note-on or note-off); the chord's edit when its last key is released.
  std::optional<StepEdit> input(const rec::StepKey& key, u32 ppq);
  // Rest, tie or back (any other value is back); the edit of a tie or back that changed notes.
  std::optional<StepEdit> action(u8 action, u32 ppq);
  // No key counts as held any more, and the chord in progress is dropped: its keys, in key order.
  std::vector<u8> forget_keys();
  // The step length in ticks for the note value, dotted and triplet settings.
  u64 step_ticks(u32 ppq) const;
};

}  // namespace song_engine::step

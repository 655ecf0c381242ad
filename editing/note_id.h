#pragma once
// A note's identity in a piano roll's selection: start tick, key and channel. Notes with the same
// identity are selected together.

#include <compare>
#include <cstdint>
#include <set>
#include <vector>

#include "sty-format/edit.h"

namespace style_editor::piano {

struct NoteId {
  std::uint64_t tick = 0;
  std::uint8_t key = 0;
  std::uint8_t channel = 0;
  auto operator<=>(const NoteId&) const = default;
};

inline NoteId id(const sty_format::edit::Note& note) { return {note.tick, note.key, note.channel}; }

// The selected notes of a roll.
using Selection = std::set<NoteId>;

inline bool selected(const Selection& selection, const sty_format::edit::Note& note) {
  return selection.contains(id(note));
}

// The identities of the notes.
inline Selection ids(const std::vector<sty_format::edit::Note>& notes) {
  Selection out;
  for (const auto& note : notes) out.insert(id(note));
  return out;
}

}  // namespace style_editor::piano

#pragma once
// A note's identity in a piano roll's selection: start tick, key and channel. Notes with the same
// identity are selected together.

#include <compare>
#include <cstdint>
#include <set>
#include <span>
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

// Whether notes are selected, quickly for long lists: notes outside the selection's tick range skip the set.
class SelectionTest {
 public:
  explicit SelectionTest(const Selection& selection)
      : selection_(selection),
        first_(selection.empty() ? 1 : selection.begin()->tick),
        last_(selection.empty() ? 0 : selection.rbegin()->tick) {}
  bool operator()(const sty_format::edit::Note& note) const {
    return note.tick >= first_ && note.tick <= last_ && selection_.contains(id(note));
  }

 private:
  const Selection& selection_;
  std::uint64_t first_;
  std::uint64_t last_;
};

// The identities of the notes.
inline Selection ids(std::span<const sty_format::edit::Note> notes) {
  Selection out;
  for (const auto& note : notes) out.insert(id(note));
  return out;
}

}  // namespace style_editor::piano

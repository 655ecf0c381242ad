#pragma once
// The piano roll drawn in the GUI toolkit: the roll's scroll area, the velocity lane below it and the height handle,
// at the cursor across the available width.

#include <optional>

#include "editing/piano_roll.h"

namespace style_editor::piano {

// One frame of the roll over the host's input: it scrolls and zooms, selects, drags and paints, sets `audition` when a
// note should sound, and returns at most one edit (the whole new note list and its undo label) for the host to record.
// The document is never touched. The view values are kept in their ranges first.
std::optional<RollEdit> show(PianoRoll& roll, const RollInput& input);

}  // namespace style_editor::piano

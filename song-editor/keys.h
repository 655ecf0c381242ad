#pragma once
// The Song tab's keys, taken from the frame's input before the widgets see it: the song's undo and redo, and the
// shortcuts of the views shown in the frame before.

#include "platform/key_input.h"
#include "style-editor/style_editor.h"

namespace style_editor::song {

// Ctrl+Z undoes once, then Ctrl+Y (or Ctrl+Shift+Z without a Ctrl+Y) redoes once, each said as "Песня: отменено
// «{}»" or "Песня: возвращено «{}»" when a step was there. The presses are consumed; while a take records they do
// nothing else. Then the chord strip's Delete (also while a take records: it clears the selection) and, while the
// piano roll is shown, its shortcuts (song_roll_keys).
void song_keys(StyleEditor& editor, platform::FrameInput& input);

}  // namespace style_editor::song

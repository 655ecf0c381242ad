#pragma once
// The song's undo and redo keys, taken from the frame's input before the widgets see it.

#include "platform/key_input.h"
#include "style-editor/style_editor.h"

namespace style_editor::song {

// Ctrl+Z undoes once, then Ctrl+Y (or Ctrl+Shift+Z without a Ctrl+Y) redoes once, each said as "Песня: отменено
// «{}»" or "Песня: возвращено «{}»" when a step was there. The presses are consumed; while a take records they do
// nothing else.
void song_keys(StyleEditor& editor, platform::FrameInput& input);

}  // namespace style_editor::song

#pragma once
// The Song tab's step panel drawn in the toolkit: the toggle, the step track, chord mode and its section, the cursor
// with its buttons, and the editing kit's step controls. Drawing only: every rule is a function of step_panel.h.

#include "style-editor/style_editor.h"

namespace style_editor::song {

void song_step_ui(StyleEditor& editor);

}  // namespace style_editor::song

#pragma once
// The Song tab's recording panel drawn in the toolkit: two rows over the song settings and the take. Drawing only:
// every rule is a function of recording.h.

#include "style-editor/style_editor.h"

namespace style_editor::song {

void song_record_ui(StyleEditor& editor);

}  // namespace style_editor::song

#pragma once
// The Song tab's body in the current toolkit window: the file row, the overwrite question, the transport, and the
// places of the song's other views in their order. Drawing only; every rule it follows is a function of
// document.h, file_row.h and transport.h.

#include <array>
#include <string>

#include "style-editor/style_editor.h"

namespace style_editor::song {

// The 16 slot titles the tab area hands on for the tracks table.
using SlotNames = std::array<std::string, 16>;

// The whole tab, once per frame.
void song_editor_ui(StyleEditor& editor, const SlotNames& slot_titles);

// Its two rows of its own.
void song_file_row(StyleEditor& editor);
void song_transport(StyleEditor& editor);

}  // namespace style_editor::song

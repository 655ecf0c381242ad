#pragma once
// The tracks table of the Song tab drawn in the toolkit, and the small track chooser the recording and step panels
// share. Drawing only: every rule is a function of routes.h and bar_strip.h.

#include <cstdint>
#include <span>
#include <string>

#include "style-editor/style_editor.h"

namespace style_editor::song {

// The 16 rows and the preset row; `full` with a song open: voice, volume, pan, note counts and bar strips.
void song_routes_ui(StyleEditor& editor, std::span<const std::string> slot_titles, bool full);

inline constexpr float TRACK_COMBO_WIDTH = 44.0f;
// A combo TRACK_COMBO_WIDTH wide over a track 0-15, showing and offering 1-16; true when the choice changed.
bool track_combo(const char* id, std::uint8_t& track);

}  // namespace style_editor::song

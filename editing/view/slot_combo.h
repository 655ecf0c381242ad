#pragma once
// The playback-target combo drawn in the GUI toolkit: where a style part or a song track plays.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "editing/widgets.h"

namespace style_editor::widgets {

// A combo at the cursor, `width` wide, on a target code (changed in place), its identity from the text and the
// index together. It offers off, the slots of the titles (slot 1 first, at most 16) and the MIDI output; true in
// the frame a new code was picked.
bool slot_combo(const char* id_text, std::size_t index, std::uint8_t& code, std::span<const std::string> titles,
                float width);

}  // namespace style_editor::widgets

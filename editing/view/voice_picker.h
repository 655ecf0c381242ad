#pragma once
// The voice picker drawn in the GUI toolkit: a button with the current voice's name that opens a popup below it with a
// search field and the found voices.

#include <string>
#include <string_view>

#include "editing/voice_picker.h"

namespace style_editor::widgets {

// The picker at the cursor, its identity from `id` under the current identity. A click on the button opens or closes
// the popup; a click on a row or Up and Down pick a voice at once (the popup stays open for more browsing), Enter,
// Escape and a click outside close it. `voice` changes in place when a voice is picked and the result is true in that
// frame; `search` is the caller's search text, kept between frames. Without a voice set (`set` false) the button
// reads "— не задан —".
bool voice_picker_w(const char* id, const voices::VoiceList& voices, Voice& voice, std::string& search,
                    std::string_view hover, float min_width, bool set);

}  // namespace style_editor::widgets

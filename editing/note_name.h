#pragma once
// Note names as the editors write them: C, C#, D, ... B and the octave key / 12 − 2, so key 60 is C3.

#include <cstdint>
#include <string>

namespace style_editor {

std::string note_name(std::uint8_t key);

}  // namespace style_editor

#pragma once
// Note names as the editors write them: C, C#, D, ... B and the octave key / 12 − 2, so key 60 is C3.

#include <cstdint>
#include <string>
#include <vector>

namespace style_editor {

std::string note_name(std::uint8_t key);
// The names of the keys, in their order, separated by spaces.
std::string note_names(const std::vector<std::uint8_t>& keys);

}  // namespace style_editor

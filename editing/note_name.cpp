/*
 * Names keys from a table that spells black keys as sharps.
 */
#include "editing/note_name.h"

#include <array>

#include <fmt/format.h>

namespace style_editor {

namespace {

constexpr std::array<const char*, 12> PITCH_NAMES = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

// Key 61 has index 1 and octave 61 / 12 - 2 = 3, giving C#3; key 0 gives C-2.
std::string note_name(std::uint8_t key) { return fmt::format("{}{}", PITCH_NAMES[key % 12], int(key) / 12 - 2); }

std::string note_names(const std::vector<std::uint8_t>& keys) {
  std::string out;
  for (const auto key : keys) {
    if (!out.empty()) out += ' ';
    out += note_name(key);
  }
  return out;
}

}  // namespace style_editor

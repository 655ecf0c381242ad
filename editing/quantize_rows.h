#pragma once
// The rules of the two settings rows that edit a Quantize and a VelocityLevel; the drawing reads and
// writes the records through them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "editing/quantize.h"

namespace style_editor::widgets {

// Sliders show a fraction as percent and write the value / 100 back.
inline double percent(double fraction) { return fraction * 100; }
inline double from_percent(double value) { return value / 100; }

// The number field beside "к значению": the fixed velocity, or 100 while the target is the mean.
std::uint8_t level_field(const quantize::VelocityLevel& level);

// Writes the target after the radio buttons and the number field: the field's velocity when
// "к значению" is chosen, else the mean.
void set_level_target(quantize::VelocityLevel& level, bool to_value, std::uint8_t field);

struct LevelPreset {
  std::string_view text;
  std::uint8_t velocity;
};
inline constexpr std::array<LevelPreset, 3> kLevelPresets = {{{"p 64", 64}, {"mf 96", 96}, {"ff 127", 127}}};

// "Всей партии сразу velocity {}, 100 %".
std::string preset_tooltip(const LevelPreset& preset);

// A preset button: full strength towards its velocity. True: the row asks to level the whole part now.
bool press_preset(quantize::VelocityLevel& level, const LevelPreset& preset);

}  // namespace style_editor::widgets

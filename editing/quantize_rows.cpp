/*
 * Converts between the velocity row's controls and a VelocityLevel's target.
 */
#include "editing/quantize_rows.h"

#include <fmt/format.h>

namespace style_editor::widgets {

using quantize::VelocityLevel;

std::uint8_t level_field(const VelocityLevel& level) {
  const auto* value = std::get_if<VelocityLevel::Value>(&level.target);
  return value != nullptr ? value->velocity : 100;
}

void set_level_target(VelocityLevel& level, bool to_value, std::uint8_t field) {
  // Choosing the mean drops the stored velocity: after 64, level_field gives 100 again.
  if (to_value) level.target = VelocityLevel::Value{field};
  else level.target = VelocityLevel::Mean{};
}

std::string preset_tooltip(const LevelPreset& preset) {
  return fmt::format("Всей партии сразу velocity {}, 100 %", preset.velocity);
}

bool press_preset(VelocityLevel& level, const LevelPreset& preset) {
  // At strength 0.5 a velocity of 40 would only get halfway to 96, to 68.
  level.strength = 1.0;
  level.target = VelocityLevel::Value{preset.velocity};
  return true;
}

}  // namespace style_editor::widgets

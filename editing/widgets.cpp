/*
 * Computes the values, angles and texts of the mixer knobs and the choices of the target slots,
 * without drawing or state. A dragged knob is a float, so parts of a step are not lost;
 * knob_rounded makes it a value of 0 to 127, and knob_result tells a change from none.
 */
#include "editing/widgets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

namespace style_editor::widgets {

std::uint8_t knob_shown(const MixerKnob& row, bool has_value, std::uint8_t value) {
  return has_value ? std::min<std::uint8_t>(value, 127) : row.default_value;
}

float knob_dragged(float value, float dx, float dy, bool fine) {
  // With y growing downwards, a move to the right or up raises the value.
  const float next = value + (dx - dy) * (fine ? KNOB_FINE_STEP : KNOB_STEP);
  // Clamping would let a NaN through, so a result that is not finite falls back to the value
  // before the move.
  return std::isfinite(next) ? std::clamp(next, 0.0f, 127.0f) : std::clamp(value, 0.0f, 127.0f);
}

std::uint8_t knob_rounded(float value) {
  // Halves go up: 63.5 becomes 64.
  return std::uint8_t(std::clamp(std::floor(value + 0.5f), 0.0f, 127.0f));
}

std::uint8_t knob_scrolled(std::uint8_t value, float scroll) {
  // One step a call, however far the wheel turned.
  if (scroll > 0.5f) return std::uint8_t(std::min(value + 1, 127));
  if (scroll < -0.5f) return std::uint8_t(std::max(value - 1, 0));
  return value;
}

std::optional<std::uint8_t> knob_result(std::uint8_t shown, std::uint8_t next) {
  if (next == shown) return std::nullopt;
  return next;
}

// Sweeps 270 degrees from 135 for 0 to 405 for 127; 64 comes to about 271.
float knob_angle(std::uint8_t value) { return float(value) / 127.0f * 270.0f + 135.0f; }

float knob_base_angle(const MixerKnob& row) { return row.default_value == 64 ? 270.0f : 135.0f; }

std::string knob_value_text(const MixerKnob& row, std::uint8_t value) {
  if (row.controller != 10) return fmt::format("{}", value);
  if (value == 64) return "C";
  // 100 reads "R36", 0 reads "L64" and 127 reads "R63".
  return value > 64 ? fmt::format("R{}", value - 64) : fmt::format("L{}", 64 - value);
}

float knob_pointer_start(float degrees, float text_width, float text_height) {
  const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
  const float across = std::cos(radians), down = std::sin(radians);
  // Where the ray from the centre leaves the box: through a side, the top or the bottom, whichever comes first.
  constexpr float kTiny = 1e-6f;
  float leaves = std::numeric_limits<float>::infinity();
  if (std::abs(across) > kTiny) leaves = std::min(leaves, text_width / 2.0f / std::abs(across));
  // The box sits one unit below the centre, hence less room above than below. Straight up with
  // text 14 high: 14 / 2 - 1 = 6, and the pointer starts at 8.
  if (down < -kTiny) leaves = std::min(leaves, (text_height / 2.0f - 1.0f) / -down);
  if (down > kTiny) leaves = std::min(leaves, (text_height / 2.0f + 1.0f) / down);
  return std::clamp(leaves + 2.0f, 5.0f, 12.0f);
}

std::string slot_text(std::uint8_t code, std::span<const std::string> titles) {
  if (code == TARGET_OFF) return "— выкл. —";
  if (code == TARGET_MIDI_OUT) return "MIDI-выход (Yamaha)";
  const std::string empty;
  // Codes count from 1, so code 1 takes the first title; one past the titles shows its number
  // alone.
  return fmt::format("{}: {}", code, std::size_t(code) <= titles.size() ? titles[code - 1] : empty);
}

std::vector<std::uint8_t> slot_choices(std::size_t titles) {
  std::vector<std::uint8_t> codes{TARGET_OFF};
  for (std::size_t n = 1; n <= std::min<std::size_t>(titles, TARGET_SLOTS); ++n) codes.push_back(std::uint8_t(n));
  codes.push_back(TARGET_MIDI_OUT);
  return codes;
}

}  // namespace style_editor::widgets

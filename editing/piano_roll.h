#pragma once
// A piano roll's state kept between frames: what it showed last, its scroll requests, zoom and height, and the
// selected notes. The roll's drawing reads and changes it; the editors replace the selection.

#include <cstdint>
#include <optional>
#include <utility>

#include "editing/note_id.h"

namespace style_editor::piano {

struct PianoRoll {
  std::optional<std::pair<std::uint64_t, std::uint8_t>> view;  // identity of what was shown last
  std::optional<double> scroll_to;  // a tick to show 30 px right of the left edge
  std::optional<float> scroll_y;    // a vertical offset in pixels
  Selection selection;
  std::pair<double, double> visible{0.0, 0.0};  // first and last tick shown in the last frame
  float px_per_quarter = 0.0f;
  float key_height = 0.0f;
  float height = 0.0f;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> audition;  // key and velocity the host should sound
  bool follow = false;

  PianoRoll(float px_per_quarter, float key_height, float height)
      : px_per_quarter(px_per_quarter), key_height(key_height), height(height) {}
};

}  // namespace style_editor::piano

#include "gui/icon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "look/theme.h"

namespace kelvane::run::gui {
namespace {

// Whether a point lies in the rounded square (2..62, corner radius 12).
bool in_rounded_square(int x, int y) {
  constexpr float lo = 2.0f, hi = 62.0f, r = 12.0f;
  const float px = x + 0.5f, py = y + 0.5f;
  if (px < lo || px > hi || py < lo || py > hi) return false;
  const float cx = std::clamp(px, lo + r, hi - r), cy = std::clamp(py, lo + r, hi - r);
  return std::hypot(px - cx, py - cy) <= r;
}

}  // namespace

std::vector<std::uint8_t> window_icon() {
  std::vector<std::uint8_t> pixels(kIconSize * kIconSize * 4, 0);
  // Six white keys from x 11 to 53, y 20 to 46; black keys on the upper part of the boundaries 1, 2, 4, 5.
  constexpr int left = 11, top = 20, key = 7, bottom = 46, black_bottom = 35;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      if (!in_rounded_square(x, y)) continue;
      look::Rgba colour = look::palette::accent;
      if (x >= left && x < left + 6 * key && y >= top && y < bottom) {
        const int offset = x - left;
        const int boundary = (offset + key / 2) / key;  // the nearest key boundary
        const bool black = y < black_bottom && boundary % 3 != 0 && std::abs(offset - boundary * key) <= 2;
        const bool gap = offset % key == 0 && offset != 0;
        colour = black ? look::palette::title_fill : gap ? look::palette::accent : look::palette::white;
      }
      std::uint8_t* p = &pixels[(y * kIconSize + x) * 4];
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      p[3] = 255;
    }
  }
  return pixels;
}

}  // namespace kelvane::run::gui

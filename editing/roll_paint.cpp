/*
 * Builds the roll's colours and records its shapes for later drawing. Each Painting method appends
 * one Paint and sets just the members its kind uses, leaving the rest at their defaults. Append
 * order is painting order, so what must lie on top is added last.
 */
#include "editing/roll_paint.h"

#include <algorithm>
#include <cmath>

namespace style_editor::piano {

// Colours not set in either branch, such as notes and the playhead, keep their RollPalette
// defaults and are the same in both themes.
RollPalette roll_palette(bool dark) {
  RollPalette palette;
  if (dark) {
    palette.background = {28, 28, 28};
    palette.black_row = {22, 22, 22};
    palette.grid = {48, 48, 48};
    palette.beat = {70, 70, 70};
    palette.bar = {120, 120, 120};
  } else {
    palette.background = {245, 245, 245};
    palette.black_row = {228, 228, 228};
    palette.grid = {210, 210, 210};
    palette.beat = {170, 170, 170};
    palette.bar = {90, 90, 90};
  }
  return palette;
}

// An opaque colour gets alpha 115 at velocity 0, 185 at 64 and 255 at 127. The clamp holds
// velocities above 127 at 255.
Colour note_fill(Colour base, std::uint8_t velocity) {
  const double scale = 0.45 + 0.55 * double(velocity) / 127.0;
  return base.with_alpha(std::uint8_t(std::clamp(std::round(double(base.a) * scale), 0.0, 255.0)));
}

void Painting::fill(const Rect& rect, Colour colour, float rounding) {
  Paint& shape = shapes_.emplace_back();
  shape.kind = Paint::Kind::Fill;
  shape.rect = rect;
  shape.colour = colour;
  shape.rounding = rounding;
}

void Painting::outline(const Rect& rect, Colour colour, float width, float rounding) {
  Paint& shape = shapes_.emplace_back();
  shape.kind = Paint::Kind::Outline;
  shape.rect = rect;
  shape.colour = colour;
  shape.rounding = rounding;
  shape.width = width;
}

// The ends are stored as given, so `right` may be less than `left` for a line drawn leftwards.
void Painting::line(Point from, Point to, Colour colour, float width) {
  Paint& shape = shapes_.emplace_back();
  shape.kind = Paint::Kind::Line;
  shape.rect = {from.x, from.y, to.x, to.y};
  shape.colour = colour;
  shape.width = width;
}

void Painting::text(Point at, std::string_view text, float size, Colour colour, Paint::Anchor anchor) {
  Paint& shape = shapes_.emplace_back();
  shape.kind = Paint::Kind::Text;
  shape.rect = {at.x, at.y, at.x, at.y};
  shape.colour = colour;
  shape.text_size = size;
  shape.anchor = anchor;
  // The characters are copied into the shape, at most 22 bytes, so the caller's text need not
  // outlive the call.
  shape.length = std::uint8_t(std::min(text.size(), shape.chars.size()));
  std::copy_n(text.begin(), shape.length, shape.chars.begin());
}

}  // namespace style_editor::piano

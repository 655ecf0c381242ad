#pragma once
// What a piano roll paints, as a list of shapes in painting order that the drawing hands to the toolkit as they are,
// and the roll's colours in the dark and the light theme.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "editing/roll_geometry.h"

namespace style_editor::piano {

// An sRGB colour with straight alpha.
struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  constexpr Colour with_alpha(std::uint8_t alpha) const { return {r, g, b, alpha}; }
  bool operator==(const Colour&) const = default;
};

struct RollPalette {
  Colour background;   // the roll, the keyboard column and the velocity lane
  Colour black_row;    // rows of black keys
  Colour grid;         // grid lines and the lines under C rows
  Colour beat;
  Colour bar;          // bar lines and numbers
  Colour note{80, 160, 230};
  Colour selected{250, 170, 60};  // selected notes and stems, the selection box, the handle in use
  Colour playhead{90, 220, 110};
  Colour white_key{225, 225, 225};
  Colour black_key{40, 40, 40};
  Colour key_label{60, 60, 60};
  Colour lane_label{160, 160, 160};
  Colour handle{110, 110, 110};
  Colour take{230, 70, 70, 150};  // notes of a running recording
};

RollPalette roll_palette(bool dark);

// A note's fill: its colour with the opacity scaled by 0.45 + 0.55 × velocity / 127, so quiet notes look fainter.
Colour note_fill(Colour base, std::uint8_t velocity);

// One shape: a filled or outlined rectangle (rounded by `size`; an outline `width` wide), a line from the top left
// to the bottom right corner of `rect`, or a text at the top left corner (or the left middle) of `rect`.
struct Paint {
  enum class Kind : std::uint8_t { Fill, Outline, Line, Text };
  enum class Anchor : std::uint8_t { TopLeft, LeftCentre };
  Kind kind = Kind::Fill;
  Rect rect;
  Colour colour;
  float rounding = 0.0f;
  float width = 1.0f;      // outlines and lines
  float text_size = 0.0f;  // texts
  Anchor anchor = Anchor::TopLeft;
  std::uint8_t length = 0;
  std::array<char, 22> chars{};

  std::string_view text() const { return {chars.data(), length}; }
};

class Painting {
 public:
  void clear() { shapes_.clear(); }
  const std::vector<Paint>& shapes() const { return shapes_; }

  void fill(const Rect& rect, Colour colour, float rounding = 0.0f);
  void outline(const Rect& rect, Colour colour, float width, float rounding = 0.0f);
  void line(Point from, Point to, Colour colour, float width);
  // Texts longer than a shape holds are cut.
  void text(Point at, std::string_view text, float size, Colour colour, Paint::Anchor anchor);

 private:
  std::vector<Paint> shapes_;
};

}  // namespace style_editor::piano

#pragma once
// One line of items across a box, each centred vertically in it: laid out from the left edge rightwards and from
// the right edge leftwards, and the labels and chips that go in such lines.

#include <string_view>

#include <imgui.h>

#include "gui/layout.h"
#include "gui/widgets.h"
#include "look/fonts.h"
#include "look/theme.h"

namespace kelvane::run::gui {

class Row {
 public:
  explicit Row(Box box) : box_(box), left_(box.min.x), right_(box.max.x) {}

  void space(float width) { left_ += width; }
  void space_right(float width) { right_ -= width; }
  // Puts the toolkit's cursor where an item of that size goes next from the left (or from the right), and moves past
  // it; answers its top left corner.
  ImVec2 next(ImVec2 size);
  ImVec2 next_right(ImVec2 size);

  float left() const { return left_; }
  float right() const { return right_; }
  const Box& box() const { return box_; }

 private:
  Box box_;
  float left_;
  float right_;
};

// A label next in the row (from the right when `from_right`); answers whether the pointer is over it.
bool label(Row& row, std::string_view text, look::Rgba colour, float size, look::Face face = look::Face::Regular,
           bool from_right = false);

// A chip (widgets' tag) next in the row.
look::Response row_tag(Row& row, std::string_view text, look::Rgba fill, look::Rgba colour, float size,
                       bool from_right = false);


}  // namespace kelvane::run::gui

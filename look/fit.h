#pragma once
// Texts that fit the width they are given, measured with the font they are drawn in: a text too wide is cut at a
// whole character and ends with "…" (its whole shows on hover), and a control is as wide as its texts need.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <imgui.h>

#include "look/fonts.h"

namespace look {

inline constexpr std::string_view kEllipsis = "…";

// The text when it fits `width`; else its longest start, cut at a whole UTF-8 character and without the blanks it
// ends with, that fits with "…" after it; "…" alone, or nothing, when not even that fits. `width_of` measures.
std::string fit_text(std::string_view text, float width, const std::function<float(std::string_view)>& width_of);

// The same in the font of a face nearest to a size.
std::string fit_text(std::string_view text, float width, float size, Face face = Face::Regular);

// The width a drop-down needs to show each text whole beside its arrow, at least `least`: the current style's frame
// padding on both sides and the arrow button, the current font.
float combo_width(float least, std::initializer_list<std::string_view> texts);

// The width a framed field (drag value, slider) needs to show each text whole, at least `least`.
float field_width(float least, std::initializer_list<std::string_view> texts);

// The drop-down preview of a text in a drop-down of that width: cut with "…" when it does not fit.
std::string combo_preview(std::string_view text, float width);

// Shows the whole text while the pointer is over the rectangle (of the current window) that shows it cut.
void whole_on_hover(ImVec2 min, ImVec2 max, std::string_view whole);

}  // namespace look

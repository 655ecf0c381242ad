#pragma once
// Four small painted widgets the views share: a load bar, a label chip (laid out or painted at a point) and a peak
// meter. Each is a handful of shapes with no state between frames.

#include <atomic>
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "gui/layout.h"
#include "look/draw.h"
#include "look/theme.h"

namespace kelvane::run::gui {

// A rounded load bar in the rectangle: a dark capsule, and the fraction (0..1) filled with a gradient from teal to
// purple (both at 35 % opacity when dimmed). Takes no layout space.
void bar(ImDrawList& painter, ImVec2 min, ImVec2 max, float fraction, bool dimmed);

// A chip: the text at a font size on a rounded fill, 8 wide margins left and right and 3.5 above and below,
// laid out at the cursor.
look::Response tag(std::string_view text, look::Rgba fill, look::Rgba text_colour, float size);

// The same chip at size 11.5, 3 above and below, with its left edge at `at.x` and its vertical centre at `at.y`;
// takes no layout space and answers its rectangle.
Box paint_tag(ImDrawList& painter, ImVec2 at, std::string_view text, look::Rgba fill, look::Rgba text_colour);

// The meter's share of its width for a linear peak: −60 dB to 0 dB over 0..1.
float meter_fraction(float value);
// Red from 0.99, yellow above −6 dB, else green.
look::Rgba meter_colour(float value);
// A peak meter `width` wide and 10 high at the cursor.
void meter(float value, float width);

// A button that shows and flips a shared on/off flag.
void toggle(const char* label, std::atomic<std::uint8_t>& flag);

}  // namespace kelvane::run::gui

#pragma once
// The editing kit's painted shapes handed to a toolkit draw list.

#include <imgui.h>

#include "editing/roll_paint.h"

namespace style_editor::view {

inline ImU32 colour_u32(piano::Colour c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Every shape in order; texts at their sizes in the interface font.
void paint(ImDrawList& painter, const piano::Painting& painting);

}  // namespace style_editor::view

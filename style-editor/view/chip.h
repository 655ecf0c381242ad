#pragma once
// The side panel's chip: a rounded button of a given size whose colours say whether it is lit, queued or enabled.

#include <string_view>

#include "look/draw.h"
#include "style-editor/view/colours.h"

namespace style_editor::panel {

// Allocates exactly width × height at the cursor and paints the chip; it senses clicks only when enabled.
look::Response chip_styled(float width, float height, std::string_view text, bool lit, bool queued, bool enabled,
                           bool soft);

}  // namespace style_editor::panel

#pragma once
// The mixer knob drawn in the GUI toolkit: a 50 × 52 rotary control over one channel controller with its label
// under it, or 50 × 40 without it where a table's header names its column. Push an identity per channel or track
// around a row of knobs; the knob's own identity is its row's label.

#include <cstdint>
#include <optional>

#include "editing/widgets.h"

namespace style_editor::widgets {

// One knob at the cursor for a MIXER_KNOBS row and the channel's value, if it has one. Dragging (right or up
// raises, Shift for fine steps), the wheel (unless it is scrolling the panel past the knob) and a double click (the
// default) change it; the result is the new value in the frame it changed. The caller records or sends it.
enum class KnobLabel { Below, None };
std::optional<std::uint8_t> mixer_knob(const MixerKnob& row, bool has_value, std::uint8_t value,
                                       KnobLabel label = KnobLabel::Below);

}  // namespace style_editor::widgets

#pragma once
// The two settings rows of quantizing and velocity levelling drawn in the GUI toolkit.

#include "editing/quantize.h"
#include "editing/quantize_rows.h"

namespace style_editor::widgets {

// "Сетка:" with the grid combo (64 wide, identified by `grid_id`), strength, swing and capture window in per cent,
// "начало нот" and "длительности"; the record changes in place. Typed values stay in range and finite.
void quantize_settings(quantize::Quantize& settings, const char* grid_id);

// "Velocity:", the target (the mean or a value 1-127), strength, and the presets "p 64", "mf 96", "ff 127"; the
// record changes in place. True when a preset was clicked: level the whole part now.
bool vel_level_settings(quantize::VelocityLevel& level);

}  // namespace style_editor::widgets

#pragma once
// The part bindings and MIDI output panel at the bottom of the Styles tab: StyleEditor::bindings_ui and
// StyleEditor::midi_out_ui (declared with the editor) are drawn by bindings_panel.cpp. Its colours:

#include <imgui.h>

#include "look/theme.h"

namespace style_editor::view {

inline constexpr ImU32 HINT_GREY = IM_COL32(160, 160, 160, 255);
inline constexpr ImU32 OUTPUT_STATUS = IM_COL32(220, 120, 60, 255);
inline constexpr look::Rgba STRONG_TEXT = look::palette::white;

}  // namespace style_editor::view

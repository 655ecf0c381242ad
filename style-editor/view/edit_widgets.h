#pragma once
// The small widgets of the edit page: grey and coloured labels, buttons that are drawn disabled, the label-table
// combo `pick` and the note field `note_drag`. GUI thread, inside a frame.

#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "style-editor/casm_panel.h"
#include "look/draw.h"

namespace style_editor::editor {

inline constexpr look::Rgba kHintGrey{160, 160, 160};
inline constexpr look::Rgba kWarning{240, 110, 90};
inline constexpr look::Rgba kCaution{240, 190, 90};

// A label in a colour; wrapped at the window's edge when asked.
void coloured(std::string_view text, look::Rgba colour, bool wrapped = false);
// A label in the bold face.
void bold(std::string_view text);
// A button that is drawn disabled and does nothing while `enabled` is false; its hover text shows either way.
bool button(const char* label, bool enabled = true, std::string_view hover = {});
// The same, small.
bool small_button(const char* label, std::string_view hover = {});

// Keeps the next item of a wrapping row on the line when `width` more fits.
void keep_in_row(float width);
// The width of a button with the text.
float button_width(std::string_view text);

// A combo of the given width over a label table: its text is the value's entry or "?" and two hex digits.
void pick(std::string_view id, std::uint8_t& value, Labels table, float width);
void pick(std::string_view id, int index, std::uint8_t& value, Labels table, float width);
// A drag field over a note number 0..127 that shows "C3 (60)"; true when it changed.
bool note_drag(std::string_view id, std::uint8_t& note);

// A drag field over a u8 in lo..hi, speed 0.25, shown with `offset` added (programs from 1); true when it changed.
bool drag_u8(const char* id, std::uint8_t& value, int lo, int hi, int offset = 0, float width = 0.0f);

}  // namespace style_editor::editor

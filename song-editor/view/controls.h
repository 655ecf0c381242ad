#pragma once
// The small controls the Song tab's views share: a button that does nothing while disabled, hover texts that show on
// disabled items too, grey texts, and the thin separator between groups of a row.

#include <string_view>

#include <imgui.h>

namespace style_editor::song::view {

// A button drawn disabled unless enabled; true only when clicked while enabled.
bool button(const char* label, bool enabled, ImVec2 size = ImVec2(0, 0));
bool small_button(const char* label, bool enabled);
// The hover text of the item just drawn, also while it is disabled.
void hover(std::string_view text);
// A text in the grey (A0A0A0) of hints and counts, aligned with the controls of its row.
void grey(std::string_view text);
// A label aligned with the controls of its row.
void label(std::string_view text);
// "|" between groups of a row, on the same line.
void row_separator();

inline const ImVec4 kGrey{160 / 255.0f, 160 / 255.0f, 160 / 255.0f, 1.0f};

}  // namespace style_editor::song::view

#pragma once
// Widths of the panels' pieces in the current font, measured before they are drawn so that a row wraps within the
// tab instead of running past its edge.

#include <imgui.h>

#include "editing/view/wrap_row.h"

namespace style_editor::song::widths {

inline float text(const char* text) { return ImGui::CalcTextSize(text, nullptr, true).x; }
// A label, then an item `item` wide.
inline float labelled(const char* label, float item) { return text(label) + ImGui::GetStyle().ItemSpacing.x + item; }
// A button or small button sized to its label.
inline float button(const char* label) { return text(label) + 2.0f * ImGui::GetStyle().FramePadding.x; }
// A check box or radio button with its label.
inline float checkbox(const char* label) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text(label);
}
// Items one beside the other, `count` of them `width` wide in all.
inline float beside(float width, int count) { return width + float(count - 1) * ImGui::GetStyle().ItemSpacing.x; }

// Before a group of items `width` wide: `gap` right of the last item when it fits, else at the next line's start;
// whether beside.
inline bool group(style_editor::view::WrapRow& row, float width, float gap) {
  const float extra = gap - ImGui::GetStyle().ItemSpacing.x;
  if (!row.next(width + extra)) return false;
  ImGui::SameLine(0.0f, gap);
  return true;
}

// Before a group of items `width` wide behind a separator "|": both beside the last item when they fit, else the
// group alone at the next line's start.
inline void separated(style_editor::view::WrapRow& row, float width) {
  if (!group(row, text("|") + 6.0f + width, 6.0f)) return;
  ImGui::TextDisabled("|");
  ImGui::SameLine(0.0f, 6.0f);
}

}  // namespace style_editor::song::widths

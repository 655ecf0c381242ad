#pragma once
// A row of items that wraps onto the next line when the next item would pass the window's right edge.

#include <imgui.h>

namespace style_editor::view {

class WrapRow {
 public:
  // A row that goes on after the item just drawn.
  static WrapRow after_item() {
    WrapRow row;
    row.first_ = false;
    return row;
  }
  // Before an item `width` wide: beside the last one when it fits, else below; whether beside.
  bool next(float width) {
    if (first_) {
      first_ = false;
      return false;
    }
    const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
    if (right > ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) return false;
    ImGui::SameLine();
    return true;
  }
  // Before a text.
  void next_text(const char* text) { next(ImGui::CalcTextSize(text).x); }

 private:
  bool first_ = true;
};

// A label on the line of the item that follows it.
inline void label(const char* text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine();
}

}  // namespace style_editor::view

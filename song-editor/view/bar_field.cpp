#include "song-editor/view/bar_field.h"

#include <imgui.h>

#include "look/ranged.h"

namespace style_editor::song {

bool bar_field(const char* id, std::uint64_t& bar, std::uint64_t lo, std::uint64_t hi) {
  // Edited as a double: bars beyond the toolkit's integer types and its typed arithmetic stay exact up to 2^53.
  double value = double(bar);
  const double low = double(lo), high = double(hi);
  ImGui::SetNextItemWidth(kBarFieldWidth);
  if (!ImGui::DragScalar(id, ImGuiDataType_Double, &value, 0.25f, &low, &high, "%.0f")) return false;
  const auto next = std::uint64_t(look::kept_in_range(double(bar), value, low, high) + 0.5);
  if (next == bar) return false;
  bar = next;
  return true;
}

}  // namespace style_editor::song

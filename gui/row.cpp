/*
 * Places items along a line from both ends. Each placement sets ImGui's cursor and moves one edge
 * inwards; label and row_tag measure their text, claim that place and then draw at the cursor. The
 * edges are not compared with each other, so the caller has to keep them from crossing.
 */
#include "gui/row.h"

namespace kelvane::run::gui {

ImVec2 Row::next(ImVec2 size) {
  const ImVec2 at(left_, (box_.min.y + box_.max.y - size.y) / 2.0f);
  ImGui::SetCursorScreenPos(at);
  left_ += size.x;
  return at;
}

ImVec2 Row::next_right(ImVec2 size) {
  // The edge moves first because it becomes the item's left side: 500 less a width of 40 gives
  // 460.
  right_ -= size.x;
  const ImVec2 at(right_, (box_.min.y + box_.max.y - size.y) / 2.0f);
  ImGui::SetCursorScreenPos(at);
  return at;
}

bool label(Row& row, std::string_view text, look::Rgba colour, float size, look::Face face, bool from_right) {
  const ImVec2 extent = look::text_size(text, size, face);
  if (from_right) {
    row.next_right(extent);
  } else {
    row.next(extent);
  }
  ImGui::PushFont(look::font(size, face));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  return ImGui::IsItemHovered();
}

look::Response row_tag(Row& row, std::string_view text, look::Rgba fill, look::Rgba colour, float size,
                       bool from_right) {
  const ImVec2 extent = look::text_size(text, size);
  const ImVec2 chip(extent.x + 16.0f, extent.y + 7.0f);
  if (from_right) {
    row.next_right(chip);
  } else {
    row.next(chip);
  }
  return tag(text, fill, colour, size);
}

}  // namespace kelvane::run::gui

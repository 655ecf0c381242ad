/*
 * Draws toolkit items whose caption is painted separately from their identity. The toolkit gets
 * just the id, and the caption is painted on top afterwards with an explicit end pointer, so
 * nothing in it is parsed and it needs no terminating zero. The id should therefore show nothing
 * itself, or both would appear. Measuring and painting both take "##" as plain letters, which
 * keeps sizes and drawing in step.
 */
#include "look/text_items.h"

#include <algorithm>

#include <imgui_internal.h>

namespace look {

namespace {

ImVec2 extent_of(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false); }

// Paints the text whole between two corners, aligned within them and clipped to `clip`.
void paint(ImVec2 min, ImVec2 max, std::string_view text, ImVec2 extent, ImVec2 align, const ImRect& clip) {
  ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), min, max, text.data(), text.data() + text.size(), &extent,
                             align, &clip);
}

}  // namespace

float text_button_width(std::string_view text) { return extent_of(text).x + 2.0f * ImGui::GetStyle().FramePadding.x; }

bool text_button(const char* id, std::string_view text, ImVec2 size) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 extent = extent_of(text);
  // Grows `size` to fit the text: with a padding of 10, a text 60 wide makes 80, while a wish for
  // 100 stays 100. A negative size gives way to the text's own.
  const ImVec2 wanted(std::max(size.x, extent.x + 2.0f * style.FramePadding.x),
                      std::max(size.y, extent.y + 2.0f * style.FramePadding.y));
  const bool clicked = ImGui::Button(id, wanted);
  if (ImGui::IsItemVisible()) {
    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImVec2 pad = style.FramePadding;
    paint(ImVec2(frame.Min.x + pad.x, frame.Min.y + pad.y), ImVec2(frame.Max.x - pad.x, frame.Max.y - pad.y), text,
          extent, style.ButtonTextAlign, frame);
  }
  return clicked;
}

bool text_selectable(const char* id, std::string_view text, bool selected) {
  // Read before the row is submitted, which moves the cursor on. The row's rectangle also reaches
  // into the item spacing around it, so its corner is no place to start the text.
  ImVec2 at = ImGui::GetCursorScreenPos();
  at.y += ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
  const ImVec2 extent = extent_of(text);
  const bool clicked =
      ImGui::Selectable(id, selected, ImGuiSelectableFlags_SpanAvailWidth, ImVec2(extent.x, extent.y));
  if (ImGui::IsItemVisible()) {
    const ImRect row(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    paint(at, ImVec2(row.Max.x, at.y + extent.y), text, extent, ImGui::GetStyle().SelectableTextAlign, row);
  }
  return clicked;
}

bool begin_text_combo(const char* id, std::string_view preview, ImGuiComboFlags flags) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Painter, position and width are taken before BeginCombo: an open list becomes the current
  // window, and the item uses up a width set for it.
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::CalcItemWidth();
  const bool open = ImGui::BeginCombo(id, "", flags);
  const float arrow = (flags & ImGuiComboFlags_NoArrowButton) != 0 ? 0.0f : ImGui::GetFrameHeight();
  const ImVec2 min(at.x + style.FramePadding.x, at.y + style.FramePadding.y);
  // A frame 300 wide and 24 high leaves the text 276 less the left padding; the max keeps a frame
  // narrower than its arrow from ending left of its start.
  const ImVec2 max(std::max(at.x, at.x + width - arrow), at.y + ImGui::GetFrameHeight());
  ImGui::RenderTextClippedEx(&painter, min, max, preview.data(), preview.data() + preview.size(), nullptr,
                             ImVec2(0.0f, 0.0f), nullptr);
  return open;
}

}  // namespace look

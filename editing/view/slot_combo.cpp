/*
 * Draws a combo over target codes and reports a pick only if it differs from the current code.
 */
#include "editing/view/slot_combo.h"

#include <imgui.h>

#include "look/text_items.h"

namespace style_editor::widgets {

bool slot_combo(const char* id_text, std::size_t index, std::uint8_t& code, std::span<const std::string> titles,
                float width) {
  ImGui::PushID(id_text);
  // Both ids together tell apart combos that share a text or an index.
  ImGui::PushID(int(index));
  bool changed = false;
  // Every target at once: the list is short enough to need no scrolling.
  ImGui::SetNextItemWidth(width);
  if (look::begin_text_combo("##target", slot_text(code, titles), ImGuiComboFlags_HeightLargest)) {
    for (const std::uint8_t choice : slot_choices(titles.size())) {
      // Every row has the same item name, so the code pushed here is what gives each its own
      // identity.
      ImGui::PushID(choice);
      if (look::text_selectable("##slot", slot_text(choice, titles), choice == code) && choice != code) {
        code = choice;
        changed = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  ImGui::PopID();
  return changed;
}

}  // namespace style_editor::widgets

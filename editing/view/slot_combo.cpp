#include "editing/view/slot_combo.h"

#include <imgui.h>

namespace style_editor::widgets {

bool slot_combo(const char* id_text, std::size_t index, std::uint8_t& code, std::span<const std::string> titles,
                float width) {
  ImGui::PushID(id_text);
  ImGui::PushID(int(index));
  bool changed = false;
  // Every target at once: the list is short enough to need no scrolling.
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##target", slot_text(code, titles).c_str(), ImGuiComboFlags_HeightLargest)) {
    for (const std::uint8_t choice : slot_choices(titles.size())) {
      if (ImGui::Selectable(slot_text(choice, titles).c_str(), choice == code) && choice != code) {
        code = choice;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
  ImGui::PopID();
  return changed;
}

}  // namespace style_editor::widgets

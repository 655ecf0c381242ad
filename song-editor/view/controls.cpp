/*
 * Wraps ImGui calls so that views get a click only from an enabled button, tooltips on disabled
 * items too, and texts that line up with framed controls.
 */
#include "song-editor/view/controls.h"

namespace style_editor::song::view {

bool button(const char* label, bool enabled, ImVec2 size) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label, size);
  ImGui::EndDisabled();
  return clicked && enabled;
}

bool small_button(const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::SmallButton(label);
  ImGui::EndDisabled();
  return clicked && enabled;
}

void hover(std::string_view text) {
  // ImGui's last item is meant, so the call must directly follow the item it explains.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  // The end is passed explicitly because a string_view need not end in a null character.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void grey(std::string_view text) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, kGrey);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void label(std::string_view text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void row_separator() {
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::TextDisabled("|");
  // This keeps the next item on the line, so a separator must not come last in a row.
  ImGui::SameLine(0.0f, 6.0f);
}

}  // namespace style_editor::song::view

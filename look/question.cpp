#include "look/question.h"

#include <imgui.h>

#include "look/draw.h"
#include "look/theme.h"

namespace look {

namespace {

constexpr Rgba kQuestion{240, 190, 90};

// Keeps the next button on the line of the item before it when it fits within `right`.
void beside_if_it_fits(const char* label, float right) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * style.FramePadding.x;
  if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
}

}  // namespace

Answer question(const char* id, std::string_view text, const char* go_ahead, bool enabled, float width) {
  ImGui::PushID(id);
  const float left = ImGui::GetCursorPosX();
  const float wide = width > 0.0f ? width : ImGui::GetContentRegionAvail().x;
  const float right = ImGui::GetCursorScreenPos().x + wide;
  ImGui::AlignTextToFramePadding();
  ImGui::PushTextWrapPos(left + wide);
  coloured_text(text, kQuestion);
  ImGui::PopTextWrapPos();
  Answer answer = Answer::None;
  beside_if_it_fits(go_ahead, right);
  if (button(go_ahead, enabled)) answer = Answer::GoAhead;
  beside_if_it_fits("Отмена", right);
  if (ImGui::Button("Отмена")) answer = Answer::Cancel;
  ImGui::PopID();
  return answer;
}

}  // namespace look

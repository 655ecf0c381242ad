#include "look/question.h"

#include <initializer_list>

#include <imgui.h>

#include "look/draw.h"
#include "look/theme.h"

namespace look {

namespace {

constexpr Rgba kQuestion{240, 190, 90};

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// Keeps what follows on the line of the item before it when `width` fits within `right`.
void beside_if_it_fits(float width, float right) {
  if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
}

// A button of the question and the answer it gives.
struct Choice {
  const char* label;
  Answer answer;
  bool enabled = true;
};

// The text, then a button for each label in turn; the answer of the one clicked.
Answer ask(const char* id, std::string_view text, std::initializer_list<Choice> choices, float width) {
  ImGui::PushID(id);
  const float left = ImGui::GetCursorPosX();
  const float wide = width > 0.0f ? width : ImGui::GetContentRegionAvail().x;
  const float right = ImGui::GetCursorScreenPos().x + wide;
  ImGui::AlignTextToFramePadding();
  ImGui::PushTextWrapPos(left + wide);
  coloured_text(text, kQuestion);
  ImGui::PopTextWrapPos();
  // The buttons stay together: beside the text while they all fit there, else from the next line on.
  float together = 0.0f;
  for (const Choice& choice : choices) together += button_width(choice.label) + ImGui::GetStyle().ItemSpacing.x;
  beside_if_it_fits(together - ImGui::GetStyle().ItemSpacing.x, right);
  Answer answer = Answer::None;
  bool first = true;
  for (const Choice& choice : choices) {
    if (!first) beside_if_it_fits(button_width(choice.label), right);
    first = false;
    if (button(choice.label, choice.enabled)) answer = choice.answer;
  }
  ImGui::PopID();
  return answer;
}

}  // namespace

Answer question(const char* id, std::string_view text, const char* go_ahead, bool enabled, float width) {
  return ask(id, text, {{go_ahead, Answer::GoAhead, enabled}, {"Отмена", Answer::Cancel}}, width);
}

Answer question(const char* id, std::string_view text, const char* go_ahead, const char* decline, float width) {
  return ask(id, text, {{go_ahead, Answer::GoAhead}, {decline, Answer::Decline}, {"Отмена", Answer::Cancel}}, width);
}

}  // namespace look

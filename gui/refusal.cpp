/*
 * Draws one frame of a modal box with an error text and a close button, and reports the click to
 * the caller.
 */
#include "gui/refusal.h"

#include <imgui.h>

#include "look/draw.h"
#include "look/question.h"

namespace kelvane::run::gui {

namespace {

constexpr const char* kRefusalId = "##refusal";
// Where the text wraps.
constexpr float kRefusalWidth = 460.0f;

}  // namespace

bool refusal_box(std::string_view text) {
  // Returns before EndPopup, which ImGui allows only after a popup was begun.
  if (!look::begin_modal_box(kRefusalId)) return false;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kRefusalWidth);
  look::coloured_text(text, look::palette::error);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const bool closed = look::button("Закрыть", true);
  ImGui::EndPopup();
  return closed;
}

}  // namespace kelvane::run::gui

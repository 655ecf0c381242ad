#include "gui/refusal.h"

#include <imgui.h>

#include "look/draw.h"

namespace kelvane::run::gui {

namespace {

constexpr const char* kRefusalId = "##refusal";
// Where the text wraps.
constexpr float kRefusalWidth = 460.0f;

}  // namespace

bool refusal_box(std::string_view text) {
  // A pop-up in the middle of the window, as the close question is.
  if (!ImGui::IsPopupOpen(kRefusalId)) ImGui::OpenPopup(kRefusalId);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2.0f, display.y / 2.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 16.0f));
  const bool open = ImGui::BeginPopupModal(kRefusalId, nullptr,
                                           ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  if (!open) return false;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kRefusalWidth);
  look::coloured_text(text, look::palette::error);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const bool closed = look::button("Закрыть", true);
  ImGui::EndPopup();
  return closed;
}

}  // namespace kelvane::run::gui

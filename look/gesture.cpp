#include "look/gesture.h"

#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

namespace look {

Gesture gesture(bool item_clicked) {
  ImGuiIO& io = ImGui::GetIO();
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetItemID();
  bool dragging = memory.GetBool(id, false);
  Gesture out;
  out.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  out.pressed = ImGui::IsItemActivated();
  const bool active = ImGui::IsItemActive();
  const bool released = ImGui::IsItemDeactivated();
  const float threshold = io.MouseDragThreshold * io.MouseDragThreshold;
  // A drag begins past the threshold; one that passed it and ended within a frame begins and ends at once.
  if (!dragging && (active || released) && io.MouseDragMaxDistanceSqr[0] >= threshold) {
    dragging = true;
    out.drag_started = io.MouseClickedPos[0];
  }
  if (released) {
    out.drag_stopped = dragging;
    out.clicked = item_clicked && !dragging;
    dragging = false;
  }
  memory.SetBool(id, dragging);
  out.secondary_clicked = out.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                          io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Right] < threshold;
  return out;
}

float zoom_factor() {
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl || io.MouseWheel == 0.0f || !std::isfinite(io.MouseWheel)) return 1.0f;
  return std::pow(1.1f, io.MouseWheel);
}

void claim_wheel() { ImGui::SetItemUsingMouseWheel(); }

bool take_key(int key) {
  ImGuiIO& io = ImGui::GetIO();
  if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown) || io.KeyCtrl || io.KeyAlt || io.KeySuper) return false;
  if (!ImGui::IsKeyPressed(key, false)) return false;
  // Down for a moment already: no widget after this one sees a press, and no repeat comes sooner.
  io.KeysDownDuration[key] = FLT_MIN;
  return true;
}

void set_pointer(Pointer shape) {
  switch (shape) {
    case Pointer::Arrow: break;
    case Pointer::Hand: ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); break;
    case Pointer::ResizeHorizontal: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case Pointer::ResizeVertical: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
  }
}

bool dark_theme() {
  const ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z < 0.5f;
}

}  // namespace look

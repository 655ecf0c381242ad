#include "look/gesture.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include <imgui_internal.h>

#include "look/wheel_gesture.h"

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

float take_wheel() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // Asked every frame, so that the gesture is watched before the first item comes under the pointer.
  const bool scrolling = wheel_gesture().scrolling();
  // The toolkit scrolled nothing with this frame's step when the item kept the wheel in the frame before.
  const bool kept = g.HoveredIdPreviousFrame == g.LastItemData.ID && g.HoveredIdPreviousFrameUsingMouseWheel;
  const float step = kept && ImGui::IsItemHovered() ? std::exchange(g.IO.MouseWheel, 0.0f) : 0.0f;
  // The next frame's step. A dragged item keeps it whatever the gesture.
  if (!scrolling || ImGui::IsItemActive()) claim_wheel();
  return step;
}

void pass_spent_wheel() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* area = ImGui::GetCurrentWindow();
  // The scroll the area stood at before this frame's wheel step.
  const ImGuiID last = area->GetIDNoKeepAlive("##scroll-before-wheel");
  const float before = area->StateStorage.GetFloat(last, area->Scroll.y);
  area->StateStorage.SetFloat(last, area->Scroll.y);

  // The toolkit gave the step to this area: no widget took the wheel, and neither Ctrl (zoom) nor Shift (sideways)
  // was held.
  const float wheel = g.IO.MouseWheel;
  if (wheel == 0.0f || g.IO.KeyCtrl || g.IO.KeyShift || g.WheelingWindow != area || area->ScrollMax.y <= 0.0f) return;
  if (widget_holds_wheel(g)) return;
  const bool at_end = wheel > 0.0f ? area->Scroll.y <= 0.0f : area->Scroll.y >= area->ScrollMax.y;
  if (!at_end || area->Scroll.y != before) return;

  ImGuiWindow* outer = area->ParentWindow;
  const auto passes = [](const ImGuiWindow* w) {
    return (w->Flags & ImGuiWindowFlags_ChildWindow) &&
           (w->ScrollMax.y == 0.0f ||
            ((w->Flags & ImGuiWindowFlags_NoScrollWithMouse) && !(w->Flags & ImGuiWindowFlags_NoMouseInputs)));
  };
  while (outer && passes(outer)) outer = outer->ParentWindow;
  if (!outer || (outer->Flags & (ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoMouseInputs))) return;
  // The step the toolkit takes for a notch.
  const float step = ImFloor(ImMin(5.0f * outer->CalcFontSize(), outer->InnerRect.GetHeight() * 0.67f));
  ImGui::SetScrollY(outer, outer->Scroll.y - wheel * step);
}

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

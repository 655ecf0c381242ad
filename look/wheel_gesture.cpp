#include "look/wheel_gesture.h"

#include <imgui_internal.h>

namespace look {
namespace {

// The owner of this file's hooks in a context.
constexpr ImGuiID kWatcher = 0x7768656c;

// Right after the toolkit has handed out the frame's wheel step.
void watch(ImGuiContext* context, ImGuiContextHook* hook) {
  ImGuiContext& g = *context;
  using Step = WheelGesture::Step;
  Step step = Step::None;
  // Ctrl with the wheel zooms: no area scrolls with it.
  if (g.IO.MouseWheel != 0.0f && !g.IO.KeyCtrl)
    step = widget_holds_wheel(g) ? Step::Taken : g.WheelingWindow != nullptr ? Step::Scrolled : Step::None;
  static_cast<WheelGesture*>(hook->UserData)->frame(g.Time, g.IO.MousePos, g.IO.MouseDragThreshold, step);
  // The toolkit keeps the steps for the area the gesture began on (not for an area the scrolling brings under the
  // pointer) for two seconds from its first step: for as long as the gesture goes on.
  if (step == Step::Scrolled && g.WheelingWindow != nullptr)
    g.WheelingWindowTimer = ImMax(g.WheelingWindowTimer, float(WHEEL_PAUSE));
}

void forget(ImGuiContext*, ImGuiContextHook* hook) { delete static_cast<WheelGesture*>(hook->UserData); }

}  // namespace

void WheelGesture::frame(double now, ImVec2 pointer, float still, Step step) {
  const float dx = pointer.x - anchor_.x, dy = pointer.y - anchor_.y;
  if (last_step_ && (now - *last_step_ >= WHEEL_PAUSE || dx * dx + dy * dy > still * still)) last_step_.reset();
  switch (step) {
    case Step::None: break;
    case Step::Scrolled:
      if (!last_step_) anchor_ = pointer;
      last_step_ = now;
      break;
    // The gesture is the widget's now.
    case Step::Taken: last_step_.reset(); break;
  }
}

const WheelGesture& wheel_gesture() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiContextHook& hook : g.Hooks)
    if (hook.Owner == kWatcher) return *static_cast<const WheelGesture*>(hook.UserData);
  // The first ask in this context: the gesture lives as long as the context.
  auto* gesture = new WheelGesture();
  ImGuiContextHook hook;
  hook.Owner = kWatcher;
  hook.UserData = gesture;
  hook.Type = ImGuiContextHookType_NewFramePost;
  hook.Callback = watch;
  ImGui::AddContextHook(&g, &hook);
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = forget;
  ImGui::AddContextHook(&g, &hook);
  return *gesture;
}

void watch_wheel() { (void)wheel_gesture(); }

bool widget_holds_wheel(const ImGuiContext& g) {
  return (g.ActiveId != 0 && g.ActiveIdUsingMouseWheel) ||
         (g.HoveredIdPreviousFrame != 0 && g.HoveredIdPreviousFrameUsingMouseWheel);
}

}  // namespace look

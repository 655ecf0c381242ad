#pragma once
// Whose a wheel step is: the area it scrolls, or the widget under the pointer. A wheel gesture that scrolls an area
// goes on scrolling it while the pointer stands still, whatever the scrolling brings under the pointer, a widget or
// another scroll area; a widget takes the wheel when the gesture begins on it, once the pointer has moved onto it, or
// after a pause in the steps.

#include <optional>

#include <imgui.h>

namespace look {

// The pause that ends a gesture, in seconds. The steps of one follow each other closer: a spun wheel's within a frame
// or two, one turned notch by notch a few tenths of a second apart, also when a busy machine draws a frame late (the
// toolkit's clock goes by frames). A user who stopped the page on a knob to turn it waits no longer than this.
inline constexpr double WHEEL_PAUSE = 0.5;

// The gesture, frame by frame, on the toolkit's clock.
class WheelGesture {
 public:
  // The frame's wheel step: none, one the toolkit scrolled an area with, one a widget held the wheel for.
  enum class Step { None, Scrolled, Taken };

  // A frame began at `now` (seconds) with the pointer at `pointer`; it stands still while it keeps within `still`
  // pixels of where the scrolling began.
  void frame(double now, ImVec2 pointer, float still, Step step);
  // Whether a gesture is scrolling an area: a widget under the pointer leaves the wheel to it.
  bool scrolling() const { return last_step_.has_value(); }

 private:
  std::optional<double> last_step_;  // when the scrolling gesture's last step came
  ImVec2 anchor_;                    // where the pointer stood at its first
};

// Watches the gesture of the current toolkit context from the start of every frame on, once a context: the window
// as it sets up its toolkit, a widget that takes the wheel when it asks for the gesture. GUI thread.
void watch_wheel();
// The gesture of the current toolkit context, watched from now on.
const WheelGesture& wheel_gesture();

// Whether a widget held the wheel for the context's frame (hovered in the frame before, or active): the toolkit
// scrolled nothing with its step.
bool widget_holds_wheel(const ImGuiContext& context);

}  // namespace look

#pragma once
// What Dear ImGui 1.86 does not tell a view, supplied once: a widget's press, drag start and stop and clicks with the
// press point, the frame's zoom factor (Ctrl with the wheel), the wheel of a widget that turns with it, a wheel step
// a scroll area cannot use handed to the one around it, a key press taken away from the widgets after it, the
// pointer's shapes and the theme's darkness. GUI thread, inside a frame.

#include <optional>

#include <imgui.h>

namespace look {

// The pointer on the item just drawn (an InvisibleButton) in this frame. A drag begins once the pointer has moved
// past the toolkit's drag threshold with the primary button held; a release without that is a click.
struct Gesture {
  bool hovered = false;                // the pointer is over the item and nothing covers it
  bool pressed = false;                // the primary button went down on it
  std::optional<ImVec2> drag_started;  // a drag began: where the button went down
  bool drag_stopped = false;           // the drag ended
  bool clicked = false;                // primary press and release over it, no drag
  bool secondary_clicked = false;      // the same with the secondary button
};

// Reads the gesture of the last item, given whether the item reported a click; remembers its drag in the state
// storage under the item's identity.
Gesture gesture(bool item_clicked);

// The frame's zoom factor: 1.1 per wheel notch up while Ctrl is held, else 1.
float zoom_factor();

// The hovered item keeps the wheel from scrolling its window in the next frame (1.86 scrolls windows while starting a
// frame, before any widget has seen the wheel).
void claim_wheel();

// The wheel of the item just drawn, a widget that turns with it: the frame's vertical wheel step when it is the
// item's, taken away from the rest of the frame, else 0. The hovered item keeps the wheel from its area, except from a
// wheel gesture scrolling the area under a pointer standing still (wheel_gesture.h): the area scrolls on past it.
float take_wheel();

// Called inside a scroll area right after it begins: a vertical wheel step the area cannot use, as it stands at its
// end in the step's direction, scrolls the nearest area around it that scrolls, as though the pointer were there.
void pass_spent_wheel();

// A press of the key in this frame (a GLFW key number) with no Ctrl, Alt or Super; the widgets after it do not see it.
bool take_key(int key);

enum class Pointer { Arrow, Hand, ResizeHorizontal, ResizeVertical };
// The pointer's shape for this frame. GLFW 3.3 has no grab shape: the hand stands for it.
void set_pointer(Pointer shape);

// Whether the current theme is dark: its window background is darker than middle grey.
bool dark_theme();

}  // namespace look

#pragma once
// One frame of a piano roll as rules on its state: the scroll it asks for before its area is laid out, then what the
// pointer did to the roll and to its velocity lane (selection, drags, edits, auditions, zoom) and what it paints, and
// the height handle below them. The drawing fills the records from the toolkit and paints the result.

#include <cstdint>
#include <optional>

#include "editing/piano_roll.h"
#include "editing/roll_geometry.h"
#include "editing/roll_paint.h"

namespace style_editor::piano {

// The pointer over one area (the roll's or the lane's) in one frame.
struct RollPointer {
  std::optional<Point> at;             // where the pointer is, when the toolkit knows
  bool hovered = false;                // it is over the area's visible part, and nothing covers it
  bool pressed = false;                // the primary button went down over the area
  std::optional<Point> drag_started;   // a drag over the area began, from this press point
  bool drag_stopped = false;           // the area's drag ended (the button was released)
  bool clicked = false;                // a press and release over the area that was no drag
  bool secondary_clicked = false;
  bool ctrl = false;                   // the command modifier
  float zoom = 1.0f;                   // the frame's zoom factor (Ctrl with the wheel)
  bool operator==(const RollPointer&) const = default;
};

// Where an area lies this frame: its content's top left corner and its visible part.
struct AreaView {
  Point origin;
  Rect visible;
};

// The pointer's shape the roll asks for.
enum class Cursor : std::uint8_t { Arrow, Grab, ResizeHorizontal, ResizeVertical };

// Scroll offsets in pixels for the roll's area this frame, where they change.
struct ScrollRequest {
  std::optional<float> x;
  std::optional<float> y;
  bool operator==(const ScrollRequest&) const = default;
};

// The start of a frame: the view values kept in range; a new view is stored, scrolled to the notes' mean key and
// loses the selection; a pending tick to show, or the playhead when followed out of view, and a pending vertical
// offset become the scroll.
ScrollRequest start_frame(PianoRoll& roll, const RollInput& input);

struct RollOutcome {
  std::optional<RollEdit> edit;
  Cursor cursor = Cursor::Arrow;
};

// The roll's area in one frame: presses, drags and clicks in their order, zoom, and the paint (appended).
RollOutcome roll_frame(PianoRoll& roll, const RollInput& input, const AreaView& area, const RollPointer& pointer,
                       bool dark, Painting& painting);

// The velocity lane's content height and the longest stem.
inline constexpr float LANE_HEIGHT = 64.0f;
inline constexpr float STEM_HEIGHT = 58.0f;
// How near a stem the pointer must be to drag it.
inline constexpr float STEM_PICK = 5.0f;

// The velocity lane below the roll, scrolled with it: dragging a stem edits velocities.
RollOutcome lane_frame(PianoRoll& roll, const RollInput& input, const AreaView& lane, const RollPointer& pointer,
                       bool dark, Painting& painting);

// The height handle below the lane: 8 px high, its line 60 px long.
inline constexpr float HANDLE_HEIGHT = 8.0f;
inline constexpr float HANDLE_LINE = 60.0f;
inline constexpr const char* HANDLE_HINT = "Потяните, чтобы сделать пианоролл выше или ниже";

// The roll's height after a frame's vertical drag on the handle, kept in 120..3000.
float dragged_height(float height, float dy);

}  // namespace style_editor::piano

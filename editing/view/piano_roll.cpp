/*
 * Runs one frame of two scroll areas and a handle. For each area the toolkit's state is reduced to
 * an AreaView and a RollPointer, a frame function turns these into shapes, and the shapes go to
 * that area's draw list. The roll comes first because the lane copies its scroll position and
 * visible width, and because its edit takes precedence. The handle comes last, so a new height
 * shows from the next frame.
 */
#include "editing/view/piano_roll.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "editing/roll_frame.h"
#include "editing/view/paint.h"
#include "look/draw.h"
#include "look/gesture.h"

namespace style_editor::piano {

namespace {

// The pointer over the scroll area drawn now: an invisible item over its visible part.
RollPointer pointer_over(const Rect& visible, const char* item) {
  // This moves the layout cursor to the visible corner, so area_view() must have read the content
  // origin before. The button's sides are kept at 1 or more because ImGui asserts on an invisible
  // button of zero size.
  ImGui::SetCursorScreenPos(ImVec2(visible.left, visible.top));
  const bool clicked = ImGui::InvisibleButton(
      item, ImVec2(std::max(visible.right - visible.left, 1.0f), std::max(visible.bottom - visible.top, 1.0f)),
      ImGuiButtonFlags_MouseButtonLeft);
  const look::Gesture gesture = look::gesture(clicked);
  const ImGuiIO& io = ImGui::GetIO();
  RollPointer pointer;
  // Without a valid mouse position `at` keeps its initial value instead of taking ImGui's
  // out-of-range coordinates.
  if (ImGui::IsMousePosValid()) pointer.at = Point{io.MousePos.x, io.MousePos.y};
  pointer.hovered = gesture.hovered;
  pointer.pressed = gesture.pressed;
  if (gesture.drag_started) pointer.drag_started = Point{gesture.drag_started->x, gesture.drag_started->y};
  pointer.drag_stopped = gesture.drag_stopped;
  pointer.clicked = gesture.clicked;
  pointer.secondary_clicked = gesture.secondary_clicked;
  pointer.ctrl = io.KeyCtrl;
  pointer.zoom = look::zoom_factor();
  return pointer;
}

// The current scroll area's content origin and visible part.
AreaView area_view() {
  const ImGuiWindow& window = *ImGui::GetCurrentWindow();
  // Before any item is placed the cursor stands at the content's start, scroll included: scrolled
  // 200 to the right, the origin lies 200 left of the visible edge. InnerRect leaves out the
  // scrollbars.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  return {{origin.x, origin.y}, {window.InnerRect.Min.x, window.InnerRect.Min.y, window.InnerRect.Max.x,
                                 window.InnerRect.Max.y}};
}

void show_pointer(Cursor cursor) {
  switch (cursor) {
    case Cursor::Arrow: break;
    case Cursor::Grab: look::set_pointer(look::Pointer::Hand); break;
    case Cursor::ResizeHorizontal: look::set_pointer(look::Pointer::ResizeHorizontal); break;
    case Cursor::ResizeVertical: look::set_pointer(look::Pointer::ResizeVertical); break;
  }
}

// The handle below the lane: dragging it changes the roll's height.
void height_handle(PianoRoll& roll, bool dark) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::InvisibleButton("##height", ImVec2(width, HANDLE_HEIGHT));
  const bool active = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  // MouseDelta is one frame's movement, so the height adds up over the drag and no starting height
  // has to be kept.
  if (active) roll.height = dragged_height(roll.height, ImGui::GetIO().MouseDelta.y);
  if (active || hovered) look::set_pointer(look::Pointer::ResizeVertical);
  if (hovered) look::hover_text(HANDLE_HINT);
  const RollPalette colours = roll_palette(dark);
  const float middle_x = at.x + width / 2.0f, middle_y = at.y + HANDLE_HEIGHT / 2.0f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(middle_x - HANDLE_LINE / 2.0f, middle_y),
                                      ImVec2(middle_x + HANDLE_LINE / 2.0f, middle_y),
                                      view::colour_u32(active || hovered ? colours.selected : colours.handle), 3.0f);
}

}  // namespace

std::optional<RollEdit> show(PianoRoll& roll, const RollInput& input) {
  // This must run before the geometry is built: the content size below is measured from the zoom
  // values held in `roll`.
  const ScrollRequest scroll = start_frame(roll, input);
  const bool dark = look::dark_theme();
  const RollGeometry measure({}, roll.px_per_quarter, roll.key_height, input.ppq);
  const ImVec2 content(measure.content_width(input.total_ticks), measure.content_height());
  // Both areas and later frames share this object, so it is cleared before each use; otherwise the
  // roll's shapes would be drawn again in the lane.
  thread_local Painting painting;
  std::optional<RollEdit> edit;

  // The id is passed as a begin and end pointer, so it needs no terminating zero. It keeps the
  // fixed item names below distinct between two rolls.
  ImGui::PushID(input.id.data(), input.id.data() + input.id.size());
  // The roll's scroll area, `height` high across the available width.
  ImGui::SetNextWindowContentSize(content);
  // A negative component tells ImGui to leave that axis where it is, so a request for one axis
  // does not reset the other.
  if (scroll.x || scroll.y) ImGui::SetNextWindowScroll(ImVec2(scroll.x.value_or(-1.0f), scroll.y.value_or(-1.0f)));
  // Padding would shift the content away from the area's corner. The zero padding stays pushed
  // until the lane is closed, so both areas start at the same x.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  const float width = std::max(ImGui::GetContentRegionAvail().x, 64.0f);
  ImGui::BeginChild("##area", ImVec2(width, roll.height), false, ImGuiWindowFlags_HorizontalScrollbar);
  // Past the keys' ends the wheel scrolls the page on.
  look::pass_spent_wheel();
  const AreaView area = area_view();
  const RollPointer pointer = pointer_over(area.visible, "##roll");
  // Ctrl with the wheel zooms: the area must not scroll with it.
  if (pointer.hovered && ImGui::GetIO().KeyCtrl) look::claim_wheel();
  painting.clear();
  RollOutcome roll_out = roll_frame(roll, input, area, pointer, dark, painting);
  view::paint(*ImGui::GetWindowDrawList(), painting);
  show_pointer(roll_out.cursor);
  edit = std::move(roll_out.edit);
  // GetScrollX() answers for the current window, so it has to be read before EndChild().
  const float scroll_x = ImGui::GetScrollX();
  // The inner width without the vertical scrollbar, so that the lane ends where the visible notes
  // end.
  const float visible_width = area.visible.right - area.visible.left;
  ImGui::EndChild();

  // The velocity lane, scrolled with the roll.
  ImGui::SetNextWindowContentSize(ImVec2(content.x, LANE_HEIGHT));
  // Equal content width, visible width and scroll put a tick at the same x in both areas. The lane
  // takes no wheel scrolling of its own, which would break that match.
  ImGui::SetNextWindowScroll(ImVec2(scroll_x, 0.0f));
  ImGui::BeginChild("vel", ImVec2(std::max(visible_width, 1.0f), LANE_HEIGHT), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const AreaView lane = area_view();
  const RollPointer lane_pointer = pointer_over(lane.visible, "##lane");
  painting.clear();
  RollOutcome lane_out = lane_frame(roll, input, lane, lane_pointer, dark, painting);
  view::paint(*ImGui::GetWindowDrawList(), painting);
  // Only one edit can leave a frame: the lane's counts when the roll gave none.
  if (!edit) edit = std::move(lane_out.edit);
  ImGui::EndChild();
  ImGui::PopStyleVar();

  height_handle(roll, dark);
  ImGui::PopID();
  return edit;
}

}  // namespace style_editor::piano

#include "editing/view/knob.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>

#include <imgui.h>

#include "look/gesture.h"

namespace style_editor::widgets {
namespace {

// With the label under the disc, and without it.
const ImVec2 kSize{50.0f, 52.0f};
const ImVec2 kBareSize{50.0f, 40.0f};
constexpr float kLabelSize = 11.0f;
constexpr float kCentreDown = 21.0f;
constexpr float kDiscRadius = 13.0f;
constexpr float kArcRadius = 17.0f;
constexpr float kArcWidth = 4.0f;
constexpr int kArcPoints = 33;

ImVec2 at_angle(ImVec2 centre, float radius, float degrees) {
  const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
  return ImVec2(centre.x + radius * std::cos(radians), centre.y + radius * std::sin(radians));
}

// An arc from a0 to a1 degrees as a polyline of 33 points, each the one before turned by one step: two sines and
// cosines an arc instead of 33 (a frame draws dozens of knobs, and MinGW's sine is a slow one).
void arc(ImDrawList& painter, ImVec2 centre, float a0, float a1, ImU32 colour) {
  const float step = (a1 - a0) / (kArcPoints - 1) * std::numbers::pi_v<float> / 180.0f;
  const float turn_cos = std::cos(step);
  const float turn_sin = std::sin(step);
  ImVec2 radius = at_angle(ImVec2(0.0f, 0.0f), kArcRadius, a0);
  std::array<ImVec2, kArcPoints> points;
  for (int i = 0; i < kArcPoints; ++i) {
    points[i] = ImVec2(centre.x + radius.x, centre.y + radius.y);
    radius = ImVec2(radius.x * turn_cos - radius.y * turn_sin, radius.x * turn_sin + radius.y * turn_cos);
  }
  painter.AddPolyline(points.data(), kArcPoints, colour, ImDrawFlags_None, kArcWidth);
}

void centred_text(ImDrawList& painter, float size, ImVec2 centre_top, bool centre_vertically, ImU32 colour,
                  const char* text) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
  const ImVec2 pos(centre_top.x - extent.x / 2.0f, centre_vertically ? centre_top.y - extent.y / 2.0f : centre_top.y);
  painter.AddText(font, size, pos, colour, text);
}

}  // namespace

std::optional<std::uint8_t> mixer_knob(const MixerKnob& row, bool has_value, std::uint8_t value, KnobLabel label) {
  const std::uint8_t shown = knob_shown(row, has_value, value);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImGuiID id = ImGui::GetID(row.label);
  const ImVec2 size = label == KnobLabel::Below ? kSize : kBareSize;
  ImGui::InvisibleButton(row.label, size);
  // The wheel turns the knob under the pointer, unless it is scrolling the panel past the knob.
  const float wheel = look::take_wheel();
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  ImGuiIO& io = ImGui::GetIO();
  ImGuiStorage& memory = *ImGui::GetStateStorage();

  std::uint8_t next = shown;
  // A drag starts at the press: the value then follows the pointer's movement while the button is held.
  if (ImGui::IsItemActivated()) {
    memory.SetFloat(id, float(shown));
  } else if (active && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
    const float dragged = knob_dragged(memory.GetFloat(id, float(shown)), io.MouseDelta.x, io.MouseDelta.y, io.KeyShift);
    memory.SetFloat(id, dragged);
    next = knob_rounded(dragged);
  }
  if (hovered) {
    next = knob_scrolled(next, wheel);
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) next = row.default_value;
    ImGui::SetTooltip("%s", row.tooltip);
  }
  const auto result = knob_result(shown, next);

  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 centre(min.x + kSize.x / 2.0f, min.y + kCentreDown);
  const bool set = has_value || result.has_value();
  painter.AddCircleFilled(centre, kDiscRadius,
                          ImGui::GetColorU32(active ? ImGuiCol_FrameBgActive : hovered ? ImGuiCol_FrameBgHovered
                                                                                         : ImGuiCol_FrameBg),
                          32);
  arc(painter, centre, knob_angle(0), knob_angle(127), ImGui::GetColorU32(ImGuiCol_Button));
  const float base = knob_base_angle(row);
  const float angle = knob_angle(next);
  if (base != angle) {
    arc(painter, centre, base, angle, set ? ImGui::GetColorU32(ImGuiCol_SliderGrab) : ImGui::GetColorU32(ImGuiCol_Text, 0.5f));
  }
  const std::string value_text = knob_value_text(row, next);
  const ImVec2 value_size = ImGui::GetFont()->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, value_text.c_str());
  painter.AddLine(at_angle(centre, knob_pointer_start(angle, value_size.x, value_size.y), angle),
                  at_angle(centre, KNOB_POINTER_END, angle), ImGui::GetColorU32(ImGuiCol_Text), 2.0f);
  centred_text(painter, 10.0f, ImVec2(centre.x, centre.y + 1.0f), true, ImGui::GetColorU32(ImGuiCol_Text),
               value_text.c_str());
  // The label at the bottom of the knob's own rectangle: what follows below it starts clear of it.
  if (label == KnobLabel::Below)
    centred_text(painter, kLabelSize, ImVec2(centre.x, min.y + size.y - kLabelSize), false,
                 ImGui::GetColorU32(ImGuiCol_Text), row.label);
  return result;
}

}  // namespace style_editor::widgets

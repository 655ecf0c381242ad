// The mixer knob and the target combo in the toolkit without a window: what the pointer does to them and what
// they draw.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editing/view/knob.h"
#include "editing/view/slot_combo.h"
#include "editing/view/tests/toolkit.h"

namespace style_editor::widgets {
namespace {

using testing::Toolkit;

const MixerKnob& volume = MIXER_KNOBS[0];
const MixerKnob& pan = MIXER_KNOBS[1];

// The knob sits at the window's cursor: its centre is 25 right of the left padding and 21 below the top one.
ImVec2 centre() {
  const ImVec2 padding = ImGuiStyle().WindowPadding;
  return ImVec2(padding.x + 25.0f, padding.y + 21.0f);
}

ImVec2 offset(ImVec2 p, float dx, float dy) { return ImVec2(p.x + dx, p.y + dy); }

struct Knob {
  std::optional<std::uint8_t> result;
  std::vector<ImVec2> accent;  // full-strength vertices of the value arc when the channel has a value
  std::vector<ImVec2> unset;   // those of the unset value arc
};

Knob frame(Toolkit& toolkit, const MixerKnob& row, bool has_value, std::uint8_t value, Toolkit::Pointer pointer = {}) {
  toolkit.begin(pointer);
  Knob knob;
  knob.result = mixer_knob(row, has_value, value);
  const ImU32 accent = ImGui::GetColorU32(ImGuiCol_SliderGrab);
  const ImU32 unset = ImGui::GetColorU32(ImGuiCol_Text, 0.5f);
  const ImDrawList& list = toolkit.end();
  for (const auto& vertex : list.VtxBuffer) {
    if (vertex.col == accent) knob.accent.push_back(vertex.pos);
    if (vertex.col == unset) knob.unset.push_back(vertex.pos);
  }
  return knob;
}

TEST(MixerKnobView, DragUpAndRightRaisesTheValue) {
  struct Case {
    float dx, dy;
    bool shift;
    std::uint8_t first, second;  // after one move, and after a second like it
  };
  for (const auto& c : std::vector<Case>{{0.0f, -10.0f, false, 57, 64}, {10.0f, 0.0f, false, 57, 64},
                                         {0.0f, 10.0f, false, 43, 36}, {0.0f, -10.0f, true, 52, 53}}) {
    Toolkit toolkit;
    std::uint8_t value = 50;
    frame(toolkit, volume, true, value, {centre()});
    EXPECT_EQ(frame(toolkit, volume, true, value, {centre(), true}).result, std::nullopt) << "a press alone";
    const auto first = frame(toolkit, volume, true, value, {offset(centre(), c.dx, c.dy), true, 0.0f, c.shift}).result;
    ASSERT_TRUE(first.has_value()) << c.dx << " " << c.dy;
    EXPECT_EQ(*first, c.first);
    value = *first;
    const auto second =
        frame(toolkit, volume, true, value, {offset(centre(), 2 * c.dx, 2 * c.dy), true, 0.0f, c.shift}).result;
    EXPECT_EQ(second, std::optional<std::uint8_t>(c.second)) << "the stored float carries the fractions";
  }
}

TEST(MixerKnobView, EverythingIsDrawnWithinTheKnobsRectangle) {
  // What follows the knob (the next row of a table) starts right below its rectangle: its label too stays inside.
  for (const auto& [label, height] : std::vector<std::pair<KnobLabel, float>>{{KnobLabel::Below, 52.0f}, {KnobLabel::None, 40.0f}}) {
    Toolkit toolkit;
    toolkit.begin();
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const ImU32 window = ImGui::GetColorU32(ImGuiCol_WindowBg), border = ImGui::GetColorU32(ImGuiCol_Border);
    mixer_knob(volume, true, 100, label);
    const ImVec2 size = ImGui::GetItemRectSize();
    const ImDrawList& list = toolkit.end();
    EXPECT_EQ(size.x, 50.0f);
    EXPECT_EQ(size.y, height);
    ASSERT_GT(list.VtxBuffer.Size, 0);
    for (const ImDrawVert& v : list.VtxBuffer) {
      // The window's own fill and border, and the fringes that smooth edges.
      if ((v.col >> IM_COL32_A_SHIFT) == 0 || v.col == window || v.col == border) continue;
      EXPECT_GE(v.pos.y, top_left.y - 1.0f) << height;
      EXPECT_LE(v.pos.y, top_left.y + height + 1.0f) << height;
    }
  }
}

TEST(MixerKnobView, DragStopsAtTheEnds) {
  Toolkit toolkit;
  frame(toolkit, volume, true, 120);
  frame(toolkit, volume, true, 120, {centre(), true});
  EXPECT_EQ(frame(toolkit, volume, true, 120, {offset(centre(), 0.0f, -400.0f), true}).result, 127);
  // Back down from the top: the float never went above 127.
  EXPECT_EQ(frame(toolkit, volume, true, 127, {offset(centre(), 0.0f, -390.0f), true}).result, 120);
}

TEST(MixerKnobView, WheelStepsAndIsTakenFromThePanel) {
  Toolkit toolkit;
  // The wheel is the knob's once a frame has seen the pointer on it (the toolkit's first frame sees no window).
  for (int i = 0; i < 2; ++i) frame(toolkit, volume, true, 90, {centre()});
  EXPECT_EQ(frame(toolkit, volume, true, 90, {centre(), false, 1.0f}).result, 91);
  EXPECT_EQ(ImGui::GetIO().MouseWheel, 0.0f);
  EXPECT_EQ(frame(toolkit, volume, true, 90, {centre(), false, -1.0f}).result, 89);
  EXPECT_EQ(frame(toolkit, volume, true, 127, {centre(), false, 1.0f}).result, std::nullopt);
  EXPECT_EQ(frame(toolkit, volume, true, 90, {ImVec2(600.0f, 600.0f), false, 1.0f}).result, std::nullopt)
      << "the wheel elsewhere";
}

TEST(MixerKnobView, TheWheelOverTheKnobLeavesItsPanelWhereItIs) {
  Toolkit toolkit;
  float scroll = 0.0f;
  std::optional<std::uint8_t> result;
  // A panel that scrolls, with the knob at its top and a long column below it.
  const auto panel = [&](Toolkit::Pointer pointer) {
    toolkit.begin(pointer);
    ImGui::BeginChild("panel", ImVec2(200.0f, 150.0f));
    const auto r = mixer_knob(volume, true, 90);
    if (r) result = r;
    ImGui::Dummy(ImVec2(10.0f, 1000.0f));
    scroll = ImGui::GetScrollY();
    ImGui::EndChild();
    toolkit.end();
  };
  const ImVec2 at = offset(centre(), 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) panel({at});
  for (int i = 0; i < 3; ++i) panel({at, false, -1.0f});
  EXPECT_EQ(result, 89);
  EXPECT_EQ(scroll, 0.0f) << "the panel scrolled under the knob";
  for (int i = 0; i < 3; ++i) panel({ImVec2(at.x, at.y + 100.0f), false, -1.0f});
  EXPECT_GT(scroll, 0.0f) << "the wheel beside the knob scrolls the panel";
}

TEST(MixerKnobView, KnobsScrolledUnderAStillPointerLeaveTheWheelToThePanel) {
  Toolkit toolkit;
  float scroll = 0.0f;
  int turned = 0;
  bool under = false;
  // A panel that scrolls, with a column of knobs below its first view and the pointer above them.
  const auto panel = [&](Toolkit::Pointer pointer) {
    toolkit.begin(pointer);
    ImGui::BeginChild("panel", ImVec2(200.0f, 300.0f));
    ImGui::Dummy(ImVec2(10.0f, 400.0f));
    under = false;
    for (int i = 0; i < 20; ++i) {
      ImGui::PushID(i);
      turned += mixer_knob(pan, true, 64).has_value();
      under = under || ImGui::IsItemHovered();
      ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(10.0f, 1000.0f));
    scroll = ImGui::GetScrollY();
    ImGui::EndChild();
    toolkit.end();
  };
  const ImVec2 at = offset(centre(), 0.0f, 100.0f);
  for (int i = 0; i < 3; ++i) panel({at});
  bool passed = false;
  for (int notch = 0; notch < 20; ++notch) {
    const float before = scroll;
    panel({at, false, -1.0f});
    panel({at});
    EXPECT_GT(scroll, before) << "notch " << notch;
    passed = passed || under;
  }
  EXPECT_TRUE(passed) << "no knob came under the pointer";
  EXPECT_EQ(turned, 0);
}

TEST(MixerKnobView, DoubleClickGivesTheDefault) {
  const MixerKnob& reverb = MIXER_KNOBS[2];
  for (const auto& [has_value, value, expected] :
       std::vector<std::tuple<bool, int, std::optional<std::uint8_t>>>{{true, 30, 40}, {false, 0, std::nullopt}}) {
    Toolkit toolkit;
    std::optional<std::uint8_t> result;
    for (bool down : {false, true, false, true}) {
      const auto r = frame(toolkit, reverb, has_value, std::uint8_t(value), {centre(), down}).result;
      if (r) result = r;
    }
    EXPECT_EQ(result, expected) << has_value;
  }
}

TEST(MixerKnobView, ValueArcStartsAtTheTopForCentredControls) {
  Toolkit toolkit;
  const ImVec2 c = centre();
  const auto right = frame(toolkit, pan, true, 127);
  ASSERT_FALSE(right.accent.empty());
  for (const auto& p : right.accent) EXPECT_GE(p.x, c.x - 2.0f) << "pan R63 stays on the right half";
  const auto left = frame(toolkit, pan, true, 0);
  ASSERT_FALSE(left.accent.empty());
  for (const auto& p : left.accent) EXPECT_LE(p.x, c.x + 2.0f) << "pan L64 stays on the left half";
  EXPECT_TRUE(frame(toolkit, pan, true, 64).accent.size() > 0) << "64 lies just past the top";

  const auto top = frame(toolkit, volume, true, 64);
  const float lowest = std::max_element(top.accent.begin(), top.accent.end(), [](auto a, auto b) { return a.y < b.y; })->y;
  EXPECT_GT(lowest, c.y + 10.0f) << "volume starts at the lower left";
  EXPECT_TRUE(frame(toolkit, volume, true, 0).accent.empty()) << "no value arc at 0";
}

TEST(MixerKnobView, UnsetKnobShowsItsDefaultDimmed) {
  Toolkit toolkit;
  const auto unset = frame(toolkit, volume, false, 0);
  EXPECT_TRUE(unset.accent.empty());
  EXPECT_FALSE(unset.unset.empty()) << "the arc to 100 in the half-strength text colour";
}

TEST(MixerKnobView, ThePointerNeverCrossesTheValue) {
  Toolkit toolkit;
  // Lines drawn from the plain white pixel, not from the font atlas's line texture: told apart from glyphs.
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  const ImVec2 c = centre();
  for (const MixerKnob* row : {&volume, &pan}) {
    for (int value = 0; value <= 127; ++value) {
      toolkit.begin();
      mixer_knob(*row, true, std::uint8_t(value));
      const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
      const ImVec2 plain = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
      const ImDrawList& list = toolkit.end();
      // The pointer is a plain line in the text colour; the value's glyphs, textured from the font, lie around the
      // centre, above the label.
      std::vector<ImVec2> pointer;
      ImVec2 min(1e9f, 1e9f), max(-1e9f, -1e9f);
      for (const auto& v : list.VtxBuffer) {
        if (v.col != text) continue;
        if (v.uv.x == plain.x && v.uv.y == plain.y) {
          pointer.push_back(v.pos);
        } else if (v.pos.y < c.y + 12.0f) {
          min = ImVec2(std::min(min.x, v.pos.x), std::min(min.y, v.pos.y));
          max = ImVec2(std::max(max.x, v.pos.x), std::max(max.y, v.pos.y));
        }
      }
      ASSERT_FALSE(pointer.empty()) << value;
      ASSERT_LT(min.x, max.x) << "no value drawn at " << value;
      for (const auto& p : pointer)
        EXPECT_FALSE(p.x > min.x && p.x < max.x && p.y > min.y && p.y < max.y)
            << row->label << " " << value << ": the pointer at (" << p.x - c.x << ", " << p.y - c.y << ")";
    }
  }
}

TEST(SlotComboView, ListsTheTargetsAndPicksOne) {
  Toolkit toolkit;
  const std::vector<std::string> titles = {"Piano", "Strings", "Pad"};
  std::uint8_t code = 9;
  toolkit.begin();
  EXPECT_FALSE(slot_combo("style_slot", 2, code, titles, 220.0f));
  toolkit.end();
  // A click on the closed combo opens its list: off, 1 to 3 and the MIDI output, one row each.
  const ImVec2 combo = offset(ImGuiStyle().WindowPadding, 20.0f, 8.0f);
  for (bool down : {true, false}) {
    toolkit.begin({combo, down});
    slot_combo("style_slot", 2, code, titles, 220.0f);
    toolkit.end();
  }
  toolkit.begin();
  slot_combo("style_slot", 2, code, titles, 220.0f);
  ImGuiWindow* popup = ImGui::GetCurrentContext()->NavWindow;
  toolkit.end();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Flags & ImGuiWindowFlags_Popup) << "the list did not open";
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // The fifth row is the MIDI output.
  const ImVec2 last(popup->Pos.x + 30.0f, popup->DC.CursorStartPos.y + 4.0f * row + ImGui::GetFontSize() / 2.0f);
  bool changed = false;
  for (bool down : {true, false}) {
    toolkit.begin({last, down});
    changed = slot_combo("style_slot", 2, code, titles, 220.0f) || changed;
    toolkit.end();
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(code, TARGET_MIDI_OUT);
}

}  // namespace
}  // namespace style_editor::widgets

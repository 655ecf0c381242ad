// The bindings panel in the toolkit without a window: a part's slot chosen with the pointer is saved and sent, the
// status of the MIDI output shows in its colour, the hint in grey.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editing/view/tests/toolkit.h"
#include "style-editor/tests/editor_rig.h"
#include "style-editor/view/bindings_panel.h"

namespace style_editor {
namespace {

using namespace std::chrono_literals;
using style_editor::testing::EditorRig;
using style_editor::testing::Toolkit;
namespace st = style_engine::to_player;

const std::vector<std::string> kTitles(16, "Piano");

struct Rect {
  ImVec2 min, max;
  float width() const { return max.x - min.x; }
  ImVec2 centre() const { return ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f); }
};

// One frame of the panel; the rectangles filled in a colour (square corners: four vertices each) and whether any
// vertex has the other colour.
struct Drawn {
  std::vector<Rect> frames;
  bool has_colour = false;
};

Drawn frame(Toolkit& toolkit, StyleEditor& editor, Toolkit::Pointer pointer = {}, ImU32 colour = 0) {
  toolkit.begin(pointer);
  editor.bindings_ui(kTitles);
  const ImU32 frame_fill = ImGui::GetColorU32(ImGuiCol_FrameBg);
  const ImU32 hovered_fill = ImGui::GetColorU32(ImGuiCol_FrameBgHovered);
  const ImDrawList& list = toolkit.end();
  Drawn drawn;
  std::vector<ImVec2> corners;
  for (const auto& vertex : list.VtxBuffer) {
    if (vertex.col == frame_fill || vertex.col == hovered_fill) corners.push_back(vertex.pos);
    drawn.has_colour = drawn.has_colour || vertex.col == colour;
  }
  for (std::size_t i = 0; i + 3 < corners.size(); i += 4) {
    drawn.frames.push_back({corners[i], corners[i + 2]});
  }
  return drawn;
}

// The slot combos of the grid, part by part: 220 wide like the port combo above them, whose filled text part
// leaves room for the arrow button.
std::vector<Rect> slot_combos(const Drawn& drawn) {
  const float text_part = 220.0f - ImGui::GetFrameHeight();
  std::vector<Rect> wide;
  std::copy_if(drawn.frames.begin(), drawn.frames.end(), std::back_inserter(wide),
               [&](const Rect& r) { return std::abs(r.width() - text_part) < 1.0f; });
  std::sort(wide.begin(), wide.end(), [](const Rect& a, const Rect& b) { return a.min.y < b.min.y; });
  if (!wide.empty()) wide.erase(wide.begin());
  return wide;
}

void click(Toolkit& toolkit, StyleEditor& editor, ImVec2 at) {
  frame(toolkit, editor, {at, true});
  frame(toolkit, editor, {at, false});
}

TEST(BindingsPanelView, APartsSlotPickedWithThePointerIsSavedAndSent) {
  EditorRig rig;
  rig.attach();
  Toolkit toolkit;
  frame(toolkit, rig.editor);
  const auto combos = slot_combos(frame(toolkit, rig.editor));
  ASSERT_EQ(combos.size(), 8u) << "one slot combo per part";

  // Bass (part 2): its list holds off, slots 1 to 16 and the MIDI output; the third row is slot 2.
  click(toolkit, rig.editor, combos[2].centre());
  toolkit.begin();
  rig.editor.bindings_ui(kTitles);
  ImGuiWindow* popup = ImGui::GetCurrentContext()->NavWindow;
  toolkit.end();
  ASSERT_TRUE(popup && (popup->Flags & ImGuiWindowFlags_Popup)) << "the list did not open";
  const float row = ImGui::GetTextLineHeightWithSpacing();
  click(toolkit, rig.editor,
        ImVec2(popup->Pos.x + 30.0f, popup->DC.CursorStartPos.y + 2.0f * row + ImGui::GetFontSize() / 2.0f));

  EXPECT_EQ(rig.editor.settings.bindings[2], (BindingConfig{2, 11}));
  EXPECT_EQ(SettingsFile(rig.editor.settings_path).load().bindings[2], (BindingConfig{2, 11}));
  const auto sent = rig.drain().style;
  ASSERT_EQ(sent.size(), 1u);
  const auto& output = std::get<st::PartOutput>(sent[0]);
  EXPECT_EQ(output.part_channel, 10);
  EXPECT_EQ(output.port, 1);
  EXPECT_EQ(output.channel, 10);
  for (std::size_t part = 0; part < 8; ++part) {
    if (part == 2) continue;
    EXPECT_EQ(rig.editor.settings.bindings[part], (BindingConfig{1, std::uint8_t(9 + part)})) << part;
  }
}

TEST(BindingsPanelView, TheOutputThreadsStatusShowsInItsColour) {
  EditorRig rig;
  Toolkit toolkit;
  EXPECT_FALSE(frame(toolkit, rig.editor, {}, view::OUTPUT_STATUS).has_colour) << "no thread, no status";
  EXPECT_TRUE(frame(toolkit, rig.editor, {}, view::HINT_GREY).has_colour) << "the hint under the presets";
  rig.attach();
  rig.editor.settings.midi_out.port = "kelvane-test no such port";
  rig.editor.out_thread->send(midi::out::Open{rig.editor.settings.midi_out.port});
  for (int i = 0; i < 500 && rig.editor.out_status_text().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(rig.editor.out_status_text().empty());
  EXPECT_TRUE(frame(toolkit, rig.editor, {}, view::OUTPUT_STATUS).has_colour);
}

}  // namespace
}  // namespace style_editor

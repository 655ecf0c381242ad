// The edit page's file bar and recording bar in the toolkit without a window: the modified mark, the recording
// button and the ACMP hint show in their colours exactly when they should.

#include <algorithm>

#include <gtest/gtest.h>
#include <imgui.h>

#include "editing/view/tests/toolkit.h"
#include "style-editor/tests/editor_rig.h"
#include "style-editor/view/bindings_panel.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

using style_editor::testing::EditorRig;
using style_editor::testing::Toolkit;

constexpr ImU32 kModified = IM_COL32(240, 190, 90, 255);
constexpr ImU32 kRecordText = IM_COL32(230, 70, 70, 255);

// Whether one frame of a bar drew anything in the colour.
template <typename Draw>
bool draws(Toolkit& toolkit, ImU32 colour, Draw draw) {
  toolkit.begin();
  draw();
  const ImDrawList& list = toolkit.end();
  for (const auto& vertex : list.VtxBuffer) {
    if (vertex.col == colour) return true;
  }
  return false;
}

TEST(EditBarsView, TheModifiedMarkFollowsTheDocument) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  Toolkit toolkit;
  rig.open_fixture_style();
  EXPECT_FALSE(draws(toolkit, kModified, [&] { rig.editor.file_bar(); })) << "just opened";
  rig.editor.set_doc(StyleDoc::created(rig.editor.doc->style));
  EXPECT_TRUE(draws(toolkit, kModified, [&] { rig.editor.file_bar(); })) << "a new style is modified until saved";
}

TEST(EditBarsView, ALineSeparatesTheFileButtonsFromUndoAndRedo) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  Toolkit toolkit;
  rig.open_fixture_style();
  toolkit.begin();
  // A colour of its own: by default the toolkit draws separators and borders alike.
  ImGui::GetStyle().Colors[ImGuiCol_Separator] = ImVec4(0.1f, 0.2f, 0.3f, 1.0f);
  rig.editor.file_bar();
  const ImU32 line = ImGui::GetColorU32(ImGuiCol_Separator);
  const float height = ImGui::GetFrameHeight();
  const ImDrawList& list = toolkit.end();
  float top = 1e9f, bottom = -1e9f, left = 1e9f, right = -1e9f;
  for (const auto& vertex : list.VtxBuffer)
    if (vertex.col == line) {
      top = std::min(top, vertex.pos.y);
      bottom = std::max(bottom, vertex.pos.y);
      left = std::min(left, vertex.pos.x);
      right = std::max(right, vertex.pos.x);
    }
  EXPECT_GE(bottom - top, height - 1.0f) << "a line as tall as the buttons";
  EXPECT_LE(right - left, 4.0f) << "upright";
}

TEST(EditBarsView, RecordingShowsTheButtonAndTheAcmpHint) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  Toolkit toolkit;
  rig.open_fixture_style();
  rig.attach();
  const auto& sections = rig.editor.doc->style.sections;
  while (rig.editor.section < sections.size() && sections[rig.editor.section].name != "Main A") ++rig.editor.section;
  const auto bar = [&] { rig.editor.transport_bar(); };
  EXPECT_TRUE(draws(toolkit, kRecordText, bar)) << "the enabled record button";
  EXPECT_FALSE(draws(toolkit, view::HINT_GREY, bar)) << "no hint before recording";
  rig.editor.record_button();
  ASSERT_TRUE(rig.editor.pattern_rec);
  rig.editor.settings.input.acmp = true;
  EXPECT_TRUE(draws(toolkit, view::HINT_GREY, bar)) << "recording with ACMP on";
  rig.editor.settings.input.acmp = false;
  EXPECT_FALSE(draws(toolkit, view::HINT_GREY, bar)) << "recording with ACMP off";
}

}  // namespace
}  // namespace style_editor

// The Styles tab's edit page in the toolkit without a window: the per-frame requests it leaves for the pump, the
// mute and solo fills, the problem line and the new-style form.

#include <gtest/gtest.h>
#include <imgui.h>

#include "style-editor/edit_page.h"
#include "style-editor/new_style.h"
#include "style-editor/view/tests/view_rig.h"

namespace style_editor {
namespace {

using style_editor::testing::ViewRig;

// The Styles tab's size in the window at 1440 × 800.
const ImVec2 kPage(1416.0f, 690.0f);
constexpr ImU32 kMuteFill = IM_COL32(200, 70, 60, 255);
constexpr ImU32 kSoloFill = IM_COL32(240, 200, 60, 255);
constexpr ImU32 kWarning = IM_COL32(240, 110, 90, 255);

// Whether one frame of the page drew anything in the colour.
bool draws(ViewRig& rig, ImU32 colour) {
  const ImDrawList& list = rig.frame([&] { rig.editor.editor_ui(); });
  for (const auto& vertex : list.VtxBuffer)
    if (vertex.col == colour) return true;
  return false;
}

StyleDoc new_style() {
  NewStyleForm form;
  for (auto& row : form.sections) row.enabled = row.name == "Main A" || row.name == "Main B";
  return StyleDoc::created(build_new_style(form));
}

TEST(EditPageView, RequestsOnlyWithAStyle) {
  ViewRig rig(kPage);
  auto& editor = rig.editor;
  draws(rig, kWarning);
  EXPECT_FALSE(editor.keys_part) << "no style: no keyboard part";
  EXPECT_FALSE(editor.step_bar_shown);

  editor.set_doc(new_style());
  editor.part = 4;
  editor.mute_mask = 0x01;
  draws(rig, kWarning);
  EXPECT_EQ(editor.section, 2u) << "corrected to Main A";
  EXPECT_EQ(editor.keys_part, 12);
  EXPECT_EQ(editor.part_mutes, 0x01);
  EXPECT_TRUE(editor.step_bar_shown);
}

TEST(EditPageView, MuteSoloAndProblemsInTheirColours) {
  ViewRig rig(kPage);
  auto& editor = rig.editor;
  editor.set_doc(new_style());
  EXPECT_FALSE(draws(rig, kMuteFill));
  EXPECT_FALSE(draws(rig, kSoloFill));
  EXPECT_FALSE(draws(rig, kWarning));
  editor.mute_mask = 0x04;
  EXPECT_TRUE(draws(rig, kMuteFill));
  EXPECT_FALSE(draws(rig, kSoloFill));
  editor.solo_mask = 0x20;
  EXPECT_TRUE(draws(rig, kSoloFill));
  editor.problems = {"нет секции Main A"};
  EXPECT_TRUE(draws(rig, kWarning));
}

TEST(EditPageView, ALengthTypedIntoTheFieldIsAppliedByItsButton) {
  ViewRig rig(kPage);
  auto& editor = rig.editor;
  editor.set_doc(new_style());
  editor.section = 2;  // Main A, 4 bars
  // The section bar alone; its last item is the length field, or "Применить" beside it.
  ImVec2 last;
  const auto bar = [&] {
    editor.section_bar(editor::playable_sections(editor.doc->style), false);
    last = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2.0f,
                  (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2.0f);
  };
  rig.frame(bar);
  const ImVec2 field = last;
  rig.type_into(bar, field, "2");
  rig.frame(bar);
  EXPECT_EQ(editor.length_edit, 2u) << "the typed value stays once the field is let go";
  ASSERT_GT(last.x, field.x + 40.0f) << "no «Применить» beside the field";
  rig.click(bar, last);
  EXPECT_EQ(editor.doc->style.section_bars(2), 2u);
  EXPECT_EQ(editor.doc->history.undo_steps().size(), 1u);
  EXPECT_EQ(editor.doc->history.undo_label(), "длина секции");
}

TEST(EditPageView, EveryPanelDrawsOpen) {
  KELVANE_REQUIRE_FIXTURES("styles");
  ViewRig rig(kPage);
  auto& editor = rig.editor;
  rig.open_fixture_style();
  rig.attach();
  editor.open_new_form();
  // Open every collapsible panel and draw a few frames: nothing asserts in the toolkit, nothing is recorded.
  for (int frame = 0; frame < 3; ++frame) {
    rig.frame([&] {
      for (const char* header : {"Голоса каналов 9–16 (SInt, начало секции, VSTi)", "CASM канала в секции",
                                 "Импорт тактов из MIDI-файла"})
        ImGui::GetStateStorage()->SetInt(ImGui::GetID(header), 1);
      editor.editor_ui();
    });
  }
  EXPECT_FALSE(editor.doc->history.can_undo()) << "drawing with no input changes nothing";
  EXPECT_TRUE(editor.new_form);
}

}  // namespace
}  // namespace style_editor

// The Styles tab's edit page in the toolkit without a window: the per-frame requests it leaves for the pump, the
// mute and solo fills, the problem line's colours, the new-style form, and buttons of its bars that each answer
// their own click.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "style-editor/edit_page.h"
#include "style-editor/new_style.h"
#include "style-editor/view/tests/view_rig.h"

namespace style_editor {
namespace {

using style_editor::testing::Shape;
using style_editor::testing::ViewRig;
using style_editor::testing::cut_glyph_vertices;
using style_editor::testing::shapes_of;

// The Styles tab's size in the window at 1440 × 800.
const ImVec2 kPage(1416.0f, 690.0f);
constexpr ImU32 kMuteFill = IM_COL32(200, 70, 60, 255);
constexpr ImU32 kSoloFill = IM_COL32(240, 200, 60, 255);
constexpr ImU32 kWarning = IM_COL32(240, 110, 90, 255);
constexpr ImU32 kCaution = IM_COL32(240, 190, 90, 255);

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

  // Saved, with a problem the style came with: no word of a refusal. The caution colour is also the modified
  // mark's, so the style counts as saved.
  editor.problems.clear();
  editor.doc->saved_seq = editor.doc->history.seq();
  EXPECT_FALSE(draws(rig, kCaution));
  editor.doc->saved_problems = {"в секции Fill In AA есть ноты без Note Off"};
  EXPECT_FALSE(draws(rig, kWarning));
  EXPECT_TRUE(draws(rig, kCaution));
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

// The bounds of the vertices in a colour.
std::pair<ImVec2, ImVec2> bounds_in(const ImDrawList& list, ImU32 colour) {
  ImVec2 min(1e9f, 1e9f), max(-1e9f, -1e9f);
  for (const auto& v : list.VtxBuffer)
    if (v.col == colour) {
      min = ImVec2(std::min(min.x, v.pos.x), std::min(min.y, v.pos.y));
      max = ImVec2(std::max(max.x, v.pos.x), std::max(max.y, v.pos.y));
    }
  return {min, max};
}

TEST(EditPageView, MuteAndSoloShowTheirLettersWholeSideBySide) {
  ViewRig rig(kPage);
  auto& editor = rig.editor;
  editor.set_doc(new_style());
  editor.mute_mask = 0x01;
  editor.solo_mask = 0x01;
  const ImDrawList& bar = rig.frame([&] { editor.section_bar(editor::playable_sections(editor.doc->style), false); });
  const auto mute = bounds_in(bar, kMuteFill), solo = bounds_in(bar, kSoloFill);
  const auto m = bounds_in(bar, IM_COL32(255, 255, 255, 255)), s = bounds_in(bar, IM_COL32(0, 0, 0, 255));
  ASSERT_LT(mute.first.x, mute.second.x);
  ASSERT_LT(solo.first.x, solo.second.x);
  EXPECT_GE(solo.first.x, mute.second.x) << "S beside M, not over it";
  for (const auto& [letter, fill, text] : {std::tuple("M", mute, m), std::tuple("S", solo, s)}) {
    const auto whole = bounds_in(rig.frame([&] {
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(1, 2, 3, 255));
      ImGui::TextUnformatted(letter);
      ImGui::PopStyleColor();
    }),
                                 IM_COL32(1, 2, 3, 255));
    EXPECT_NEAR(text.second.x - text.first.x, whole.second.x - whole.first.x, 0.5f) << letter << " whole";
    EXPECT_GE(text.first.x, fill.first.x) << letter;
    EXPECT_LE(text.second.x, fill.second.x) << letter;
    EXPECT_GE(fill.second.x - fill.first.x + 1.0f, 17.99f) << letter << " at least 18 wide (the fill's opaque part lies "
                                                                   "half a pixel inside)";
  }
}

// The section bar's buttons in reading order, none hovered: the sections, then the eight parts. Each is filled with
// the control fill, or the accent while selected; M and S have no fill while off.
std::vector<Shape> bar_buttons(ViewRig& rig, const std::function<void()>& bar) {
  float height = 0.0f;
  const ImDrawList& list = rig.frame([&] {
    height = ImGui::GetFrameHeight();
    bar();
  });
  std::vector<Shape> buttons;
  for (const auto fill : {look::palette::control_fill, look::palette::accent})
    for (const auto& shape : shapes_of(list, fill, height)) buttons.push_back(shape);
  std::sort(buttons.begin(), buttons.end(), [](const Shape& a, const Shape& b) {
    return a.min.y + 1.0f < b.min.y || (std::abs(a.min.y - b.min.y) <= 1.0f && a.min.x < b.min.x);
  });
  return buttons;
}

// Clicked one after the other, each section button selects its section and each part button its part, and neither
// touches the other choice: on real styles, whose section indices meet the part numbers.
TEST(EditPageView, EachSectionAndPartButtonAnswersItsOwnClick) {
  KELVANE_REQUIRE_FIXTURES("styles");
  for (const char* file :
       {"16beat.S556.prs", "AfroCuban.S730.prs", "Cantabile.prs", "JazzWaltzMed.S351.sst", "LingusFunk.S066.sty"}) {
    SCOPED_TRACE(file);
    ViewRig rig(kPage);
    auto& editor = rig.editor;
    rig.open_fixture_style(file);
    const auto playable = editor::playable_sections(editor.doc->style);
    ASSERT_GT(playable.size(), 1u);
    const auto bar = [&] { editor.section_bar(playable, false); };
    editor.section = playable.front().index;
    editor.part = 0;
    const auto buttons = bar_buttons(rig, bar);
    ASSERT_EQ(buttons.size(), playable.size() + 8);
    // Last to first, so that every click changes the choice.
    for (std::size_t i = playable.size(); i-- > 0;) {
      rig.click(bar, buttons[i].centre());
      EXPECT_EQ(editor.section, playable[i].index) << playable[i].label;
      EXPECT_EQ(editor.part, 0) << playable[i].label;
    }
    for (std::size_t part = 8; part-- > 0;) {
      rig.click(bar, buttons[playable.size() + part].centre());
      EXPECT_EQ(editor.part, part) << "part " << part + 9;
      EXPECT_EQ(editor.section, playable.front().index) << "part " << part + 9;
    }
  }
}

// The centres of a symbol's glyphs as a list draws them, top to bottom.
std::vector<ImVec2> symbol_centres(const ImDrawList& list, ImWchar symbol) {
  std::set<std::pair<float, float>> corners;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
    if (const ImFontGlyph* glyph = font->FindGlyphNoFallback(symbol)) corners.insert({glyph->U0, glyph->V0});
  std::vector<ImVec2> centres;
  // A glyph is a quad: its first vertex the top left corner, its third the bottom right.
  for (int i = 0; i + 2 < list.VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list.VtxBuffer[i];
    if (corners.count({v.uv.x, v.uv.y}) == 0) continue;
    const ImVec2 corner = list.VtxBuffer[i + 2].pos;
    centres.emplace_back((v.pos.x + corner.x) / 2.0f, (v.pos.y + corner.y) / 2.0f);
  }
  std::stable_sort(centres.begin(), centres.end(), [](ImVec2 a, ImVec2 b) { return a.y + 1.0f < b.y; });
  return centres;
}

// The voice bar's "▶" sounds the part, and the step bar's "▶" below it moves the cursor: the same label in two bars
// of the page.
TEST(EditPageView, TheVoiceBarsAndTheStepBarsArrowsEachAnswerTheirOwnClick) {
  KELVANE_REQUIRE_FIXTURES("styles");
  ViewRig rig(ImVec2(kPage.x, 1400.0f), ImVec2(1440.0f, 1400.0f));
  auto& editor = rig.editor;
  rig.open_attached("Main A", 2);
  const auto& style = editor.doc->style;
  editor.style_step_switch(false, style.section_end(editor.section) - style.sections[editor.section].start);
  ASSERT_TRUE(editor.style_step);
  rig.drain();
  const auto page = [&] { editor.editor_ui(); };
  rig.frame(page);
  const ImDrawList& list = rig.frame(page);
  const auto forward = symbol_centres(list, 0x25B6);  // ▶
  const auto back = symbol_centres(list, 0x25C0);     // ◀
  // The step bar's cursor buttons: "|◀", "◀", "▶", "▶|".
  ASSERT_EQ(back.size(), 2u) << "the step bar's cursor buttons";
  std::optional<ImVec2> step_forward;
  for (const ImVec2 p : forward)
    if (std::abs(p.y - back[1].y) < 2.0f && p.x > back[1].x && (!step_forward || p.x < step_forward->x))
      step_forward = p;
  ASSERT_TRUE(step_forward) << "no ▶ beside ◀";
  ASSERT_LT(forward[0].y + 10.0f, back[0].y) << "the voice bar's ▶ first";

  rig.click(page, *step_forward);
  const std::uint64_t step = stepui::step_length(editor.settings.song.step, style.ppq);
  EXPECT_EQ(editor.style_step->recorder.cursor, step) << "the step bar's ▶";
  EXPECT_TRUE(testing::messages_of<style_engine::to_player::Audition>(rig.drain().style).empty());

  rig.click(page, forward[0]);
  const auto auditions = testing::messages_of<style_engine::to_player::Audition>(rig.drain().style);
  ASSERT_EQ(auditions.size(), 1u) << "the voice bar's ▶";
  EXPECT_EQ(auditions[0].part, 2);
  EXPECT_EQ(editor.style_step->recorder.cursor, step);
}

TEST(EditPageView, TheNewStyleFormLeavesTheSectionBarInView) {
  ViewRig rig(kPage);
  auto& editor = rig.editor;
  editor.set_doc(new_style());
  editor.mute_mask = 0x01;
  editor.open_new_form();
  rig.frame([&] { editor.editor_ui(); });
  const auto mute = bounds_in(rig.frame([&] { editor.editor_ui(); }), kMuteFill);
  ASSERT_LT(mute.first.x, mute.second.x) << "no section bar drawn";
  EXPECT_LT(mute.second.y, kPage.y) << "the form takes no more than its height";
  EXPECT_TRUE(editor.new_form);
}

// The form's denominator drop-down shows each choice whole: 16 draws one glyph more than 4, and nothing of the form
// is cut.
TEST(EditPageView, TheNewStyleFormShowsEachDenominatorWhole) {
  ViewRig rig(kPage);
  auto& editor = rig.editor;
  editor.open_new_form();
  struct Drawn {
    std::size_t text_vertices = 0;
    std::size_t cut = 0;
  };
  const auto drawn = [&](std::uint8_t denominator) {
    editor.new_form->denominator = denominator;
    ImU32 text = 0;
    const ImDrawList& list = rig.frame([&] {
      text = ImGui::GetColorU32(ImGuiCol_Text);
      editor.new_form_ui();
    });
    Drawn out;
    out.text_vertices = std::size_t(std::count_if(list.VtxBuffer.begin(), list.VtxBuffer.end(),
                                                  [&](const ImDrawVert& v) { return v.col == text; }));
    out.cut = cut_glyph_vertices(list);
    return out;
  };
  drawn(4);
  const Drawn four = drawn(4);
  for (const std::uint8_t denominator : DENOMINATORS) {
    SCOPED_TRACE(int(denominator));
    const Drawn shown = drawn(denominator);
    EXPECT_EQ(shown.cut, 0u) << "a glyph cut";
    // Four vertices a glyph.
    EXPECT_EQ(shown.text_vertices, four.text_vertices + (denominator >= 10 ? 4u : 0u)) << "a digit missing";
  }
  EXPECT_TRUE(editor.new_form) << "drawing closes nothing";
}

TEST(EditPageView, TheVoicesPanelCutsNoText) {
  ViewRig rig(kPage);
  auto& editor = rig.editor;
  editor.set_doc(new_style());
  const auto panel = [&] {
    ImGui::GetStateStorage()->SetInt(ImGui::GetID("Голоса каналов 9–16 (SInt, начало секции, VSTi)"), 1);
    editor.voices_ui();
  };
  rig.frame(panel);
  EXPECT_EQ(cut_glyph_vertices(rig.frame(panel)), 0u);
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

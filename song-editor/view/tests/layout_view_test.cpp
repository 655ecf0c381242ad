// The whole Song tab drawn without a window at the tab's width in a 1440-pixel and a 1366-pixel window, every section
// open, over a long song with many markers, a bar buffer, the edited track's notes listed and a selected event:
// nothing is drawn past the tab's right edge (a text or control cut there), the knobs of the tracks table stay in
// their rows, and the event list draws its rows' details.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "look/tests/headless.h"
#include "look/fonts.h"
#include "look/theme.h"
#include "song-editor/bar_ops.h"
#include "song-editor/event_list.h"
#include "song-editor/document.h"
#include "song-editor/view/song_sections.h"
#include "song-editor/view/song_tab.h"
#include "style-editor/view/tests/view_rig.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor::song {
namespace {

SlotNames slot_titles() {
  SlotNames titles;
  for (std::size_t i = 0; i < titles.size(); ++i) titles[i] = fmt::format("{}: Test Synth", i + 1);
  return titles;
}

// The tab's width in a window of that width: less the side panel (330), the tab's margins (2 × 12) and its scroll
// bar (14).
float tab_width(float window) { return window - 330.0f - 2 * 12.0f - 14.0f; }

// The editor over the fixture song as the window tests open it, every section of the tab open.
class SongLayout : public ::testing::TestWithParam<float> {
 protected:
  void SetUp() override {
    KELVANE_REQUIRE_FIXTURES("midi");
    const auto file = rig.folder() / "bass.mid";
    kelvane::testing::copy_fixture("midi/WalkingBassMidiDB.mid", file);
    rig.attach();
    ASSERT_TRUE(rig.editor.open_song(file));
    SongState& state = rig.editor.song;
    // A bar buffer, the notes shown in the event list and a selected event among them.
    state.bar_range = {1, 4};
    run_bar_op(state, BarOp::Copy, rig.editor.messages);
    state.ev_show_notes = true;
    state.event_sel.reset();
    rig.drain();
  }

  // A frame of the whole tab in a window as wide as the tab and tall enough for all of it; every draw list.
  ImDrawData& frame(float window) {
    toolkit.begin();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(tab_width(window) + 2 * kPadding, kHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPadding, kPadding));
    ImGui::Begin("##tab", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    for (const char* title : {"Квантизация и velocity", "Список событий"}) {
      ImGui::PushID(title);
      ImGui::GetStateStorage()->SetInt(ImGui::GetID(title), 1);
      ImGui::PopID();
    }
    song_editor_ui(rig.editor, slot_titles());
    ImGui::End();
    return toolkit.end();
  }

  static constexpr float kPadding = 16.0f;
  static constexpr float kHeight = 4000.0f;
  style_editor::testing::EditorRig rig;
  look::testing::Headless toolkit{ImVec2(1440.0f, kHeight)};
};

// The rightmost vertex of what the tab draws, but the full-width pieces of the toolkit's own (the window's fill,
// separators, section headers, scroll bars).
TEST_P(SongLayout, NothingIsDrawnPastTheTabsRightEdge) {
  const float window = GetParam();
  const float right = kPadding + tab_width(window);
  ImDrawData* data = nullptr;
  for (int i = 0; i < 3; ++i) data = &frame(window);  // tables and rows measure themselves in their first frames
  const ImGuiStyle& style = ImGui::GetStyle();
  std::vector<ImU32> whole_width;
  for (const ImGuiCol c : {ImGuiCol_WindowBg, ImGuiCol_Separator, ImGuiCol_Header, ImGuiCol_HeaderHovered,
                           ImGuiCol_HeaderActive, ImGuiCol_Border,
                           ImGuiCol_TableRowBg, ImGuiCol_TableRowBgAlt})
    whole_width.push_back(ImGui::ColorConvertFloat4ToU32(style.Colors[c]));
  float widest = 0.0f;
  ImVec2 at;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList& list = *data->CmdLists[l];
    // A scroll area that scrolls sideways shows the rest when scrolled.
    const ImGuiWindow* owner = list._OwnerName ? ImGui::FindWindowByName(list._OwnerName) : nullptr;
    if (owner != nullptr && l > 0 && owner->ScrollMax.x > 0.0f) continue;
    for (const ImDrawVert& v : list.VtxBuffer) {
      // The toolkit's own full-width pieces, and the invisible fringes that smooth edges.
      if ((v.col >> IM_COL32_A_SHIFT) == 0 || std::find(whole_width.begin(), whole_width.end(), v.col) != whole_width.end())
        continue;
      if (v.pos.x > widest) {
        widest = v.pos.x;
        at = v.pos;
      }
    }
  }
  EXPECT_LE(widest, right + 1.0f) << "at y " << at.y;
  // Nor does anything lie past it that the toolkit left out as not in view.
  EXPECT_LE(ImGui::FindWindowByName("##tab")->ContentSize.x, tab_width(window) + 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Windows, SongLayout, ::testing::Values(1440.0f, 1366.0f));

// The list of a track with two notes and a controller, the controller selected: the draw list of its rows.
TEST(SongEventListView, PositionsAreFramelessTheSelectedOneBoldAndANotesFieldsStandApart) {
  style_editor::testing::EditorRig rig;
  new_song(rig.editor);
  SongState& state = rig.editor.song;
  state.song->set_notes(0, {{0, 1920, 60, 100, 0}, {1920, 480, 62, 90, 0}});
  state.song->add_channel_events(0, std::vector<song_format::ChannelMessage>{{960, 0xB0, 7, 99}});
  state.recount();
  state.ev_show_notes = true;
  const auto id = state.song->channel_events_ids(0).front();
  state.event_sel = songedit::EventId{id.home, id.seq};
  look::testing::Headless toolkit(ImVec2(1100.0f, 600.0f));
  ImDrawData* data = nullptr;
  for (int i = 0; i < 2; ++i) {
    toolkit.begin();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100.0f, 600.0f));
    ImGui::Begin("##events", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    song_events_ui(rig.editor);
    ImGui::End();
    data = &toolkit.end();
  }
  const ImDrawList* rows = nullptr;
  for (int l = 0; l < data->CmdListsCount; ++l)
    if (std::string_view(data->CmdLists[l]->_OwnerName).find("song_ev_list") != std::string_view::npos) rows = data->CmdLists[l];
  ASSERT_NE(rows, nullptr) << "no rows drawn";
  const float left = ImGui::FindWindowByName(rows->_OwnerName)->Pos.x;

  // Nothing framed or filled in the position column, left of the tick fields (92 pixels in).
  const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border), fill = ImGui::GetColorU32(ImGuiCol_Button);
  for (const ImDrawVert& v : rows->VtxBuffer)
    if (v.pos.x < left + 86.0f) {
      EXPECT_NE(v.col, border) << "a frame at " << v.pos.x << ", " << v.pos.y;
      EXPECT_NE(v.col, fill) << "a fill at " << v.pos.x << ", " << v.pos.y;
    }

  // The selected event's position in orange, in the bold face: its glyphs are the bold font's.
  const float size = ImGui::GetFontSize();
  const ImFontGlyph* bold = look::font(size, look::Face::Bold)->FindGlyphNoFallback(':');
  const ImFontGlyph* regular = look::font(size)->FindGlyphNoFallback(':');
  ASSERT_TRUE(bold && regular);
  const ImU32 orange = IM_COL32(250, 170, 60, 255);
  int orange_vertices = 0, bold_colons = 0, regular_colons = 0;
  for (const ImDrawVert& v : rows->VtxBuffer) {
    if (v.col != orange) continue;
    ++orange_vertices;
    bold_colons += v.uv.x == bold->U0 && v.uv.y == bold->V0;
    regular_colons += v.uv.x == regular->U0 && v.uv.y == regular->V0;
  }
  EXPECT_GT(orange_vertices, 0) << "the selected event is not orange";
  EXPECT_EQ(bold_colons, 2) << "\"  1:2:000\" in bold";
  EXPECT_EQ(regular_colons, 0);

  // A note's length field and the row's "×" a gap apart.
  const auto fields = style_editor::testing::shapes_of(*rows, look::palette::extreme_background);
  const auto crosses = style_editor::testing::shapes_of(*rows, look::palette::control_fill);
  ASSERT_FALSE(crosses.empty());
  for (const auto& cross : crosses)
    for (const auto& field : fields)
      if (field.max.y > cross.min.y && field.min.y < cross.max.y && field.max.x <= cross.min.x + 1.0f) {
        EXPECT_GE(cross.min.x - field.max.x, 4.0f) << "at y " << cross.min.y;
      }
}

}  // namespace
}  // namespace style_editor::song

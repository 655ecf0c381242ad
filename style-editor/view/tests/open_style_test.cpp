// A style opened where the user opens one: the side panel's "Открыть…", the play page's "Открыть стиль…" and the edit
// page's "Открыть…", clicked through the toolkit. Each opens at once while the open style is not modified, else after
// the question's "Отбросить", and the style opened plays at its own tempo.

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "style-editor/new_style.h"
#include "style-editor/view/tests/view_rig.h"

namespace style_editor {
namespace {

using namespace testing;
namespace fs = std::filesystem;
namespace st = style_engine::to_player;
namespace colour = view::colour;

constexpr ImU32 kQuestion = IM_COL32(240, 190, 90, 255);

// The bounds of a run of a fill's vertices from `from` on (its smoothing fringe, the fill at no opacity, among them).
std::optional<Shape> fill_from(const ImDrawList& list, int from, view::Rgba fill) {
  const ImU32 opaque = fill.u32(), fringe = fill.alpha(0).u32();
  int i = from;
  while (i < list.VtxBuffer.Size && list.VtxBuffer[i].col != opaque) ++i;
  if (i == list.VtxBuffer.Size) return std::nullopt;
  Shape shape{list.VtxBuffer[i].pos, list.VtxBuffer[i].pos};
  for (; i < list.VtxBuffer.Size && (list.VtxBuffer[i].col == opaque || list.VtxBuffer[i].col == fringe); ++i) {
    if (list.VtxBuffer[i].col != opaque) continue;
    const ImVec2 p = list.VtxBuffer[i].pos;
    shape.min = ImVec2(std::min(shape.min.x, p.x), std::min(shape.min.y, p.y));
    shape.max = ImVec2(std::max(shape.max.x, p.x), std::max(shape.max.y, p.y));
  }
  return shape;
}

// The question's first button ("Отбросить"): the first button fill drawn after its text, the longest run of amber
// glyphs.
std::optional<ImVec2> go_ahead_in(const ImDrawList& list) {
  int longest = 0, end = 0;
  for (int i = 0, run = 0; i < list.VtxBuffer.Size; ++i) {
    run = list.VtxBuffer[i].col == kQuestion ? run + 1 : 0;
    if (run > longest) longest = run, end = i + 1;
  }
  if (longest == 0) return std::nullopt;
  const auto button = fill_from(list, end, colour::control_fill);
  if (!button) return std::nullopt;
  return button->centre();
}

// The side panel's "Открыть…": the first line of grey text of the style card, right of its title.
std::optional<ImVec2> panel_open(const ImDrawList& list) {
  const Shape card = shapes_of(list, colour::window_fill).front();
  std::vector<ImVec2> grey;
  for (const auto& v : list.VtxBuffer)
    if (v.col == colour::dim_text.u32() && v.pos.y < card.max.y) grey.push_back(v.pos);
  if (grey.empty()) return std::nullopt;
  float top = grey.front().y;
  for (const ImVec2& p : grey) top = std::min(top, p.y);
  std::erase_if(grey, [&](ImVec2 p) { return p.y > top + 14.0f; });
  const auto bounds = look::testing::bounds_of(grey);
  return ImVec2((bounds.min.x + bounds.max.x) / 2.0f, (bounds.min.y + bounds.max.y) / 2.0f);
}

// A page's button: the n-th button fill it draws.
std::function<std::optional<ImVec2>(const ImDrawList&)> nth_button(std::size_t n) {
  return [n](const ImDrawList& list) -> std::optional<ImVec2> {
    const auto fills = shapes_of(list, colour::control_fill);
    if (fills.size() <= n) return std::nullopt;
    return fills[n].centre();
  };
}

struct Where {
  const char* what;
  ImVec2 size;
  Mode mode;  // of the Styles tab; the side panel draws on the others
  bool side_panel;
  std::function<std::optional<ImVec2>(const ImDrawList&)> open_button;
};

TEST(OpeningAStyle, EveryOpenButtonAsksWhileModifiedAndTheStyleOpenedKeepsItsTempo) {
  const std::vector<Where> places{
      {"the side panel's «Открыть…»", ImVec2(330.0f, 1100.0f), Mode::Play, true, panel_open},
      {"the play page's «Открыть стиль…»", ImVec2(1416.0f, 690.0f), Mode::Play, false, nth_button(0)},
      {"the edit page's «Открыть…»", ImVec2(1416.0f, 690.0f), Mode::Editor, false, nth_button(1)},
  };
  for (const Where& where : places) {
    for (const bool edited : {false, true}) {
      SCOPED_TRACE(std::string(where.what) + (edited ? ", the open style edited" : ", the open style as opened"));
      ViewRig rig(where.size);
      StyleEditor& editor = rig.editor;
      rig.attach();
      editor.mode = where.mode;
      NewStyleForm fast;
      fast.tempo = 205.0;
      const fs::path file = rig.folder() / "Fast.sty";
      const auto bytes = build_new_style(fast).write();
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      editor.file_dialog = [&](const platform::FileDialog&) -> common::Result<std::optional<fs::path>> {
        return std::optional(file);
      };
      editor.set_doc(StyleDoc::opened(one_main(), rig.folder() / "Slow.sty"));
      if (edited) {
        editor.section = 2;
        editor.length_edit = 2;
        editor.apply_section_length();
      }
      ASSERT_EQ(editor.style_unsaved(), edited);
      ASSERT_DOUBLE_EQ(editor.style_tempo, 120.0);

      const std::array<std::string, 16> titles;
      const auto view = [&] { where.side_panel ? editor.panel() : editor.ui(titles); };
      rig.frame(view);
      rig.drain();
      const auto open = where.open_button(rig.frame(view));
      ASSERT_TRUE(open) << "no open button";
      rig.click(view, *open);
      EXPECT_EQ(editor.pending_replace, edited ? std::optional(Replacement{file}) : std::nullopt);
      if (edited) {
        EXPECT_EQ(editor.doc->path, rig.folder() / "Slow.sty") << "nothing opened before the answer";
        const auto go_ahead = go_ahead_in(rig.frame(view));
        ASSERT_TRUE(go_ahead) << "no question";
        rig.click(view, *go_ahead);  // "Отбросить"
        EXPECT_FALSE(editor.pending_replace);
      }
      rig.frame(view);
      ASSERT_TRUE(editor.doc && editor.style_data);
      EXPECT_EQ(editor.doc->path, file);
      EXPECT_NEAR(editor.style_data->tempo_bpm, 205.0, 0.01);
      EXPECT_DOUBLE_EQ(editor.style_tempo, editor.style_data->tempo_bpm) << "the new style's tempo, not the old one's";
      const auto tempos = messages_of<st::Tempo>(rig.drain().style);
      ASSERT_FALSE(tempos.empty());
      EXPECT_NEAR(tempos.back().bpm, 205.0, 0.01) << "the player plays at the new tempo";
    }
  }
}

}  // namespace
}  // namespace style_editor

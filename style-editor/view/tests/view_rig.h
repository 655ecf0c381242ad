#pragma once
// The arranger's views drawn without a window: an editor over players whose rings the test reads, drawn in a
// toolkit window of the side panel's or the tab's size, and the painted shapes found again by colour.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "look/draw.h"
#include "look/tests/headless.h"
#include "style-editor/tests/editor_rig.h"
#include "style-editor/view/colours.h"

namespace style_editor::testing {

// A filled shape of one colour: a run of consecutive vertices of that colour, or of it at no opacity (the fringes
// that smooth its edges), and the bounds of the opaque ones.
struct Shape {
  ImVec2 min;
  ImVec2 max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 centre() const { return ImVec2((min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f); }
};

inline std::vector<Shape> shapes_of(const ImDrawList& list, view::Rgba colour) {
  std::vector<Shape> shapes;
  const ImU32 wanted = colour.u32();
  const ImU32 fringe = colour.alpha(0).u32();
  bool in_run = false;
  std::vector<bool> fringed;
  for (int i = 0; i < list.VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list.VtxBuffer[i];
    if (v.col == fringe && in_run) {
      fringed.back() = true;
      continue;
    }
    if (v.col != wanted) {
      in_run = false;
      continue;
    }
    if (!in_run) fringed.push_back(false);
    if (!in_run) shapes.push_back({v.pos, v.pos});
    in_run = true;
    Shape& s = shapes.back();
    s.min = ImVec2(std::min(s.min.x, v.pos.x), std::min(s.min.y, v.pos.y));
    s.max = ImVec2(std::max(s.max.x, v.pos.x), std::max(s.max.y, v.pos.y));
  }
  // A smoothed fill's opaque vertices lie half a pixel inside its edge.
  for (std::size_t i = 0; i < shapes.size(); ++i)
    if (fringed[i]) {
      shapes[i].min = ImVec2(shapes[i].min.x - 0.5f, shapes[i].min.y - 0.5f);
      shapes[i].max = ImVec2(shapes[i].max.x + 0.5f, shapes[i].max.y + 0.5f);
    }
  return shapes;
}

// Shapes of a colour with that height (within half a pixel), in drawing order.
inline std::vector<Shape> shapes_of(const ImDrawList& list, view::Rgba colour, float height) {
  std::vector<Shape> out;
  for (const auto& s : shapes_of(list, colour))
    if (std::abs(s.height() - height) < 0.6f) out.push_back(s);
  return out;
}

// The texture coordinates the toolkit draws with when nothing is cut: the corners of every glyph of the fonts, the
// plain white pixel and the lines' texture.
inline bool uncut_uv(ImVec2 uv) {
  static const auto known = [] {
    std::pair<std::set<float>, std::set<float>> corners;
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    for (const ImFont* font : atlas.Fonts)
      for (const auto& glyph : font->Glyphs) {
        corners.first.insert({glyph.U0, glyph.U1});
        corners.second.insert({glyph.V0, glyph.V1});
      }
    corners.first.insert(atlas.TexUvWhitePixel.x);
    corners.second.insert(atlas.TexUvWhitePixel.y);
    for (const ImVec4& line : atlas.TexUvLines) {
      corners.first.insert({line.x, line.z});
      corners.second.insert({line.y, line.w});
    }
    return corners;
  }();
  return known.first.count(uv.x) > 0 && known.second.count(uv.y) > 0;
}

// The vertices of glyphs that the toolkit cut at the edge of the space they were given.
inline std::size_t cut_glyph_vertices(const ImDrawList& list) {
  return std::size_t(std::count_if(list.VtxBuffer.begin(), list.VtxBuffer.end(),
                                   [](const ImDrawVert& v) { return !uncut_uv(v.uv); }));
}

class ViewRig : public EditorRig {
 public:
  // `display`: the toolkit's screen, the window's own size unless a view needs more room.
  explicit ViewRig(ImVec2 size, ImVec2 display = ImVec2(1440.0f, 800.0f)) : size_(size), toolkit_(display) {}

  // One frame of the view with the pointer at `mouse`, the button held or not; answers the view window's list.
  const ImDrawList& frame(const std::function<void()>& draw, ImVec2 mouse = ImVec2(-1, -1), bool button = false) {
    toolkit_.begin(mouse, button);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size_);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f, 16.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(19, 22, 32, 255));
    ImGui::Begin("##view", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    draw();
    list_ = ImGui::GetWindowDrawList();
    ImGui::End();
    toolkit_.end();
    return *list_;
  }

  // A click at a point: the pointer moves there, presses and lets go, one frame each.
  void click(const std::function<void()>& draw, ImVec2 at) {
    frame(draw, at, false);
    frame(draw, at, true);
    frame(draw, at, false);
  }

  // A value typed into the field at a point as a user does: Ctrl+click, the text, Enter.
  void type_into(const std::function<void()>& draw, ImVec2 at, std::string_view text) {
    look::testing::type_into(toolkit_, [&](ImVec2 mouse, bool button) { frame(draw, mouse, button); }, at, text);
  }

 private:
  ImVec2 size_;
  look::testing::Headless toolkit_;
  ImDrawList* list_ = nullptr;
};

}  // namespace style_editor::testing

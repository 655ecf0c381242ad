/*
 * Runs Dear ImGui frames with no window behind them and reads texts and shapes back out of the
 * vertices. Keys and text wait in the object until begin() copies them into the toolkit's IO;
 * end() hands over the draw data. The readers then pick shapes by vertex colour and glyphs by
 * texture coordinates, using the current context's atlas.
 */
#include "look/tests/headless.h"

#include <algorithm>
#include <map>
#include <utility>

#include <imgui_internal.h>

#include "look/fonts.h"
#include "look/theme.h"
#include "look/wheel_gesture.h"

namespace look::testing {
namespace {

// One atlas with the real fonts for every context of the test program: building it takes a while.
ImFontAtlas& shared_atlas() {
  // Never deleted: a context given an atlas does not own it, so each test's context can go while
  // the atlas stays.
  static ImFontAtlas* atlas = [] {
    auto* built = new ImFontAtlas();
    add_fonts(*built, find_font_files());
    built->Build();
    return built;
  }();
  return *atlas;
}

}  // namespace

Headless::Headless(ImVec2 display) : context_(ImGui::CreateContext(&shared_atlas())) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 30.0f;
  // Makes the slot of KeysDown that begin() sets the one the toolkit reads as Enter.
  io.KeyMap[ImGuiKey_Enter] = ImGuiKey_Enter;
  apply_theme(ImGui::GetStyle());
  watch_wheel();
}

Headless::~Headless() { ImGui::DestroyContext(context_); }

void Headless::begin(ImVec2 mouse, bool button) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = mouse;
  io.MouseDown[0] = button;
  io.KeyCtrl = ctrl_;
  // Enter is down for one frame only; the next begin() releases it, so a later press counts as
  // new.
  io.KeysDown[ImGuiKey_Enter] = std::exchange(enter_, false);
  io.AddInputCharactersUTF8(typed_.c_str());
  typed_.clear();
  ImGui::NewFrame();
}

// The draw data belongs to the context and holds until its next frame begins.
ImDrawData& Headless::end() {
  ImGui::Render();
  return *ImGui::GetDrawData();
}

void type_into(Headless& toolkit, const ViewFrame& frame, ImVec2 at, std::string_view text) {
  toolkit.hold_ctrl(true);
  frame(at, false);
  frame(at, true);
  // Ctrl must be up before the text arrives, as a text field ignores characters typed while it is
  // held.
  toolkit.hold_ctrl(false);
  frame(at, false);
  toolkit.type(text);
  frame(at, false);
  toolkit.press_enter();
  frame(at, false);
  frame(at, false);
}

std::vector<ImVec2> points_of(const ImDrawList& list, int from, ImU32 colour) {
  std::vector<ImVec2> points;
  for (int i = from; i < list.VtxBuffer.Size; ++i) {
    if (list.VtxBuffer[i].col == colour) points.push_back(list.VtxBuffer[i].pos);
  }
  return points;
}

Bounds bounds_of(const std::vector<ImVec2>& points) {
  // Starts inside out so that the first point sets both corners; with no points it is returned
  // that way.
  Bounds b{ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f)};
  for (const auto& p : points) {
    b.min = ImVec2(std::min(b.min.x, p.x), std::min(b.min.y, p.y));
    b.max = ImVec2(std::max(b.max.x, p.x), std::max(b.max.y, p.y));
  }
  return b;
}

std::vector<std::string> drawn_lines(const ImDrawList& list) {
  // Every glyph of the atlas by the texture corner its quad starts with.
  std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& glyph : font->Glyphs)
      if (glyph.Visible) glyphs.emplace(std::pair{glyph.U0, glyph.V0}, &glyph);
  struct Drawn {
    float top, left;
    unsigned codepoint;
  };
  std::vector<Drawn> drawn;
  // A glyph's quad: its corners top left, top right, bottom right, bottom left, with the glyph's texture corners.
  const auto& v = list.VtxBuffer;
  for (int i = 0; i + 3 < v.Size; ++i) {
    const auto at = glyphs.find({v[i].uv.x, v[i].uv.y});
    if (at == glyphs.end()) continue;
    const ImFontGlyph& g = *at->second;
    if (v[i + 1].uv.x != g.U1 || v[i + 1].uv.y != g.V0 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1 ||
        v[i + 3].uv.x != g.U0 || v[i + 3].uv.y != g.V1)
      continue;
    // Taking off the glyph's own offset gives the top of its text line, equal for a comma and a
    // capital.
    drawn.push_back({v[i].pos.y - g.Y0, v[i].pos.x, g.Codepoint});
    // With the loop's own step this passes the whole quad; other shapes are passed vertex by
    // vertex.
    i += 3;
  }
  std::sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) { return a.top < b.top; });
  std::vector<std::vector<Drawn>> lines;
  for (const Drawn& d : drawn) {
    // Measured from the line's topmost glyph: tops at 20, 23 and 26 share a line, 27 starts
    // another.
    if (lines.empty() || d.top - lines.back().front().top > 6.0f) lines.emplace_back();
    lines.back().push_back(d);
  }
  std::vector<std::string> texts;
  for (auto& line : lines) {
    std::sort(line.begin(), line.end(), [](const Drawn& a, const Drawn& b) { return a.left < b.left; });
    std::string text;
    for (const Drawn& d : line) {
      char utf8[5] = {};
      ImTextCharToUtf8(utf8, d.codepoint);
      text += utf8;
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<Bounds> glyphs_of(const ImDrawList& list, ImU32 colour) {
  const ImVec2 plain = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
  std::vector<Bounds> glyphs;
  for (int i = 0; i + 3 < list.VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list.VtxBuffer[i];
    if (v.col != colour || (v.uv.x == plain.x && v.uv.y == plain.y)) continue;
    std::vector<ImVec2> corners;
    for (int k = 0; k < 4; ++k) corners.push_back(list.VtxBuffer[i + k].pos);
    glyphs.push_back(bounds_of(corners));
    i += 3;
  }
  return glyphs;
}

}  // namespace look::testing

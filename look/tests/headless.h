#pragma once
// The toolkit without a window: a context with the real fonts and theme and the wheel watched, as the window's, a
// display of a given size, frames that the test begins and ends, keys held or typed into them, and the vertices a
// drawing left in a draw list.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace look::testing {

class Headless {
 public:
  explicit Headless(ImVec2 display = ImVec2(1440.0f, 800.0f));
  ~Headless();
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // Starts a frame; the pointer at `mouse` with the left button held or not.
  void begin(ImVec2 mouse = ImVec2(-1.0f, -1.0f), bool button = false);
  // Ends the frame and answers what it drew.
  ImDrawData& end();

  // Ctrl held from the next frame on, until let go.
  void hold_ctrl(bool held) { ctrl_ = held; }
  // Text typed, or Enter pressed, in the next frame only.
  void type(std::string_view text) { typed_ += text; }
  void press_enter() { enter_ = true; }

 private:
  ImGuiContext* context_;
  bool ctrl_ = false;
  bool enter_ = false;
  std::string typed_;
};

// A frame of the view under test with the pointer at a point and the left button held or not; it begins and ends
// the toolkit's frame itself.
using ViewFrame = std::function<void(ImVec2 mouse, bool button)>;

// A value typed into the slider, drag or field at `at` as a user does: Ctrl+click on it, the text, Enter.
void type_into(Headless& toolkit, const ViewFrame& frame, ImVec2 at, std::string_view text);

// The vertices a drawing added to a list after `from`, with full opacity and exactly that colour (the fringes that
// smooth edges are left out).
std::vector<ImVec2> points_of(const ImDrawList& list, int from, ImU32 colour);
// Their bounds.
struct Bounds {
  ImVec2 min;
  ImVec2 max;
};
Bounds bounds_of(const std::vector<ImVec2>& points);

// The texts a list draws, a line each, top to bottom: the glyphs drawn whole whose tops stand within a few pixels of
// each other, left to right, without the blanks between them (a blank draws nothing). A glyph cut at the edge of
// its room is left out.
std::vector<std::string> drawn_lines(const ImDrawList& list);

// The glyphs of that colour in a list, one box per glyph: quads of four vertices textured from the font (rectangles
// and lines of the colour, drawn from the atlas's white pixel, are left out).
std::vector<Bounds> glyphs_of(const ImDrawList& list, ImU32 colour);

}  // namespace look::testing

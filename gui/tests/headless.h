#pragma once
// The toolkit without a window: a context with the real fonts and theme, a display of a given size, frames that the
// test begins and ends, and the vertices a drawing left in a draw list.

#include <chrono>
#include <cstddef>
#include <vector>

#include <imgui.h>

#include "gui/app.h"

namespace kelvane::run::gui::testing {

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

 private:
  ImGuiContext* context_;
};

// One frame of an App without a window.
class HeadlessFrame : public Frame {
 public:
  HeadlessFrame(Headless& toolkit, Clock::time_point now, ImVec2 mouse = ImVec2(-1.0f, -1.0f), bool button = false)
      : toolkit_(toolkit), now_(now), mouse_(mouse), button_(button) {}
  Clock::time_point now() const override { return now_; }
  platform::FrameInput& input() override { return input_; }
  void begin_drawing() override { toolkit_.begin(mouse_, button_); }

 private:
  Headless& toolkit_;
  Clock::time_point now_;
  ImVec2 mouse_;
  bool button_;
  platform::FrameInput input_;
};

// The vertices a drawing added to a list after `from`, with full opacity and exactly that colour (the fringes that
// smooth edges are left out).
std::vector<ImVec2> points_of(const ImDrawList& list, int from, ImU32 colour);
// Their bounds.
struct Bounds {
  ImVec2 min;
  ImVec2 max;
};
Bounds bounds_of(const std::vector<ImVec2>& points);

}  // namespace kelvane::run::gui::testing

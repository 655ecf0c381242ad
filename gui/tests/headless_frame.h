#pragma once
// One frame of an App without a window, drawn in the look's headless toolkit.

#include <imgui.h>

#include "gui/app.h"
#include "look/tests/headless.h"

namespace kelvane::run::gui::testing {

using look::testing::Headless;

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

}  // namespace kelvane::run::gui::testing

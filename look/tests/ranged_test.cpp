// The one clamp: values entered into the window's sliders, drags and fields, dragged or typed through the toolkit's
// own Ctrl+click entry with its "+-*/" arithmetic, end in range and finite.

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "look/ranged.h"
#include "look/tests/headless.h"

namespace look {
namespace {

using testing::Headless;

// Dragged or typed (Ctrl+click, where the toolkit's arithmetic can give infinities and NaN): always in range.
TEST(KeptInRange, EnteredValuesAreKeptInRange) {
  struct Case {
    float entered;
    float kept;
  };
  const Case cases[] = {{-20.0f, -20.0f},  {40.0f, 12.0f},     {-1e9f, -96.0f},
                        {INFINITY, -3.0f}, {-INFINITY, -3.0f}, {NAN, -3.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(kept_in_range(-3.0f, c.entered, -96.0f, 12.0f), c.kept) << c.entered;
    EXPECT_EQ(kept_in_range(-3.0, double(c.entered), -96.0, 12.0), double(c.kept)) << c.entered;
  }
  EXPECT_EQ(kept_in_range(120.0, 1e300, 20.0, 400.0), 400.0);
}

// One widget at the top of a window, and text typed into it as a user does.
class Typing : public ::testing::Test {
 protected:
  // Types into the widget `draw` puts at the cursor; true when any frame reported a change.
  bool type(const std::function<bool()>& draw, std::string_view text) {
    ImVec2 centre;
    bool changed = false;
    const testing::ViewFrame frame = [&](ImVec2 mouse, bool button) {
      toolkit_.begin(mouse, button);
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(400.0f, 200.0f));
      ImGui::Begin("##typing", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      changed |= draw();
      centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2.0f,
                      (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2.0f);
      if (ImGui::GetActiveID() != 0 && GImGui->InputTextState.ID == ImGui::GetActiveID())
        first_text_ = GImGui->InputTextState.InitialTextA.Data;
      ImGui::End();
      toolkit_.end();
    };
    frame(ImVec2(-1.0f, -1.0f), false);
    testing::type_into(toolkit_, frame, centre, text);
    return changed;
  }

  Headless toolkit_;
  // The text the typed entry opened with.
  std::string first_text_;
};

struct Typed {
  const char* text;
  double expected;
};

TEST_F(Typing, RealWidgetsKeepTypedValuesInRangeAndFinite) {
  // 20..400 from 120. A float cannot hold 1e40: the entry is infinite and leaves the value.
  const Typed cases[] = {{"250", 250},   {"1000", 400}, {"-5", 20},  {"1e40", 120},
                         {"*1e40", 120}, {"+-500", 20}, {"nan", 120}};
  const std::function<bool(float&)> widgets[] = {
      [](float& v) { return slider_float("##slider", v, 20.0f, 400.0f, "%.1f"); },
      [](float& v) { return drag_float("##drag", v, 0.5f, 20.0f, 400.0f, "%.1f BPM"); },
  };
  for (std::size_t w = 0; w < std::size(widgets); ++w) {
    for (const Typed& c : cases) {
      float value = 120.0f;
      const bool changed = type([&] { return widgets[w](value); }, c.text);
      EXPECT_TRUE(std::isfinite(value)) << w << " " << c.text;
      EXPECT_NEAR(value, c.expected, 1e-3) << w << " " << c.text;
      EXPECT_EQ(changed, c.expected != 120.0) << w << " " << c.text;
    }
  }
}

TEST_F(Typing, WholeNumberWidgetsKeepTypedValuesInRange) {
  // 0..127 from 64; arithmetic that would overflow an integer in the toolkit ends at an end of the range.
  const Typed cases[] = {{"100", 100},   {"1000", 127}, {"-5", 0},    {"1e40", 127},
                         {"*1e40", 127}, {"/0", 64},    {"12.6", 13}, {"nan", 64}};
  const std::function<bool(int&)> widgets[] = {
      [](int& v) { return slider_int("##slider", v, 0, 127); },
      [](int& v) { return drag_int("##drag", v, 0.25f, 0, 127, "%d dB"); },
      [](int& v) { return input_int("##input", v, 0, 127); },
  };
  for (std::size_t w = 0; w < std::size(widgets); ++w) {
    for (const Typed& c : cases) {
      int value = 64;
      const bool changed = type([&] { return widgets[w](value); }, c.text);
      EXPECT_EQ(value, int(c.expected)) << w << " " << c.text;
      EXPECT_EQ(changed, c.expected != 64) << w << " " << c.text;
    }
  }
}

TEST_F(Typing, TheWholeIntegerRangeHoldsAtBothEnds) {
  const Typed cases[] = {{"*1e40", INT_MAX}, {"-1e40", INT_MIN}, {"*-1e40", INT_MIN}, {"2147483648", INT_MAX}};
  for (const Typed& c : cases) {
    int value = 1;
    type([&] { return drag_int("##whole", value, 1.0f, INT_MIN, INT_MAX); }, c.text);
    EXPECT_EQ(value, int(c.expected)) << c.text;
  }
}

TEST_F(Typing, UnsignedFieldsNeverWrapBelowZero) {
  const Typed cases[] = {{"-5", 1}, {"1000", 16}, {"1e40", 16}, {"9", 9}, {"+-100", 1}};
  for (const Typed& c : cases) {
    std::uint32_t value = 4;
    type([&] { return drag_u32("##u32", value, 0.25f, 1, 16); }, c.text);
    EXPECT_EQ(value, std::uint32_t(c.expected)) << c.text;
  }
}

// The typed entry of a whole-number widget opens with the number as its format writes it, not a double's bytes.
TEST_F(Typing, WholeNumberEntryOpensWithTheNumberItShows) {
  struct Case {
    const char* format;
    const char* opens_with;
  };
  const Case cases[] = {{"%d", "64"}, {"%+d", "+64"}, {"%03d%%", "064"}, {"%u", "64"}, {"на %d", "64"}};
  for (const Case& c : cases) {
    int value = 64;
    first_text_.clear();
    type([&] { return slider_int("##shown", value, 0, 127, c.format); }, "64");
    EXPECT_EQ(first_text_, c.opens_with) << c.format;
  }
}

}  // namespace
}  // namespace look

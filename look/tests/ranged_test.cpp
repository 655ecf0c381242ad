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

TEST_F(Typing, DoublesAndLongWholeNumbersKeepTypedValuesInRange) {
  const Typed reals[] = {{"250", 250}, {"1000", 400}, {"-5", 20}, {"1e40", 400}, {"*1e40", 400}, {"1e400", 120}};
  for (const Typed& c : reals) {
    double value = 120.0;
    type([&] { return drag_double("##double", value, 0.5f, 20.0, 400.0, "%.1f"); }, c.text);
    EXPECT_TRUE(std::isfinite(value)) << c.text;
    EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
  }
  // Bars of a song far longer than an int counts.
  const std::uint64_t last = 17'000'000'000ull;
  const struct {
    const char* text;
    std::uint64_t expected;
  } bars[] = {{"3", 3}, {"-5", 1}, {"1e40", last}, {"*1e40", last}, {"16999999999", 16'999'999'999ull}};
  for (const auto& c : bars) {
    std::uint64_t slid = 2, dragged = 2;
    type([&] { return slider_u64("##slider", slid, 1, last); }, c.text);
    type([&] { return drag_u64("##drag", dragged, 0.25f, 1, last); }, c.text);
    EXPECT_EQ(slid, c.expected) << c.text;
    EXPECT_EQ(dragged, c.expected) << c.text;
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

// A slow drag moves a whole number by its speed, whether the format shows the number or a text of its own.
TEST_F(Typing, SlowDragsGatherWholeStepsWhateverTheFormatShows) {
  const auto dragged = [this](const char* format) {
    int value = 60;
    ImVec2 centre;
    const testing::ViewFrame frame = [&](ImVec2 mouse, bool button) {
      toolkit_.begin(mouse, button);
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(400.0f, 200.0f));
      ImGui::Begin("##dragging", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      drag_int("##drag", value, 0.25f, 0, 127, format);
      centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2.0f,
                      (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2.0f);
      ImGui::End();
      toolkit_.end();
    };
    frame(ImVec2(-1.0f, -1.0f), false);
    const ImVec2 start = centre;
    frame(start, false);
    frame(start, true);
    for (int x = 1; x <= 40; ++x) frame(ImVec2(start.x + float(x), start.y), true);
    frame(ImVec2(start.x + 40.0f, start.y), false);
    return value;
  };
  const int shown = dragged("%d");
  EXPECT_GT(shown, 65) << "forty pixels at a quarter step each";
  EXPECT_LE(shown, 70);
  EXPECT_NEAR(dragged("C3"), shown, 1) << "a text of the caller's own";
  EXPECT_NEAR(dragged("%d пт"), shown, 1);
}

// A whole number shows whole in its frame, whichever printf conversion its caller writes it with: an integer's, or
// a real's with its own precision.
TEST(WholeNumberFormat, ShowsTheNumberAsTheFormatWritesIt) {
  Headless toolkit;
  struct Case {
    const char* format;
    std::size_t glyphs;  // of 127, blanks left out
  };
  const Case cases[] = {{"%d", 3},     {"%.0f", 3},        {"%.0f пт", 5}, {"%d пт", 5}, {"%+d", 4},
                        {"%.1f", 5},   {"%5.0f%%", 4},     {"C3", 2},      {"%u", 3}};
  const std::function<bool(int&, const char*)> widgets[] = {
      [](int& v, const char* f) { return drag_int("##drag", v, 0.25f, 1, 127, f); },
      [](int& v, const char* f) { return slider_int("##slider", v, 1, 127, f); },
  };
  for (std::size_t w = 0; w < std::size(widgets); ++w) {
    for (const Case& c : cases) {
      toolkit.begin();
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(400.0f, 200.0f));
      ImGui::Begin("##whole", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      int value = 127;
      ImGui::SetNextItemWidth(120.0f);
      widgets[w](value, c.format);
      const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
      const auto glyphs = testing::glyphs_of(*ImGui::GetWindowDrawList(), ImGui::GetColorU32(ImGuiCol_Text));
      ImGui::End();
      toolkit.end();
      EXPECT_EQ(glyphs.size(), c.glyphs) << w << " " << c.format;
      for (const auto& glyph : glyphs) {
        EXPECT_GE(glyph.min.x, min.x) << w << " " << c.format;
        EXPECT_LE(glyph.max.x, max.x) << w << " " << c.format;
      }
    }
  }
}

// Where a slider wrote its value: the glyphs in the text colour, and the grab.
struct SliderDrawn {
  std::size_t glyphs = 0;
  float text_left = 1e9f, text_right = -1e9f;
  float grab_left = 1e9f, grab_right = -1e9f;
};

SliderDrawn slider_drawn(Headless& toolkit, const char* id, float value) {
  toolkit.begin();
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(400.0f, 200.0f));
  ImGui::Begin("##sliding", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  ImGui::SetNextItemWidth(120.0f);
  slider_float(id, value, 15.0f, 240.0f, "%.0f");
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text), grab = ImGui::GetColorU32(ImGuiCol_SliderGrab);
  SliderDrawn drawn;
  std::size_t vertices = 0;
  for (const auto& v : ImGui::GetWindowDrawList()->VtxBuffer) {
    if (v.col == text) {
      ++vertices;
      drawn.text_left = std::min(drawn.text_left, v.pos.x);
      drawn.text_right = std::max(drawn.text_right, v.pos.x);
    } else if (v.col == grab) {
      drawn.grab_left = std::min(drawn.grab_left, v.pos.x);
      drawn.grab_right = std::max(drawn.grab_right, v.pos.x);
    }
  }
  drawn.glyphs = vertices / 4;
  ImGui::End();
  toolkit.end();
  return drawn;
}

// The roll's zoom slider, 120 wide over 15..240: its value never lies under its grab, wherever the grab is.
TEST(SliderValue, IsWrittenBesideTheGrab) {
  Headless toolkit;
  for (const float value : {15.0f, 60.0f, 100.0f, 127.0f, 128.0f, 150.0f, 200.0f, 240.0f}) {
    const SliderDrawn drawn = slider_drawn(toolkit, "##zoom", value);
    EXPECT_EQ(drawn.glyphs, value < 100.0f ? 2u : 3u) << value << ": the value whole";
    ASSERT_LT(drawn.grab_left, drawn.grab_right) << value;
    EXPECT_TRUE(drawn.text_right < drawn.grab_left || drawn.text_left > drawn.grab_right)
        << value << ": the text " << drawn.text_left << ".." << drawn.text_right << ", the grab " << drawn.grab_left
        << ".." << drawn.grab_right;
  }
  EXPECT_EQ(slider_drawn(toolkit, "Масштаб", 100.0f).glyphs, 3u + 7u) << "a label beside the frame still shows";
}

}  // namespace
}  // namespace look

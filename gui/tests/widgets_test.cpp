/*
 * Draws the small widgets into a test window and checks the vertices they leave in its draw list.
 * A test of the painting takes mark() first, calls the widget, then looks up the vertices added
 * since then by colour, so a shape is recognised by its colour and measured by its bounds. Layout
 * space is read from ImGui's last item instead. The meter's scale is a plain function, so it is
 * tested without a window.
 */
#include "gui/widgets.h"

#include <cmath>

#include <gtest/gtest.h>

#include "look/fonts.h"
#include "look/tests/headless.h"
#include "tests/support/geometry.h"

namespace kelvane::run::gui {
namespace {

using kelvane::testing::kDrawnTolerance;
using look::testing::bounds_of;
using look::testing::points_of;

// Must stay equal to kBarTrack in widgets.cpp, which is local to that file and cannot be named
// here.
constexpr ImU32 kTrack = IM_COL32(37, 42, 58, 255);

// A frame with one window at the top left that a drawing goes into.
class WidgetFrame : public ::testing::Test {
 protected:
  // The order matters: the frame must be open before the window begins, the position and size
  // apply to the next Begin, and GetWindowDrawList answers for the window that is current.
  void SetUp() override {
    toolkit_.begin();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("widgets");
    list_ = ImGui::GetWindowDrawList();
  }
  // Closes in reverse order, the window before the frame that holds it.
  void TearDown() override {
    ImGui::End();
    toolkit_.end();
  }
  // The index the next vertex will get, so a search starting here skips what was drawn earlier in
  // the same test.
  int mark() const { return list_->VtxBuffer.Size; }

  look::testing::Headless toolkit_;
  // Borrowed from the ImGui window, not owned, and null until SetUp has run.
  ImDrawList* list_ = nullptr;
};

TEST_F(WidgetFrame, BarAtZeroOrBelowDrawsOnlyTheTrack) {
  // Both values leave bar() right after the track is painted, before a circle is added.
  for (float fraction : {0.0f, -0.5f}) {
    const int from = mark();
    bar(*list_, ImVec2(10, 10), ImVec2(130, 17), fraction, false);
    EXPECT_FALSE(points_of(*list_, from, kTrack).empty());
    EXPECT_TRUE(points_of(*list_, from, look::palette::teal.u32()).empty()) << fraction;
    EXPECT_TRUE(points_of(*list_, from, look::palette::accent.u32()).empty()) << fraction;
  }
}

TEST_F(WidgetFrame, ATinyBarIsOneCircleInTheEndColourOverTheStart) {
  const int from = mark();
  // bar() raises the 1.2 to the height of 7, so the end circle's centre is 10 + 7 - 3.5 = 13.5,
  // the same as the start circle's.
  bar(*list_, ImVec2(10, 10), ImVec2(130, 17), 0.01f, false);  // 1.2 wide, less than the height
  // The covered start circle can still be found, because painting over a shape leaves its vertices
  // in the buffer.
  const auto start = bounds_of(points_of(*list_, from, look::palette::teal.u32()));
  const auto end = bounds_of(points_of(*list_, from, look::palette::accent.u32()));
  EXPECT_NEAR((start.min.x + start.max.x) / 2, 13.5f, 0.6f);
  EXPECT_NEAR((end.min.x + end.max.x) / 2, 13.5f, 0.6f);
  EXPECT_NEAR(end.max.x, 17.0f, 1.0f) << "one full circle of the bar's height";
}

// The points of a colour on a row of the screen.
std::vector<float> xs_on_row(const std::vector<ImVec2>& points, float y) {
  std::vector<float> xs;
  for (const auto& p : points) {
    // Compares with a tolerance because the coordinates are computed floats.
    if (std::abs(p.y - y) < kDrawnTolerance) xs.push_back(p.x);
  }
  return xs;
}

TEST_F(WidgetFrame, AFullBarRunsFromTealToPurpleAndMoreThanFullIsFull) {
  // 3.0 is cut to 1.0 inside bar(), so both rounds expect the same geometry: 120 wide, with the
  // end circle's centre at 10 + 120 - 3.5 = 126.5.
  for (float fraction : {1.0f, 3.0f}) {
    const int from = mark();
    bar(*list_, ImVec2(10, 10), ImVec2(130, 17), fraction, false);
    const auto start = points_of(*list_, from, look::palette::teal.u32());
    const auto end = points_of(*list_, from, look::palette::accent.u32());
    EXPECT_NEAR(bounds_of(end).max.x, 130.0f, 1.0f) << fraction;
    EXPECT_NEAR(bounds_of(start).min.x, 10.0f, 1.0f) << fraction;
    // The gradient's quad between the circles' centres: teal on its left corners, purple on its right ones.
    for (float y : {10.0f, 17.0f}) {
      const auto starts = xs_on_row(start, y), ends = xs_on_row(end, y);
      // Exactly one point means that only the quad's corner lies on this row and no circle point
      // does. ASSERT stops the test here, since the checks below read element 0.
      ASSERT_EQ(starts.size(), 1u) << fraction;
      ASSERT_EQ(ends.size(), 1u) << fraction;
      EXPECT_NEAR(starts[0], 13.5f, kDrawnTolerance) << fraction;
      EXPECT_NEAR(ends[0], 126.5f, kDrawnTolerance) << fraction;
    }
  }
}

TEST_F(WidgetFrame, ADimmedBarUsesBothColoursAtAThirdOpacity) {
  const int from = mark();
  // The alpha is part of the packed colour, so the dimmed and the opaque teal are different search
  // keys. That lets the last check prove that no opaque teal slipped in.
  bar(*list_, ImVec2(10, 10), ImVec2(130, 17), 0.5f, true);
  EXPECT_FALSE(points_of(*list_, from, look::palette::teal.alpha(89).u32()).empty());
  EXPECT_FALSE(points_of(*list_, from, look::palette::accent.alpha(89).u32()).empty());
  EXPECT_TRUE(points_of(*list_, from, look::palette::teal.u32()).empty());
}

TEST_F(WidgetFrame, MeterFillsItsShareInTheColourOfItsLevel) {
  struct Case {
    float value;
    float fraction;
    ImU32 colour;
  };
  const ImU32 green = IM_COL32(80, 190, 100, 255), yellow = IM_COL32(230, 190, 60, 255),
              red = IM_COL32(230, 70, 60, 255);
  // 0.5 is about -6.02 dB, just under the yellow limit, and fills (60 - 6.02) / 60 = 0.90 of the
  // width, ending near x = 200. 0.6 is about -4.4 dB and therefore yellow. 0.99 sits exactly on
  // the red limit.
  for (const Case c : {Case{0.5f, (20 * std::log10(0.5f) + 60) / 60, green},
                       Case{0.6f, (20 * std::log10(0.6f) + 60) / 60, yellow},
                       Case{0.99f, (20 * std::log10(0.99f) + 60) / 60, red}, Case{1.0f, 1.0f, red}}) {
    // Each meter moves the cursor down, so it is put back for every case to keep the left edge at
    // 20.
    ImGui::SetCursorScreenPos(ImVec2(20, 50));
    const int from = mark();
    meter(c.value, 200.0f);
    EXPECT_NEAR(ImGui::GetItemRectSize().x, 200.0f, kDrawnTolerance);
    EXPECT_NEAR(ImGui::GetItemRectSize().y, 10.0f, kDrawnTolerance);
    const auto fill = bounds_of(points_of(*list_, from, c.colour));
    EXPECT_NEAR(fill.max.x, 20.0f + c.fraction * 200.0f, 1.0f) << c.value;
    EXPECT_NEAR(fill.min.x, 20.0f, 1.0f) << c.value;
  }
}

TEST_F(WidgetFrame, AMeterAtZeroIsOnlyItsGreyTrack) {
  const int from = mark();
  meter(0.0f, 200.0f);
  // The three fill colours repeat the meter constants in widgets.cpp and must change together with
  // them.
  for (ImU32 colour : {IM_COL32(80, 190, 100, 255), IM_COL32(230, 190, 60, 255), IM_COL32(230, 70, 60, 255)}) {
    EXPECT_TRUE(points_of(*list_, from, colour).empty());
  }
  EXPECT_FALSE(points_of(*list_, from, IM_COL32(40, 40, 40, 255)).empty());
}

TEST(MeterScale, DecibelsFromMinusSixtyToZero) {
  EXPECT_EQ(meter_fraction(0.0f), 0.0f);
  EXPECT_EQ(meter_fraction(0.00001f), 0.0f);
  // NaN fails the low-level comparison and passes through log10 and max, so it is the isfinite
  // check that turns it into 0.
  EXPECT_EQ(meter_fraction(std::nanf("")), 0.0f);
  EXPECT_EQ(meter_fraction(1.0f), 1.0f);
  // 4.0 is about +12 dB, which the final clamp brings back to a full meter.
  EXPECT_EQ(meter_fraction(4.0f), 1.0f);
  EXPECT_NEAR(meter_fraction(0.0316228f), 0.5f, 1e-5) << "-30 dB";
  EXPECT_EQ(meter_fraction(0.001f), 0.0f) << "-60 dB";
}

TEST_F(WidgetFrame, AnEmptyTagStillTakesItsMarginsAndALine) {
  // With no text the width is just the two margins, 8 + 8 = 16, while the height still counts one
  // line of 12.
  const int from = mark();
  tag("", look::palette::accent, look::palette::white, 12.0f);
  EXPECT_NEAR(ImGui::GetItemRectSize().x, 16.0f, kDrawnTolerance);
  EXPECT_NEAR(ImGui::GetItemRectSize().y, 12.0f + 7.0f, kDrawnTolerance);
  EXPECT_FALSE(points_of(*list_, from, look::palette::accent.u32()).empty()) << "the chip is painted";
}

TEST_F(WidgetFrame, ATagTakesItsTextAndMargins) {
  // The expected extent comes straight from the font, with a huge maximum width and a wrap width
  // of 0, so the text is measured as one unbroken line.
  const ImVec2 text = look::font(13.0f)->CalcTextSizeA(13.0f, 1e9f, 0.0f, "Транспозер 0");
  tag("Транспозер 0", look::palette::white.alpha(18), look::palette::text, 13.0f);
  EXPECT_NEAR(ImGui::GetItemRectSize().x, text.x + 16.0f, kDrawnTolerance);
  EXPECT_NEAR(ImGui::GetItemRectSize().y, text.y + 7.0f, kDrawnTolerance);
}

TEST_F(WidgetFrame, APaintedTagIsCentredOnItsPointAndTakesNoSpace) {
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  // Only the height is centred on the point, and x is the left edge. A line of 11.5 plus 6 makes
  // 17.5, so the box runs from 191.25 to 208.75.
  const Box box = paint_tag(*list_, ImVec2(100, 200), "VST2", look::palette::teal, look::palette::white);
  EXPECT_NEAR(ImGui::GetCursorScreenPos().x, cursor.x, kDrawnTolerance);
  EXPECT_NEAR(ImGui::GetCursorScreenPos().y, cursor.y, kDrawnTolerance);
  EXPECT_NEAR(box.min.x, 100.0f, kDrawnTolerance);
  EXPECT_NEAR((box.min.y + box.max.y) / 2, 200.0f, kDrawnTolerance);
  EXPECT_NEAR(box.height(), 11.5f + 6.0f, kDrawnTolerance);
}

}  // namespace
}  // namespace kelvane::run::gui

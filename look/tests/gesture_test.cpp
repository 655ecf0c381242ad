// The wheel over a scroll area inside a scrolled page: the area takes the steps it can use, the page the rest.

#include "look/gesture.h"

#include <gtest/gtest.h>

#include "look/tests/headless.h"

namespace look {
namespace {

// A page 400 high holding 3000 pixels, with a scroll area 360 high holding 1000 near its top, the pointer over the
// area; their scrolls after each frame.
struct Page {
  testing::Headless toolkit{ImVec2(800.0f, 600.0f)};
  float page = 0.0f, area = 0.0f;

  // A frame with the wheel turned that many notches away from the user (up) when positive.
  void frame(float notches = 0.0f) {
    ImGui::GetIO().MouseWheel = notches;
    toolkit.begin(ImVec2(200.0f, 60.0f));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800.0f, 400.0f));
    ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::BeginChild("##area", ImVec2(400.0f, 360.0f));
    pass_spent_wheel();
    ImGui::Dummy(ImVec2(10.0f, 1000.0f));
    area = ImGui::GetScrollY();
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(10.0f, 3000.0f));
    page = ImGui::GetScrollY();
    ImGui::End();
    toolkit.end();
  }
  // A notch, and the frame that shows where it scrolled.
  void notch(float notches) {
    frame(notches);
    frame();
  }
};

TEST(Wheel, StepsAnAreaCannotUseScrollThePageAround) {
  Page view;
  for (int i = 0; i < 3; ++i) view.frame();
  ASSERT_EQ(view.area, 0.0f);

  // Down: the area to its end, the page standing; then the page, the area standing.
  for (int step = 0; step < 40 && view.page == 0.0f; ++step) {
    const float area_before = view.area;
    view.notch(-1.0f);
    EXPECT_TRUE(view.area > area_before || view.page > 0.0f) << "step " << step;
  }
  const float area_end = view.area;
  EXPECT_GT(area_end, 600.0f);
  ASSERT_GT(view.page, 0.0f) << "the page did not move on";
  const float page_before = view.page;
  view.notch(-1.0f);
  EXPECT_GT(view.page, page_before);
  EXPECT_EQ(view.area, area_end);

  // Up: the area back to its top, the page standing; then the page.
  const float page_down = view.page;
  for (int step = 0; step < 40 && view.area > 0.0f; ++step) {
    view.notch(1.0f);
    EXPECT_EQ(view.page, page_down) << "step " << step;
  }
  ASSERT_EQ(view.area, 0.0f);
  view.notch(1.0f);
  EXPECT_LT(view.page, page_down);
  EXPECT_EQ(view.area, 0.0f);
}

}  // namespace
}  // namespace look

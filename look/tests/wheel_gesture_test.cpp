// Whose the wheel is in a scrolled page holding a column of widgets that turn with it: the page's while a gesture
// scrolls it under a pointer standing still, the widget's once the pointer moves onto it, after a pause, or when the
// gesture begins on it.

#include "look/wheel_gesture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "look/gesture.h"
#include "look/tests/headless.h"

namespace look {
namespace {

constexpr float kFrameSeconds = 1.0f / 30.0f;
// A column of 40 widgets, 50 × 40 each and touching, 600 pixels down a page 400 high; the pointer over the column's
// middle, above the widgets while the page stands at its top.
constexpr float kAbove = 600.0f;
const ImVec2 kPointer{33.0f, 200.0f};

struct ColumnPage {
  testing::Headless toolkit{ImVec2(800.0f, 600.0f)};
  ImVec2 pointer = kPointer;
  float scroll = 0.0f;
  float taken = 0.0f;     // the wheel steps the widgets took
  bool on_widget = false;  // a widget was under the pointer in the last frame

  // A frame lasting `seconds` with the wheel turned that many notches (up when positive); the page put at
  // `scroll_to` first when given.
  void frame(float notches = 0.0f, float seconds = kFrameSeconds, std::optional<float> scroll_to = std::nullopt) {
    ImGui::GetIO().MouseWheel = notches;
    ImGui::GetIO().DeltaTime = seconds;
    toolkit.begin(pointer);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800.0f, 400.0f));
    ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    if (scroll_to) ImGui::SetScrollY(*scroll_to);
    ImGui::Dummy(ImVec2(10.0f, kAbove));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    on_widget = false;
    for (int i = 0; i < 40; ++i) {
      ImGui::PushID(i);
      ImGui::InvisibleButton("widget", ImVec2(50.0f, 40.0f));
      taken += take_wheel();
      on_widget = on_widget || ImGui::IsItemHovered();
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(10.0f, 1000.0f));
    scroll = ImGui::GetScrollY();
    ImGui::End();
    toolkit.end();
  }
  // A notch down, and the frame that shows where it scrolled; the page moved with it.
  bool notch() {
    const float before = scroll;
    frame(-1.0f);
    frame();
    return scroll > before;
  }
};

// WheelBefore the wheel turns three notches down: notches with the pointer still, then the pointer moved, then frames
// without a step, the page standing at a scroll at first.
struct WheelBefore {
  float scroll = 0.0f;
  int notches = 0;
  ImVec2 moved{0.0f, 0.0f};
  float rest = 0.0f;
};

TEST(WheelGesture, AWidgetTakesTheWheelUnlessTheGestureIsScrollingThePagePastIt) {
  struct Case {
    const char* name;
    WheelBefore before;
    bool widget_takes;
  };
  const std::vector<Case> cases = {
      {"scrolling brings the widgets under the pointer standing still", {0.0f, 12}, false},
      {"the pointer moved onto a widget", {0.0f, 12, {0.0f, 20.0f}}, true},
      {"the pointer trembling within the drag threshold", {0.0f, 12, {3.0f, -2.0f}}, false},
      {"a pause in the steps", {0.0f, 12, {}, float(WHEEL_PAUSE) + 0.1f}, true},
      {"a shorter pause", {0.0f, 12, {}, float(WHEEL_PAUSE) - 0.2f}, false},
      {"the gesture begun on a widget", {500.0f, 0, {}, 0.2f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnPage page;
    page.frame(0.0f, kFrameSeconds, c.before.scroll);
    page.frame();
    for (int i = 0; i < c.before.notches; ++i) EXPECT_TRUE(page.notch()) << "notch " << i;
    EXPECT_EQ(page.taken, 0.0f);
    page.pointer = ImVec2(page.pointer.x + c.before.moved.x, page.pointer.y + c.before.moved.y);
    page.frame();
    for (float rested = kFrameSeconds; rested < c.before.rest - 1e-4f; rested += kFrameSeconds) page.frame();
    ASSERT_TRUE(page.on_widget) << "no widget under the pointer";

    const float scroll = page.scroll;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(page.notch(), !c.widget_takes) << "notch " << i;
    EXPECT_EQ(page.taken, c.widget_takes ? -3.0f : 0.0f);
    if (c.widget_takes) {
      EXPECT_EQ(page.scroll, scroll);
    }
  }
}

// A page 400 high with scroll areas 200 high down it, each holding 1000; the pointer over the page above them.
struct AreasPage {
  testing::Headless toolkit{ImVec2(800.0f, 600.0f)};
  float page = 0.0f;
  float areas = 0.0f;  // the scrolls of the areas, summed

  void frame(float notches = 0.0f) {
    ImGui::GetIO().MouseWheel = notches;
    toolkit.begin(kPointer);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800.0f, 400.0f));
    ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::Dummy(ImVec2(10.0f, kAbove));
    areas = 0.0f;
    for (int i = 0; i < 30; ++i) {
      ImGui::PushID(i);
      ImGui::BeginChild("area", ImVec2(300.0f, 200.0f));
      ImGui::Dummy(ImVec2(10.0f, 1000.0f));
      areas += ImGui::GetScrollY();
      ImGui::EndChild();
      ImGui::PopID();
    }
    page = ImGui::GetScrollY();
    ImGui::End();
    toolkit.end();
  }
};

TEST(WheelGesture, ALongGestureScrollsThePagePastTheAreasItBringsUnderThePointer) {
  AreasPage view;
  for (int i = 0; i < 3; ++i) view.frame();
  // Four seconds of a notch every tenth of a second, the pointer standing still.
  for (int notch = 0; notch < 40; ++notch) {
    const float before = view.page;
    view.frame(-1.0f);
    view.frame();
    view.frame();
    EXPECT_GT(view.page, before) << "notch " << notch;
  }
  EXPECT_EQ(view.areas, 0.0f);
}

}  // namespace
}  // namespace look

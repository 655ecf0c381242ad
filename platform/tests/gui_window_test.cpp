// The window's input layer on the test display: keys typed from outside (XTest) arrive as ordered presses with their
// names and modifiers, and a press a reader consumes never reaches the toolkit, nor does the character it typed.

#include "platform/gui_window.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "tests/support/environment.h"
#include "tests/support/gl_driver.h"
#include "tests/support/x_display.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A window opened, its GL driver kept loaded for the leak report at exit.
common::Result<std::unique_ptr<GuiWindow>> open_gui_window(const WindowSettings& settings) {
  auto window = GuiWindow::open(settings);
  if (window.ok()) kelvane::testing::keep_gl_driver_loaded();
  return window;
}

// A small window of a class of its own, once it is mapped on the display.
struct TestWindow {
  std::unique_ptr<GuiWindow> window;
  kelvane::testing::XDisplay::WindowId id = 0;
};
TestWindow open_window(kelvane::testing::XDisplay& x, const std::string& class_name) {
  WindowSettings settings;
  settings.title = class_name;
  settings.width = 400;
  settings.height = 300;
  settings.class_name = class_name;
  auto window = open_gui_window(settings);
  EXPECT_TRUE(window.ok()) << window.error().chain();
  if (!window.ok()) return {};
  auto id = x.wait_for_window(class_name);
  EXPECT_TRUE(id.has_value());
  return {std::move(*window), id.value_or(0)};
}

TEST(GuiWindow, KeysArriveInOrderAndConsumedOnesNeverReachTheToolkit) {
  auto x = kelvane::testing::XDisplay::open();
  KELVANE_REQUIRE(x != nullptr, "needs an X display with XTest (the test command starts Xvfb)");
  auto [window, id] = open_window(*x, "KelvaneInputTest");
  ASSERT_TRUE(window && id);
  ImGui::GetIO().Fonts->AddFontDefault();

  // The keys are typed on a thread of their own while this one runs frames.
  std::thread typist([&] {
    std::this_thread::sleep_for(300ms);
    x->focus(id);
    x->type("a");
    x->key("space");
    x->key("z", true);
    x->key("F5");
    x->type("b");
  });
  std::vector<std::string> names;
  std::vector<bool> ctrl;
  std::u32string typed;
  bool space_down = false, a_down = false;
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end && names.size() < 5;) {
    window->wait(10ms);
    FrameInput input = window->take_input();
    for (auto& press : input.presses) {
      names.emplace_back(press.name());
      ctrl.push_back(press.modifiers.ctrl);
      // The pump's part: Space and F5 are its own.
      if (press.key == Key::Space || press.key == Key::F5) press.consumed = true;
    }
    window->begin_frame(input);
    const ImGuiIO& io = ImGui::GetIO();
    for (ImWchar c : io.InputQueueCharacters) typed.push_back(c);
    space_down = space_down || io.KeysDown[static_cast<int>(Key::Space)];
    a_down = a_down || io.KeysDown[static_cast<int>(Key::A)];
    window->end_frame();
  }
  typist.join();
  EXPECT_EQ(names, (std::vector<std::string>{"A", "Space", "Z", "F5", "B"}));
  EXPECT_EQ(ctrl, (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(typed, U"ab") << "the consumed Space typed nothing";
  EXPECT_FALSE(space_down) << "the toolkit saw the consumed Space";
  EXPECT_TRUE(a_down) << "a press and its release in one frame still reach the toolkit";
}

TEST(GuiWindow, TheCloseBoxAsksToClose) {
  auto x = kelvane::testing::XDisplay::open();
  KELVANE_REQUIRE(x != nullptr, "needs an X display with XTest (the test command starts Xvfb)");
  auto [window, id] = open_window(*x, "KelvaneCloseTest");
  ASSERT_TRUE(window && id);
  EXPECT_FALSE(window->closing());
  x->close_box(id);
  for (int i = 0; i < 200 && !window->closing(); ++i) window->wait(10ms);
  EXPECT_TRUE(window->closing());
}

// A screen smaller than the size asked for (the test display, or a small one) gets a window that fits it.
TEST(GuiWindow, AWindowLargerThanTheScreenShrinksToFitIt) {
  auto x = kelvane::testing::XDisplay::open();
  KELVANE_REQUIRE(x != nullptr, "needs an X display with XTest (the test command starts Xvfb)");
  WindowSettings settings;
  settings.title = settings.class_name = "KelvaneFitTest";
  settings.width = 6000;
  settings.height = 4000;
  settings.min_width = 5000;
  settings.min_height = 3000;
  auto window = open_gui_window(settings);
  ASSERT_TRUE(window.ok()) << window.error().chain();
  const auto id = x->wait_for_window(settings.class_name);
  ASSERT_TRUE(id);
  int left = 0, top = 0, width = 0, height = 0;
  glfwGetMonitorWorkarea(glfwGetPrimaryMonitor(), &left, &top, &width, &height);
  ASSERT_GT(width, 0);
  const auto geometry = x->geometry(*id);
  ASSERT_TRUE(geometry);
  EXPECT_GT(geometry->width, 0);
  EXPECT_LE(geometry->width, width);
  EXPECT_LE(geometry->height, height);
  EXPECT_GE(geometry->x, left);
  EXPECT_GE(geometry->y, top);
}

}  // namespace
}  // namespace platform

// Editor windows on a real X server: the one DISPLAY names.

#include "platform/editor_window.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/tests/host_fixture.h"
#include "host/session.h"
#include "vst3host/plug_frame.h"
#include "tests/support/x_display.h"
#include "vst3host/tests/test_bundles.h"

namespace kelvane::run {
namespace {

using kelvane::testing::XDisplay;
using kelvane::testing::x_eventually;
using Window = XDisplay::WindowId;

// The display, or a failed requirement.
#define REQUIRE_DISPLAY(x) KELVANE_REQUIRE((x) != nullptr, "needs an X display (DISPLAY)")

bool has_size(XDisplay& x, Window window, int width, int height) {
  const auto geometry = x.geometry(window);
  return geometry && geometry->width == width && geometry->height == height;
}

// The colour of one pixel as 0xRRGGBB; none when the window cannot be read.
std::optional<std::uint32_t> pixel(XDisplay& x, Window window, int px, int py) {
  const auto shot = x.screenshot(window);
  if (!shot || px >= shot->width || py >= shot->height) return std::nullopt;
  const auto p = shot->at(px, py);
  return std::uint32_t{p.r} << 16 | std::uint32_t{p.g} << 8 | p.b;
}

TEST(EditorWindows, OpenHideOnCloseReopenAndGoWithThePlugin) {
  auto x = XDisplay::open();
  REQUIRE_DISPLAY(x);
  const auto folder = kelvane::testing::fresh_temp_dir("editor");
  testing::Rig rig(folder);
  Host& host = *rig.host;
  host.editor_windows = platform::editor_windows();
  ASSERT_TRUE(host.set_instrument(0, testing::test_plugin("test-synth"), false).ok());
  ASSERT_TRUE(host.open_editor(0, std::nullopt).ok());
  platform::EditorWindow& window = *host.slots[0].instrument->editor;
  const auto id = static_cast<Window>(window.handle());

  ASSERT_TRUE(x_eventually([&] { return x->viewable(id); }));
  EXPECT_TRUE(has_size(*x, id, 200, 120));
  EXPECT_EQ(x->title(id), "Слот 1: Test Synth: Test Synth [VST2] — Kelvane");

  // The close box only hides the window; asking for the editor shows the same window again.
  x->close_box(id);
  ASSERT_TRUE(x_eventually([&] { return !window.visible(); }));
  EXPECT_TRUE(x_eventually([&] { return x->exists(id) && !x->viewable(id); }));
  ASSERT_TRUE(host.open_editor(0, std::nullopt).ok());
  EXPECT_EQ(host.slots[0].instrument->editor->handle(), id);
  EXPECT_TRUE(window.visible());

  window.set_client_size({640, 480});
  EXPECT_TRUE(x_eventually([&] { return has_size(*x, id, 640, 480); }));
  window.set_client_size({20, 10});
  EXPECT_TRUE(x_eventually([&] { return has_size(*x, id, 50, 30); }));

  // Unloading the plug-in destroys its window.
  ASSERT_TRUE(host.set_instrument(0, std::nullopt, false).ok());
  EXPECT_TRUE(x_eventually([&] { return !x->exists(id); }));
  platform::pump_messages();
  std::filesystem::remove_all(folder);
}

TEST(EditorWindows, AVst3ViewLivesInsideOurWindowOnTheRunLoop) {
  auto x = XDisplay::open();
  REQUIRE_DISPLAY(x);
  vst3host::testing::PluginJournal journal("test-synth3");
  ASSERT_TRUE(journal.ok());
  const auto folder = kelvane::testing::fresh_temp_dir("vst3-editor");
  testing::Rig rig(folder);
  Host& host = *rig.host;
  host.editor_windows = platform::editor_windows();
  ASSERT_TRUE(host.set_instrument(0, testing::test_bundle("test-synth3"), false).ok());
  ASSERT_TRUE(host.open_editor(0, std::nullopt).ok());
  const auto id = static_cast<Window>(host.slots[0].instrument->editor->handle());
  const auto pump = [] {
    platform::pump_messages();
    vst3host::instance::pump_run_loops();
  };
  const auto pumped_until = [&](auto condition) {
    return x_eventually([&] {
      pump();
      return condition();
    });
  };

  ASSERT_TRUE(x_eventually([&] { return x->viewable(id); }));
  EXPECT_TRUE(has_size(*x, id, 400, 300));  // the view's own size

  // The plug-in's window is a child of ours, and its run-loop timer paints it.
  EXPECT_EQ(journal->parent, id);
  EXPECT_STREQ(journal->platform_type, "X11EmbedWindowID");
  ASSERT_NE(journal->child_window, 0u);
  const auto child = static_cast<Window>(journal->child_window);
  EXPECT_EQ(x->parent_of(child), id);
  ASSERT_TRUE(pumped_until([&] { return journal->timer_calls >= 5; }));
  const auto painted = [&] {
    const auto p = pixel(*x, child, 10, 10);
    return p == 0x2E7D32u || p == 0x1565C0u || p == 0xC62828u;  // the view's three colours
  };
  EXPECT_TRUE(pumped_until(painted)) << std::hex << pixel(*x, child, 10, 10).value_or(0);
  journal.poke();  // the view's descriptor becomes readable
  EXPECT_TRUE(pumped_until([&] { return journal->fd_calls >= 1; }));

  // A size the plug-in asks for: our window takes it, the view hears it back.
  ASSERT_EQ(journal.resize(640, 480), vst3host::abi::kResultOk);
  EXPECT_TRUE(x_eventually([&] { return has_size(*x, id, 640, 480); }));
  EXPECT_EQ(journal->last_size.right, 640);
  EXPECT_EQ(journal->last_size.bottom, 480);

  // The close box hides the window; the tick closes the editor and the window; the run loop calls nothing more.
  x->close_box(id);
  ASSERT_TRUE(pumped_until([&] { return !host.slots[0].instrument->editor->visible(); }));
  service_plugins(host);
  EXPECT_EQ(host.slots[0].instrument->editor, nullptr);
  EXPECT_EQ(journal->removed_calls, 1);
  EXPECT_TRUE(x_eventually([&] { return !x->exists(id); }));
  const int timers = journal->timer_calls;
  for (int i = 0; i < 10; ++i) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(journal->timer_calls, timers);

  // Asked again: a fresh view in a fresh window, on the run loop again.
  ASSERT_TRUE(host.open_editor(0, std::nullopt).ok());
  EXPECT_EQ(journal->views_created, 2);
  const auto again = static_cast<Window>(host.slots[0].instrument->editor->handle());
  EXPECT_TRUE(x_eventually([&] { return x->viewable(again); }));
  EXPECT_TRUE(pumped_until([&] { return journal->timer_calls > timers + 3; }));
  EXPECT_EQ(x->parent_of(static_cast<Window>(journal->child_window)), again);

  // Unloading the plug-in removes the view and destroys the window.
  ASSERT_TRUE(host.set_instrument(0, std::nullopt, false).ok());
  rig.cycle();
  EXPECT_EQ(journal->removed_calls, 2);
  EXPECT_TRUE(x_eventually([&] { return !x->exists(again); }));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::run

// Editor windows on a real X server: the one DISPLAY names, or a private Xvfb started for these tests.

#include "platform/editor_window.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/tests/host_fixture.h"
// Last: Xlib's macros would clash with the headers above.
#include "tests/support/x_probe.h"

namespace kelvane::run {
namespace {

using kelvane::testing::XProbe;
using kelvane::testing::XServer;
using kelvane::testing::x_eventually;

TEST(EditorWindows, OpenHideOnCloseReopenAndGoWithThePlugin) {
  KELVANE_REQUIRE(XServer::get().available(), "needs an X display (DISPLAY or Xvfb)");
  const auto folder = kelvane::testing::fresh_temp_dir("editor");
  testing::Rig rig(folder);
  Host& host = *rig.host;
  host.editor_windows = platform::editor_windows();
  ASSERT_TRUE(host.set_instrument(0, testing::test_plugin("test-synth"), false).ok());
  ASSERT_TRUE(host.open_editor(0, std::nullopt).ok());
  platform::EditorWindow& window = *host.slots[0].instrument->editor;
  const auto id = static_cast<Window>(window.handle());

  XProbe probe;
  ASSERT_NE(probe.display, nullptr);
  ASSERT_TRUE(x_eventually([&] { return probe.attributes(id)->map_state == IsViewable; }));
  EXPECT_EQ(probe.attributes(id)->width, 200);
  EXPECT_EQ(probe.attributes(id)->height, 120);
  EXPECT_EQ(probe.title(id), "Слот 1: Test Synth: Test Synth [VST2] — Kelvane");

  // The close box only hides the window; asking for the editor shows the same window again.
  probe.close_box(id);
  ASSERT_TRUE(x_eventually([&] { return !window.visible(); }));
  EXPECT_TRUE(x_eventually([&] { return probe.attributes(id)->map_state == IsUnmapped; }));
  ASSERT_TRUE(host.open_editor(0, std::nullopt).ok());
  EXPECT_EQ(host.slots[0].instrument->editor->handle(), id);
  EXPECT_TRUE(window.visible());

  window.set_client_size({640, 480});
  EXPECT_TRUE(x_eventually([&] { return probe.attributes(id)->width == 640; }));
  window.set_client_size({20, 10});
  EXPECT_TRUE(x_eventually([&] { return probe.attributes(id)->width == 50 && probe.attributes(id)->height == 30; }));

  // Unloading the plug-in destroys its window.
  ASSERT_TRUE(host.set_instrument(0, std::nullopt, false).ok());
  EXPECT_TRUE(x_eventually([&] { return !probe.attributes(id); }));
  platform::pump_messages();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::run

// Editor windows on a real X server: the one DISPLAY names, or a private Xvfb started for these tests.

#include "platform/editor_window.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/tests/host_fixture.h"
#include "host/session.h"
#include "platform/child_process.h"
#include "tests/support/x_display.h"
#include "vst3host/plug_frame.h"
#include "vst3host/tests/test_bundles.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kelvane::run {
namespace {

class XServer {
 public:
  static XServer& get() {
    static XServer server;
    return server;
  }
  bool available() const { return available_; }

 private:
  XServer() {
    if (std::getenv("DISPLAY")) {
      available_ = true;
      return;
    }
    platform::ChildOptions options;
    options.input = platform::Stream::Discard;
    options.output = platform::Stream::Pipe;
    options.error = platform::Stream::Discard;
    auto child = platform::ChildProcess::spawn("Xvfb", {"-displayfd", "1", "-nolisten", "tcp"}, options);
    if (!child.ok()) return;
    server_.emplace(std::move(*child));
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char buffer[16];
    while (number.find('\n') == std::string::npos) {
      const auto n = server_->output().read(buffer);
      if (!n.ok() || *n == 0) return;
      number.append(buffer, *n);
    }
    number.resize(number.find('\n'));
    setenv("DISPLAY", (":" + number).c_str(), 1);
    available_ = true;
  }

  std::optional<platform::ChildProcess> server_;
  bool available_ = false;
};

// Asks again until the condition holds; the X server answers in its own time.
template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 300; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

struct Probe {
  Probe() : display(XOpenDisplay(nullptr)) {}
  ~Probe() {
    if (display) XCloseDisplay(display);
  }
  std::optional<XWindowAttributes> attributes(Window window) {
    XWindowAttributes a;
    XSync(display, False);
    if (!XGetWindowAttributes(display, window, &a)) return std::nullopt;
    return a;
  }
  std::string title(Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                       XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data);
    std::string text(data ? reinterpret_cast<const char*>(data) : "", count);
    if (data) XFree(data);
    return text;
  }
  // The window that holds this one, or 0.
  Window parent_of(Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
  }
  // The colour of one pixel of a window, as 0xRRGGBB on a 24-bit display.
  std::optional<unsigned long> pixel(Window window, int x, int y) {
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return value;
  }
  Display* display;
};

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

  Probe probe;
  ASSERT_NE(probe.display, nullptr);
  ASSERT_TRUE(eventually([&] { return probe.attributes(id)->map_state == IsViewable; }));
  EXPECT_EQ(probe.attributes(id)->width, 200);
  EXPECT_EQ(probe.attributes(id)->height, 120);
  EXPECT_EQ(probe.title(id), "Слот 1: Test Synth: Test Synth [VST2] — Kelvane");

  // The close box only hides the window; asking for the editor shows the same window again.
  kelvane::testing::XDisplay::open()->close_box(id);
  ASSERT_TRUE(eventually([&] { return !window.visible(); }));
  EXPECT_TRUE(eventually([&] { return probe.attributes(id)->map_state == IsUnmapped; }));
  ASSERT_TRUE(host.open_editor(0, std::nullopt).ok());
  EXPECT_EQ(host.slots[0].instrument->editor->handle(), id);
  EXPECT_TRUE(window.visible());

  window.set_client_size({640, 480});
  EXPECT_TRUE(eventually([&] { return probe.attributes(id)->width == 640; }));
  window.set_client_size({20, 10});
  EXPECT_TRUE(eventually([&] { return probe.attributes(id)->width == 50 && probe.attributes(id)->height == 30; }));

  // Unloading the plug-in destroys its window.
  ASSERT_TRUE(host.set_instrument(0, std::nullopt, false).ok());
  EXPECT_TRUE(eventually([&] { return !probe.attributes(id); }));
  platform::pump_messages();
  std::filesystem::remove_all(folder);
}

TEST(EditorWindows, AVst3ViewLivesInsideOurWindowOnTheRunLoop) {
  KELVANE_REQUIRE(XServer::get().available(), "needs an X display (DISPLAY or Xvfb)");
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
    return eventually([&] {
      pump();
      return condition();
    });
  };

  Probe probe;
  ASSERT_NE(probe.display, nullptr);
  ASSERT_TRUE(eventually([&] { return probe.attributes(id)->map_state == IsViewable; }));
  EXPECT_EQ(probe.attributes(id)->width, 400);  // the view's own size
  EXPECT_EQ(probe.attributes(id)->height, 300);

  // The plug-in's window is a child of ours, and its run-loop timer paints it.
  EXPECT_EQ(journal->parent, id);
  EXPECT_STREQ(journal->platform_type, "X11EmbedWindowID");
  ASSERT_NE(journal->child_window, 0u);
  const auto child = static_cast<Window>(journal->child_window);
  EXPECT_EQ(probe.parent_of(child), id);
  ASSERT_TRUE(pumped_until([&] { return journal->timer_calls >= 5; }));
  const auto painted = [&] {
    const auto p = probe.pixel(child, 10, 10);
    return p == 0x2E7D32u || p == 0x1565C0u || p == 0xC62828u;  // the view's three colours
  };
  EXPECT_TRUE(pumped_until(painted)) << std::hex << probe.pixel(child, 10, 10).value_or(0);
  journal.poke();  // the view's descriptor becomes readable
  EXPECT_TRUE(pumped_until([&] { return journal->fd_calls >= 1; }));

  // A size the plug-in asks for: our window takes it, the view hears it back.
  ASSERT_EQ(journal.resize(640, 480), vst3host::abi::kResultOk);
  EXPECT_TRUE(eventually([&] { return probe.attributes(id)->width == 640 && probe.attributes(id)->height == 480; }));
  EXPECT_EQ(journal->last_size.right, 640);
  EXPECT_EQ(journal->last_size.bottom, 480);

  // The close box hides the window; the tick closes the editor and the window; the run loop calls nothing more.
  kelvane::testing::XDisplay::open()->close_box(id);
  ASSERT_TRUE(pumped_until([&] { return !host.slots[0].instrument->editor->visible(); }));
  service_plugins(host);
  EXPECT_EQ(host.slots[0].instrument->editor, nullptr);
  EXPECT_EQ(journal->removed_calls, 1);
  EXPECT_TRUE(eventually([&] { return !probe.attributes(id); }));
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
  EXPECT_TRUE(eventually([&] { return probe.attributes(again) && probe.attributes(again)->map_state == IsViewable; }));
  EXPECT_TRUE(pumped_until([&] { return journal->timer_calls > timers + 3; }));
  EXPECT_EQ(probe.parent_of(static_cast<Window>(journal->child_window)), again);

  // Unloading the plug-in removes the view and destroys the window.
  ASSERT_TRUE(host.set_instrument(0, std::nullopt, false).ok());
  rig.cycle();
  EXPECT_EQ(journal->removed_calls, 2);
  EXPECT_TRUE(eventually([&] { return !probe.attributes(again); }));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::run

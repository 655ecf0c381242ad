// Plug-in editor windows as Win32 windows: a fixed client size, the close box hides, the host destroys.

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/editor_window.h"
#include "platform/win32/system_error.h"
#include "tests/support/environment.h"

namespace platform {
namespace {

WindowSize client_size(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {static_cast<std::uint32_t>(rect.right - rect.left), static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

std::wstring title_of(HWND window) {
  std::wstring title(256, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  return title;
}

TEST(EditorWindow, OpensHiddenShowsHidesOnCloseAndGoes) {
  auto made = editor_windows()("Слот 1: Синт — Kelvane", {320, 200});
  // Wine makes its windows on the X display DISPLAY names.
  KELVANE_REQUIRE(made.ok(), "needs a display (under wine: an X display)");
  auto& window = **made;
  const auto handle = reinterpret_cast<HWND>(window.handle());
  ASSERT_TRUE(IsWindow(handle));
  EXPECT_EQ(title_of(handle), win32::wide("Слот 1: Синт — Kelvane"));
  EXPECT_EQ(client_size(handle), (WindowSize{320, 200}));
  EXPECT_FALSE(window.visible());

  window.show();
  EXPECT_TRUE(window.visible());

  // The close box only hides the window.
  PostMessageW(handle, WM_CLOSE, 0, 0);
  pump_messages();
  EXPECT_FALSE(window.visible());
  EXPECT_TRUE(IsWindow(handle));

  window.set_client_size({640, 480});
  EXPECT_EQ(client_size(handle), (WindowSize{640, 480}));
  // Through the handle, with the minimum applied (Windows keeps a captioned window wide enough for its buttons).
  set_client_size(window.handle(), {10, 10});
  EXPECT_EQ(client_size(handle).height, MIN_EDITOR_SIZE.height);
  EXPECT_GE(client_size(handle).width, MIN_EDITOR_SIZE.width);
  EXPECT_LT(client_size(handle).width, 640u);

  made->reset();
  EXPECT_FALSE(IsWindow(handle));
  set_client_size(reinterpret_cast<WindowHandle>(handle), {100, 100});  // no longer ours: left alone
}

}  // namespace
}  // namespace platform

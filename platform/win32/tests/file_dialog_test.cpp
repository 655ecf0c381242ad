// The system's file dialogs: their filters, and a dialog that the user cancels (the window test types a path into
// one).

#include "platform/file_dialog.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/system_error.h"
#include "tests/support/environment.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FileDialogPatterns, EachExtensionOnceWhateverItsCase) {
  struct Case {
    FileFilter filter;
    std::string patterns;
  };
  const Case cases[] = {
      {{"Проект Kelvane", {"json"}}, "*.json"},
      {{"Стиль", {"sty", "PRS", "sst", "prs"}}, "*.sty;*.prs;*.sst"},
      {{"MIDI", {"mid", "midi", "kar"}}, "*.mid;*.midi;*.kar"},
      {{"Пусто", {}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_dialog_patterns(c.filter), c.patterns) << c.filter.name;
}

// The top-level window of this process with that title, waited for up to 20 s.
HWND dialog_titled(const std::wstring& title) {
  for (int tries = 0; tries < 400; ++tries) {
    if (HWND found = FindWindowW(nullptr, title.c_str())) {
      DWORD process = 0;
      GetWindowThreadProcessId(found, &process);
      if (process == GetCurrentProcessId()) return found;
    }
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

// Shows the dialog on this thread while another thread does `answer` with its window; the dialog's result.
common::Result<std::optional<fs::path>> answered(const FileDialog& request, std::function<void(HWND)> answer,
                                                 bool& found) {
  std::thread answering([&] {
    HWND window = dialog_titled(win32::wide(request.title));
    found = window != nullptr;
    if (found) answer(window);
  });
  auto chosen = file_dialog(request);
  answering.join();
  return chosen;
}

TEST(FileDialog, ACancelledDialogChoosesNothing) {
  FileDialog request;
  request.title = "Открыть стиль — проверка отмены";
  request.filters = {{"Стиль", {"sty"}}};
  bool found = false;
  auto chosen = answered(request, [](HWND window) { PostMessageW(window, WM_COMMAND, IDCANCEL, 0); }, found);
  KELVANE_REQUIRE(chosen.ok() || found, "needs a display (under wine: an X display)");
  ASSERT_TRUE(found);
  ASSERT_TRUE(chosen.ok()) << chosen.error().chain();
  EXPECT_FALSE(chosen->has_value());
}

}  // namespace
}  // namespace platform

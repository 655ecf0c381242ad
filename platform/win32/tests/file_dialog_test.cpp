// The system's file dialogs: their filters, and a dialog that the user cancels or answers.

#include "platform/file_dialog.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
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

// A control of the dialog, found among all its descendants by class name, the first that `wanted` accepts.
HWND descendant(HWND parent, const wchar_t* class_name) {
  struct Search {
    const wchar_t* class_name;
    HWND found;
  } search{class_name, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (lstrcmpiW(name, s.class_name) != 0 || !IsWindowVisible(child)) return TRUE;
        s.found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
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

TEST(FileDialog, APathTypedIntoTheNameFieldIsChosen) {
  const fs::path folder = kelvane::testing::fresh_temp_dir("file-dialog");
  const fs::path style = folder / "Фанк.sty";
  std::ofstream(style) << "MThd";
  FileDialog request;
  request.title = "Открыть стиль — проверка имени";
  request.filters = {{"Стиль", {"sty"}}};
  bool found = false;
  auto chosen = answered(
      request,
      [&](HWND window) {
        HWND name = descendant(window, L"Edit");
        if (name == nullptr) {
          PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
          return;
        }
        SetWindowTextW(name, style.wstring().c_str());
        PostMessageW(window, WM_COMMAND, IDOK, 0);
      },
      found);
  KELVANE_REQUIRE(chosen.ok() || found, "needs a display (under wine: an X display)");
  ASSERT_TRUE(found);
  ASSERT_TRUE(chosen.ok()) << chosen.error().chain();
  ASSERT_TRUE(chosen->has_value());
  EXPECT_TRUE(fs::equivalent(**chosen, style)) << (*chosen)->string();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace platform

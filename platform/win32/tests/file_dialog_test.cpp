// The system's file dialogs: their filters, and dialogs a second thread answers as a user does: a path typed into
// the name field, a name without its extension, the question before a file is replaced, a cancel.

#include "platform/file_dialog.h"

#include <windows.h>

#include <dlgs.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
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

// Polls for up to 20 s.
bool eventually(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 400; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A dialog of this process as a user meets it, from another thread than the one it runs on.
class Dialog {
 public:
  // The dialog of that title, once its name field has the keys (it is ready for the user).
  static std::optional<Dialog> titled(const std::wstring& title) {
    HWND found = nullptr;
    const bool ready = eventually([&] {
      found = FindWindowW(nullptr, title.c_str());
      DWORD process = 0;
      const DWORD thread = found != nullptr ? GetWindowThreadProcessId(found, &process) : 0;
      if (process != GetCurrentProcessId()) return false;
      GUITHREADINFO info{};
      info.cbSize = sizeof info;
      return GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr && info.hwndFocus == GetDlgItem(found, edt1);
    });
    if (!ready) return std::nullopt;
    return Dialog(found);
  }

  // Types the text over the name field and presses the dialog's OK button.
  void enter(const fs::path& text) const {
    SendMessageW(GetDlgItem(window_, edt1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    press(window_, IDOK);
  }
  void cancel() const { press(window_, IDCANCEL); }

  // The question the dialog asks in a window of its own (one it owns); none within 20 s.
  HWND question() const {
    struct Search {
      HWND owner;
      HWND found;
    } search{window_, nullptr};
    eventually([&] {
      EnumThreadWindows(
          GetWindowThreadProcessId(window_, nullptr),
          [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            if (GetWindow(window, GW_OWNER) != s.owner || !IsWindowVisible(window)) return TRUE;
            s.found = window;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&search));
      return search.found != nullptr;
    });
    return search.found;
  }

  // Clicks a button of a window by its id, without waiting for what the click starts.
  static void press(HWND window, int id) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  }

  bool open() const { return IsWindow(window_) && IsWindowVisible(window_); }

 private:
  explicit Dialog(HWND window) : window_(window) {}
  HWND window_;
};

// Shows the dialog on this thread while another thread answers it; the dialog's result. `found` says whether the
// other thread met the dialog at all.
common::Result<std::optional<fs::path>> answered(const FileDialog& request, std::function<void(const Dialog&)> answer,
                                                 bool& found) {
  std::thread answering([&] {
    const auto dialog = Dialog::titled(win32::wide(request.title));
    found = dialog.has_value();
    if (found) answer(*dialog);
  });
  auto chosen = file_dialog(request);
  answering.join();
  return chosen;
}

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine makes its windows on the X display DISPLAY names.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    KELVANE_REQUIRE(probe != nullptr, "needs a display (under wine: an X display)");
    DestroyWindow(probe);
    folder_ = kelvane::testing::fresh_temp_dir("file-dialog");
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  fs::path file(const std::u8string& name) {
    const fs::path path = folder_ / fs::path(name);
    std::ofstream(path) << "MThd";
    return path;
  }

  // The dialog's choice; the test fails when no dialog was met.
  std::optional<fs::path> choose(const FileDialog& request, std::function<void(const Dialog&)> answer) {
    bool found = false;
    auto chosen = answered(request, std::move(answer), found);
    EXPECT_TRUE(found) << "no dialog «" << request.title << "»";
    EXPECT_TRUE(chosen.ok()) << chosen.error().chain();
    return chosen.ok() ? *chosen : std::nullopt;
  }

  fs::path folder_;
};

TEST_F(FileDialogTest, ACancelledDialogChoosesNothing) {
  FileDialog request;
  request.title = "Открыть стиль — проверка отмены";
  request.filters = {{"Стиль", {"sty"}}};
  EXPECT_EQ(choose(request, [](const Dialog& dialog) { dialog.cancel(); }), std::nullopt);
}

TEST_F(FileDialogTest, APathTypedIntoTheNameFieldIsOpened) {
  const fs::path style = file(u8"Фанк.sty");
  FileDialog request;
  request.title = "Открыть стиль — проверка пути";
  request.filters = {{"Стиль", {"sty"}}};
  const auto chosen = choose(request, [&](const Dialog& dialog) { dialog.enter(style); });
  ASSERT_TRUE(chosen.has_value());
  EXPECT_TRUE(fs::equivalent(*chosen, style)) << chosen->string();
}

TEST_F(FileDialogTest, ASavedNameWithoutExtensionTakesTheFiltersOne) {
  FileDialog request;
  request.kind = FileDialog::Kind::Save;
  request.title = "Сохранить песню — проверка расширения";
  request.filters = {{"MIDI", {"mid", "midi"}}};
  request.folder = folder_;
  request.file_name = "Песня.mid";
  const auto chosen = choose(request, [](const Dialog& dialog) { dialog.enter(fs::path(u8"Вечер")); });
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, folder_ / fs::path(u8"Вечер.mid"));
}

// Saving over a file asks first: "no" leaves the dialog open for another name, "yes" chooses the file.
TEST_F(FileDialogTest, ASaveOverAFileAsksBeforeReplacingIt) {
  const fs::path existing = file(u8"Вечер.mid");
  FileDialog request;
  request.kind = FileDialog::Kind::Save;
  request.title = "Сохранить песню — проверка замены";
  request.filters = {{"MIDI", {"mid"}}};
  request.folder = folder_;
  for (const int answer : {IDNO, IDYES}) {
    bool asked = false;
    bool open_after_no = false;
    const auto chosen = choose(request, [&](const Dialog& dialog) {
      dialog.enter(existing);
      HWND question = dialog.question();
      asked = question != nullptr;
      if (!asked) return dialog.cancel();
      Dialog::press(question, answer);
      if (answer == IDNO) {
        open_after_no = eventually([&] { return !IsWindow(question) && dialog.open(); });
        dialog.cancel();
      }
    });
    ASSERT_TRUE(asked) << "no question before replacing " << existing.string();
    if (answer == IDNO) {
      EXPECT_TRUE(open_after_no) << "the dialog stays for another name";
      EXPECT_EQ(chosen, std::nullopt);
    } else {
      ASSERT_TRUE(chosen.has_value());
      EXPECT_TRUE(fs::equivalent(*chosen, existing)) << chosen->string();
    }
  }
}

// The interrupt ends an open dialog as a cancel: a close of the main window never waits for a dialog left open.
TEST_F(FileDialogTest, TheInterruptEndsAnOpenDialogAsACancel) {
  std::atomic<bool> interrupted{false};
  set_dialog_interrupt([&] { return interrupted.load(); });
  FileDialog request;
  request.title = "Открыть стиль — проверка прерывания";
  request.filters = {{"Стиль", {"sty"}}};
  bool still_open = false;
  const auto chosen = choose(request, [&](const Dialog& dialog) {
    interrupted = true;
    still_open = !eventually([&] { return !dialog.open(); });
    if (still_open) dialog.cancel();
  });
  set_dialog_interrupt({});
  EXPECT_FALSE(still_open) << "the dialog stays open";
  EXPECT_EQ(chosen, std::nullopt);
}

}  // namespace
}  // namespace platform

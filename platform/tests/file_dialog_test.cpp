#include "platform/file_dialog.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/x_display.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

FileDialog project_save() {
  FileDialog dialog;
  dialog.kind = FileDialog::Kind::Save;
  dialog.title = "Сохранить проект";
  dialog.filters = {{"Проект Kelvane", {"json"}}};
  dialog.file_name = "project.json";
  return dialog;
}

TEST(FileDialogArguments, SaveProposesANameInAFolderWithBothLetterCases) {
  auto dialog = project_save();
  dialog.folder = "/home/player/songs";
  EXPECT_EQ(file_dialog_arguments(dialog),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=Сохранить проект",
                                      "--filename=/home/player/songs/project.json",
                                      "--file-filter=Проект Kelvane | *.json *.JSON"}));
  // A caller that asks before it writes over a file has the dialog ask nothing.
  dialog.confirm_overwrite = false;
  EXPECT_EQ(file_dialog_arguments(dialog)[2], "--title=Сохранить проект");
}

TEST(FileDialogArguments, OpenStartsInTheFolderAndListsEveryFilter) {
  FileDialog dialog;
  dialog.filters = {{"Стиль", {"sty", "PRS", "sst"}}, {"MIDI", {"mid"}}};
  dialog.folder = "/styles/";
  dialog.file_name = "ignored.sty";
  EXPECT_EQ(file_dialog_arguments(dialog),
            (std::vector<std::string>{"--file-selection", "--filename=/styles/",
                                      "--file-filter=Стиль | *.sty *.STY *.prs *.PRS *.sst *.SST",
                                      "--file-filter=MIDI | *.mid *.MID"}));
}

TEST(FileDialogArguments, AFolderPickAsksForADirectory) {
  FileDialog dialog;
  dialog.kind = FileDialog::Kind::Folder;
  EXPECT_EQ(file_dialog_arguments(dialog), (std::vector<std::string>{"--file-selection", "--directory"}));
}

TEST(FileDialogArguments, AProposedNameStaysAName) {
  auto dialog = project_save();
  dialog.file_name = "Pop/Rock.sty";
  EXPECT_EQ(file_dialog_arguments(dialog)[4], "--filename=Pop_Rock.sty");
  dialog.file_name = "../../etc/passwd";
  EXPECT_EQ(file_dialog_arguments(dialog)[4], "--filename=.._.._etc_passwd");
}

// Plays `keys` into the dialog until it answers: a dialog just mapped on a loaded machine may drop the first
// keys. A dialog that never answers is closed, so the test fails instead of waiting on it.
template <typename Keys>
bool answer(kelvane::testing::XDisplay& x, std::future<common::Result<std::optional<fs::path>>>& dialog, Keys keys) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    const auto window = x.wait_for_window("Zenity");
    if (!window) break;
    std::this_thread::sleep_for(500ms);
    x.focus(*window);
    keys(*window);
    if (dialog.wait_for(5s) == std::future_status::ready) return true;
  }
  if (dialog.wait_for(5s) == std::future_status::ready) return true;
  while (dialog.wait_for(100ms) != std::future_status::ready) {
    if (auto window = x.wait_for_window("Zenity", 1s)) x.close_box(*window);
  }
  return false;
}

// The real dialog on the test display: what the user types comes back; Escape is a cancel.
TEST(FileDialog, ZenityGivesTheTypedPathAndNoneOnEscape) {
  auto x = kelvane::testing::XDisplay::open();
  KELVANE_REQUIRE(x != nullptr, "needs an X display with XTest (the test command starts Xvfb)");
  const auto dir = kelvane::testing::fresh_temp_dir("file-dialog");
  auto dialog = project_save();
  dialog.folder = dir;

  auto typed = std::async(std::launch::async, [&] { return file_dialog(dialog); });
  ASSERT_TRUE(answer(*x, typed, [&](auto) {
    x->key("a", true);
    x->type((dir / "typed.json").string());
    x->key("Return");
  })) << "the dialog took no typed path";
  auto chosen = typed.get();
  ASSERT_TRUE(chosen.ok()) << chosen.error().chain();
  EXPECT_EQ(*chosen, dir / "typed.json");

  auto cancelled = std::async(std::launch::async, [&] { return file_dialog(dialog); });
  ASSERT_TRUE(answer(*x, cancelled, [&](auto) { x->key("Escape"); })) << "Escape did not close the dialog";
  auto none = cancelled.get();
  ASSERT_TRUE(none.ok()) << none.error().chain();
  EXPECT_EQ(*none, std::nullopt);
  fs::remove_all(dir);
}

// A file that exists, chosen in a save dialog: the dialog asks first and gives it back only once confirmed.
TEST(FileDialog, ZenityAsksBeforeItGivesAFileThatExists) {
  auto x = kelvane::testing::XDisplay::open();
  KELVANE_REQUIRE(x != nullptr, "needs an X display with XTest (the test command starts Xvfb)");
  const auto dir = kelvane::testing::fresh_temp_dir("file-dialog");
  const fs::path kept = dir / "kept.json";
  std::FILE* file = std::fopen(kept.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  auto dialog = project_save();
  dialog.folder = dir;
  dialog.file_name = "kept.json";

  auto chosen = std::async(std::launch::async, [&] { return file_dialog(dialog); });
  const auto answered = [&](std::chrono::seconds within) { return chosen.wait_for(within) == std::future_status::ready; };
  const auto window = x->wait_for_window("Zenity");
  ASSERT_TRUE(window) << "no dialog";
  std::this_thread::sleep_for(1s);
  x->focus(*window);
  // Return takes the proposed name; a dialog just mapped may drop it, so it is pressed again while nothing shows.
  // Escape then closes the question and leaves the dialog open.
  bool asked = false;
  for (int attempt = 0; attempt < 3 && !asked && !answered(0s); ++attempt) {
    x->key("Return");
    if (answered(3s)) break;
    x->key("Escape");
    asked = !answered(3s);
  }
  EXPECT_TRUE(asked) << "the existing file was given back without a question";
  if (asked) {
    // Asked again, and Return takes the question's default: replace.
    x->key("Return");
    std::this_thread::sleep_for(1s);
    x->key("Return");
    EXPECT_TRUE(answered(5s)) << "the question took no answer";
  }
  if (!answered(0s)) answer(*x, chosen, [&](auto open) { x->close_box(open); });
  auto result = chosen.get();
  ASSERT_TRUE(result.ok()) << result.error().chain();
  if (asked) {
    EXPECT_EQ(*result, kept);
  }
  fs::remove_all(dir);
}

// The interrupt ends an open dialog as a cancel, and the dialog's window goes.
TEST(FileDialog, TheInterruptEndsAnOpenDialogAsACancel) {
  auto x = kelvane::testing::XDisplay::open();
  KELVANE_REQUIRE(x != nullptr, "needs an X display with XTest (the test command starts Xvfb)");
  std::atomic<bool> interrupted{false};
  set_dialog_interrupt([&] { return interrupted.load(); });
  auto open = std::async(std::launch::async, [&] { return file_dialog(project_save()); });
  const auto window = x->wait_for_window("Zenity", 30s);
  interrupted = true;
  const bool ended = open.wait_for(5s) == std::future_status::ready;
  set_dialog_interrupt({});
  while (window && open.wait_for(100ms) != std::future_status::ready) x->close_box(*window);  // a dialog left open
  ASSERT_TRUE(window.has_value()) << "no dialog";
  ASSERT_TRUE(ended) << "the dialog stays open";
  const auto none = open.get();
  ASSERT_TRUE(none.ok()) << none.error().chain();
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_TRUE(kelvane::testing::x_eventually([&] { return !x->exists(*window); }));
}

TEST(FileDialog, NoDisplayIsAnErrorNotACancel) {
  const char* saved = std::getenv("DISPLAY");
  const std::string display = saved ? saved : "";
  setenv("DISPLAY", ":9999", 1);
  auto result = file_dialog(project_save());
  if (saved) setenv("DISPLAY", display.c_str(), 1); else unsetenv("DISPLAY");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().chain(), "zenity: cannot open display: :9999");
}

}  // namespace
}  // namespace platform

#include "platform/file_dialog.h"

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
            (std::vector<std::string>{"--file-selection", "--save", "--title=Сохранить проект",
                                      "--filename=/home/player/songs/project.json",
                                      "--file-filter=Проект Kelvane | *.json *.JSON"}));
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
  EXPECT_EQ(file_dialog_arguments(dialog)[3], "--filename=Pop_Rock.sty");
  dialog.file_name = "../../etc/passwd";
  EXPECT_EQ(file_dialog_arguments(dialog)[3], "--filename=.._.._etc_passwd");
}

// The real dialog on the test display: what the user types comes back; Escape is a cancel.
TEST(FileDialog, ZenityGivesTheTypedPathAndNoneOnEscape) {
  auto x = kelvane::testing::XDisplay::open();
  KELVANE_REQUIRE(x != nullptr, "needs an X display with XTest (the test command starts Xvfb)");
  const auto dir = kelvane::testing::fresh_temp_dir("file-dialog");
  auto dialog = project_save();
  dialog.folder = dir;

  auto typed = std::async(std::launch::async, [&] { return file_dialog(dialog); });
  auto window = x->wait_for_window("Zenity");
  ASSERT_TRUE(window.has_value()) << "no zenity window";
  std::this_thread::sleep_for(500ms);
  x->focus(*window);
  x->key("a", true);
  x->type((dir / "typed.json").string());
  x->key("Return");
  ASSERT_EQ(typed.wait_for(20s), std::future_status::ready);
  auto chosen = typed.get();
  ASSERT_TRUE(chosen.ok()) << chosen.error().chain();
  EXPECT_EQ(*chosen, dir / "typed.json");

  auto cancelled = std::async(std::launch::async, [&] { return file_dialog(dialog); });
  window = x->wait_for_window("Zenity");
  ASSERT_TRUE(window.has_value());
  std::this_thread::sleep_for(500ms);
  x->focus(*window);
  x->key("Escape");
  ASSERT_EQ(cancelled.wait_for(20s), std::future_status::ready);
  auto none = cancelled.get();
  ASSERT_TRUE(none.ok()) << none.error().chain();
  EXPECT_EQ(*none, std::nullopt);
  fs::remove_all(dir);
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

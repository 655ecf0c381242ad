// The Windows program's main window under wine64 on the test's display: wine draws through the display's GLX, the
// file dialogs are the system's own (wine's), and with no sound device the window plays without sound. The Windows
// tree is the one KELVANE_WINDOWS_BUILD_DIR names, else build-win64 of the repository.

#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "tests/support/midicsv.h"
#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver64";

fs::path windows_tree() {
  const char* named = std::getenv("KELVANE_WINDOWS_BUILD_DIR");
  return fs::absolute(named && *named ? fs::path(named) : fs::path("build-win64"));
}

// A path as the Windows program names it: wine's drive Z: is the root of the file system.
std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

class WindowsWindow : public Window {
 protected:
  std::string window_class() const override { return "kelvane.exe"; }

  void SetUp() override {
    program_ = windows_tree() / "app" / "kelvane.exe";
    prefix_ = windows_tree() / "wine-window";
    // One test at a time on the prefix, whichever program runs it: the wine server each ends with would end the
    // other's program too.
    if (fs::exists(program_)) {
      prefix_lock_ = ::open((prefix_.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (prefix_lock_ >= 0) ::flock(prefix_lock_, LOCK_EX);
    }
    Window::SetUp();
    if (!fs::exists(program_) || !fs::exists(kWine)) return;
    // The tests' own wine prefix; its server ends with the test.
    setenv("WINEPREFIX", prefix_.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml,winedbg.exe=", 1);
    if (!fs::exists(prefix_ / "system.reg")) {
      RunningKelvane boot({"wineboot", "--init"}, kWine);
      EXPECT_EQ(boot.wait_exit(120s), 0) << boot.err();
    }
    // The fonts a Windows machine has in its font folder: here wine's own Tahoma (fonts-wine), a face with Cyrillic,
    // and the free monospace and symbol faces the Linux build draws with.
    const auto fonts = prefix_ / "drive_c" / "windows" / "Fonts";
    for (const fs::path from : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"}) {
      if (fs::exists(from) && !fs::exists(fonts / from.filename())) fs::copy_file(from, fonts / from.filename());
    }
    ready_ = true;
  }

  void TearDown() override {
    Window::TearDown();
    if (ready_) RunningKelvane({"-k"}, kWineServer).wait_exit(20s);
    if (prefix_lock_ >= 0) ::close(prefix_lock_);
  }

  // The Windows program's project: the 64-bit test synthesizer in slot 1, the audio of a machine without a sound
  // device.
  fs::path windows_project() {
    config::Config project;
    project.audio.host = "WASAPI";
    project.audio.input = false;
    project.slots.resize(1);
    project.slots[0].instrument = windows_path(windows_tree() / "tests" / "plugins" / "test-synth.dll");
    project.slots[0].midi_channels = {1};
    return write(project);
  }

  XDisplay::WindowId start_windows(const std::string& tab) {
    return start({program_.string(), "gui", "--config", windows_path(windows_project()), "--tab", tab}, kWine);
  }

  // The system's dialog of that title: a path typed over its name field (which has the keys when it opens) and
  // Enter; whether the program then says `said`.
  bool answer_dialog(XDisplay::WindowId window, const std::string& title, const fs::path& path,
                     const std::string& said) {
    std::vector<XDisplay::WindowId> dialogs;
    for (int i = 0; i < 100 && dialogs.empty(); ++i) {
      std::this_thread::sleep_for(200ms);
      dialogs = x_->windows_titled(title);
    }
    EXPECT_FALSE(dialogs.empty()) << "no dialog «" << title << "»";
    if (dialogs.empty()) return false;
    std::this_thread::sleep_for(1s);
    shot(dialogs[0], "windows-dialog-" + path.stem().string());
    // A loaded machine may lose the keys of a dialog still taking the focus: while it stays open and the program
    // has not said `said`, the path is typed again.
    const std::string typed = windows_path(path);
    bool done = false;
    for (int tries = 0; tries < 3 && !done; ++tries) {
      if (tries > 0) {
        const auto open = x_->windows_titled(title);
        if (open.empty()) break;
        // A path typed wrong is answered by a message box of the dialog's title over it: dismissed first.
        for (const auto box : open) {
          if (box == dialogs[0]) continue;
          x_->focus(box);
          x_->key("Return");
          std::this_thread::sleep_for(500ms);
        }
        x_->focus(dialogs[0]);
        std::this_thread::sleep_for(500ms);
      }
      // A proposed name is wiped first, and so is all a try before may have left in the field.
      x_->key("End");
      for (std::size_t i = 0; i < 40 + tries * typed.size(); ++i) x_->key("BackSpace");
      x_->type(typed);
      x_->key("Return");
      done = kelvane_->wait_for(said, 10s);
    }
    if (!done) done = kelvane_->wait_for(said, 10s);
    EXPECT_TRUE(done) << kelvane_->out();
    x_->focus(window);
    return done;
  }

  // A click on the label of tab `tab` (0 to 7) in the title bar, as `labels` shows it; whether its page showed.
  bool choose_tab(XDisplay::WindowId window, const Image& labels, std::size_t tab, const std::string& name) {
    const auto runs = drawn_runs(labels, kTitleFill, 14, 30, 9);
    EXPECT_GE(runs.size(), 9u) << "the title bar's tabs";
    if (runs.size() < 9) return false;
    const auto label = runs[tab + 1];  // after "Kelvane"
    // The pointer rests on the label a moment before the click, as a hand's does.
    for (int tries = 0; tries < 3; ++tries) {
      x_->move(window, (label.first + label.second) / 2, 22);
      std::this_thread::sleep_for(300ms);
      x_->click(window, (label.first + label.second) / 2, 22);
      const Image now = shot_when(window, name, [&](const Image& image) { return tab_underlined(image, label); }, 5s);
      if (tab_underlined(now, label)) return true;
    }
    ADD_FAILURE() << "tab " << tab << " did not open";
    return false;
  }

  fs::path program_;
  fs::path prefix_;
  int prefix_lock_ = -1;
  bool ready_ = false;
};

#define KELVANE_REQUIRE_WINDOWS_WINDOW()                                                                \
  do {                                                                                                  \
    KELVANE_REQUIRE_WINDOW();                                                                           \
    KELVANE_REQUIRE(fs::exists(kWine), "needs wine64");                                                 \
    KELVANE_REQUIRE(fs::exists(program_), "needs the Windows tree (scripts/test builds it in build-win64)"); \
  } while (0)

// In the first row of the empty song's tracks table seen: how far the track's name reaches right of its "S" button.
// The row: the buttons "R", "M" and "S" at the tab's left edge, the name, then the target and channel drop-downs
// (the first control of the row as tall as a frame is the target's arrow, at least 200 pixels in, right of the
// target's field).
std::optional<int> first_name_reach(const Image& image) {
  for (const auto& row : control_rows(image)) {
    const Box& arrow = row[0];
    if (arrow.x0 < kTabsLeft + 200 || arrow.width() > 30) continue;
    // The runs of the buttons' fill on the arrow's middle line, left to right.
    std::vector<std::pair<int, int>> buttons;
    for (int x = kTabsLeft; x < arrow.x0; ++x) {
      if (!near(image.at(x, arrow.cy()), kControlFill, 1)) continue;
      if (buttons.empty() || x > buttons.back().second + 1) buttons.push_back({x, x});
      buttons.back().second = x;
    }
    if (buttons.size() != 3) continue;
    // The target drop-down's field: 30 pixels of the frame fill on its top line.
    int field = buttons[2].second + 1;
    for (int run = 0; field < arrow.x0 && run < 30; ++field) run = near(image.at(field, arrow.y0 + 2), kFrameFill, 1) ? run + 1 : 0;
    field -= 30;
    int reach = 0;
    for (int y = arrow.y0; y <= arrow.y1; ++y)
      for (int x = buttons[2].second + 1; x < field; ++x)
        if (text_pixel(image.at(x, y))) reach = std::max(reach, x - buttons[2].second);
    return reach;
  }
  return std::nullopt;
}

// Eight tab labels in the title bar, left of the audio tag: the runs of drawn columns between the product name and
// the middle of the bar.
int title_labels(const Image& image) {
  return static_cast<int>(drawn_runs(image, kTitleFill, 14, 30, 9).size());
}

TEST_F(WindowsWindow, StylesAndSongThroughTheSystemsDialogsAndTheCloseBoxSaves) {
  KELVANE_REQUIRE_WINDOWS_WINDOW();
  KELVANE_REQUIRE_FIXTURES("styles");
  KELVANE_REQUIRE_FIXTURES("midi");
  KELVANE_REQUIRE(midicsv::available(), "needs midicsv");
  const auto window = start_windows("styles");
  ASSERT_NE(window, 0u);
  // No sound device under wine: the window says so and plays without sound.
  EXPECT_NE(kelvane_->out().find("работаю без звука"), std::string::npos) << kelvane_->out();
  const Image first = shot(window, "windows-styles");
  ASSERT_GT(first.width, 1000);
  EXPECT_TRUE(near(first.at(2, 2), kTitleFill));
  // "Kelvane", eight tabs, the two chips at the right end: one run each.
  EXPECT_GE(title_labels(first), 11) << "the title bar's tabs";
  EXPECT_TRUE(tab_underlined(first, {0, first.width})) << "the current tab";

  // The Styles page: "Открыть стиль…" is its first button, under the mode row.
  const auto open = control_at(first, kControlFill, 12, 44 + 36 + 30);
  ASSERT_TRUE(open) << "no «Открыть стиль…»";
  const fs::path style = dir_ / "LingusFunk.S066.sty";
  fs::copy_file(fixture("styles/LingusFunk.S066.sty"), style);
  x_->click(window, open->cx(), open->cy());
  ASSERT_TRUE(answer_dialog(window, "Открыть стиль", style, "LingusFunk.S066.sty открыт"));

  // Space starts it: the performance row's button shows "■ Stop" in green.
  const Rgb playing{40, 130, 70};
  x_->key("space");
  const Image started = shot_when(window, "windows-style-playing", [&](const Image& image) {
    return xs_of(image, playing, 0, 44 + 36, image.width, image.height - 74 - 34, 2).size() > 200;
  });
  EXPECT_GT(xs_of(started, playing, 0, 44 + 36, started.width, started.height - 74 - 34, 2).size(), 200u);
  x_->key("space");

  // The Song tab: a fixture song opened through the dialog, saved as another file that reads back the same.
  const fs::path song = fixture("midi/WalkingBassMidiDB.mid");
  const fs::path copy = dir_ / "bass.mid";
  fs::copy_file(song, copy);
  ASSERT_TRUE(choose_tab(window, first, 7, "windows-song-tab"));
  // The empty song's tracks table in the system's fonts: each row's name drawn whole (" 1  Дорожка 1"), not
  // "…" nor nothing; the tab scrolled down to it.
  std::optional<int> reach;
  for (int step = 0; step < 20 && !reach; ++step) {
    x_->wheel(window, kScrollBarX, 400, step == 0 ? -60 : 2);
    x_->move(window, 900, 20);
    std::this_thread::sleep_for(500ms);
    reach = first_name_reach(shot(window, fmt::format("windows-song-table-{:02}", step)));
  }
  ASSERT_TRUE(reach) << "no row of the tracks table";
  EXPECT_GE(*reach, 60) << "the track's name is cut";
  auto row = song_file_row(window, "windows-song", 2);
  ASSERT_GE(row.size(), 2u) << "no file row";
  x_->click(window, row[1].cx(), row[1].cy());
  ASSERT_TRUE(answer_dialog(window, "Открыть песню", copy, "bass.mid открыта"));
  row = song_file_row(window, "windows-song-open", 4);
  ASSERT_GE(row.size(), 4u) << "no save buttons";
  const fs::path saved = dir_ / "saved.mid";
  x_->click(window, row.back().cx(), row.back().cy());
  ASSERT_TRUE(answer_dialog(window, "Сохранить песню как", saved, "Песня сохранена: "));
  const auto notes = [](const fs::path& file) {
    std::vector<std::pair<std::uint64_t, int>> found;
    const auto text = midicsv::run(file);
    EXPECT_TRUE(text.has_value()) << "midicsv cannot read " << file;
    if (!text) return found;
    for (const auto& e : midicsv::events(midicsv::parse(*text)))
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) found.push_back({e.tick, e.data1});
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto read = notes(saved);
  EXPECT_FALSE(read.empty()) << kelvane_->out();
  EXPECT_EQ(read, notes(song));

  // The first track's notes deleted (Ctrl+A, Delete): the close box asks before the edit is dropped, in the middle
  // of the window, and its "Сохранить" writes the song to its file.
  x_->move(window, first.width - 20, 400);
  x_->key("a", true);
  x_->key("Delete");
  std::this_thread::sleep_for(1s);

  // The close box saves the project and the program ends with 0.
  const auto project = dir_ / "kelvane.config.json";
  const auto before = fs::last_write_time(project);
  std::this_thread::sleep_for(1100ms);
  x_->close_box(window);
  std::optional<Asked> asked;
  shot_when(window, "windows-close-asked", [&](const Image& image) { return (asked = close_question_in(image)).has_value(); });
  ASSERT_TRUE(asked) << "no question before the song's edit is dropped";
  x_->click(window, asked->buttons[0].cx(), asked->buttons[0].cy());
  EXPECT_EQ(kelvane_->wait_exit(30s), 0) << kelvane_->out() << kelvane_->err();
  EXPECT_GT(fs::last_write_time(project), before) << "the project was not saved";
  EXPECT_LT(notes(saved).size(), read.size()) << "the song's edit is not in its file";
}

// The Audio and MIDI, Slots and Layers tabs of the Windows program: its own texts (ASIO's buffer hint, DLLs in the
// plug-in picker), a plug-in loaded through the system's dialog under its Russian title.
TEST_F(WindowsWindow, APlugInLoadedThroughTheSystemsDialog) {
  KELVANE_REQUIRE_WINDOWS_WINDOW();
  const auto window = start_windows("audio");
  ASSERT_NE(window, 0u);
  const Image audio = shot(window, "windows-audio");
  ASSERT_GT(audio.width, 1000);
  ASSERT_TRUE(choose_tab(window, audio, 1, "windows-slots"));

  // Slot 1's picker is the first drop-down of the grid; its list starts with the dialog's button.
  const Image slots = shot(window, "windows-slots");
  const auto picker = control_at(slots, kFrameFill, kTabsLeft, kTabsTop);
  ASSERT_TRUE(picker) << "no drop-down on the Slots tab";
  // The open list's first button lies over slot 2's row, left of that row's arrow buttons.
  std::optional<Box> browse;
  const auto browse_shown = [&](const Image& image) {
    browse = first_control(image, kControlFill, picker->x0 - 20, picker->y1 + 1, picker->x0 + 120, picker->y1 + 60);
    return browse.has_value();
  };
  for (int tries = 0; tries < 3 && !browse_shown(shot(window, "windows-picker")); ++tries) {
    x_->move(window, picker->x0 + 30, picker->cy());
    std::this_thread::sleep_for(300ms);
    x_->click(window, picker->x0 + 30, picker->cy());
    shot_when(window, "windows-picker-open", browse_shown, 5s);
  }
  ASSERT_TRUE(browse_shown(shot(window, "windows-picker-open"))) << "no button in the open picker";
  x_->click(window, browse->cx(), browse->cy());
  const fs::path gain = windows_tree() / "tests" / "plugins" / "test-gain.dll";
  ASSERT_TRUE(answer_dialog(window, "Открыть плагин", gain, "Слот 1: Test Gain"));
  EXPECT_NE(kelvane_->out().find("Слот 1: загрузка " + windows_path(gain) + "…"), std::string::npos)
      << kelvane_->out();
  // The window drawn again where the dialog stood.
  const Image loaded = shot_when(window, "windows-slots-gain", [](const Image& image) {
    return drawn_runs(image, kTitleFill, 14, 30, 9).size() >= 9;
  });
  ASSERT_TRUE(choose_tab(window, loaded, 3, "windows-layers"));

  x_->close_box(window);
  EXPECT_EQ(kelvane_->wait_exit(30s), 0) << kelvane_->out() << kelvane_->err();
}

}  // namespace
}  // namespace kelvane::testing

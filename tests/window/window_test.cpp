// `kelvane gui` as a player meets it: the real program on a display and a JACK server of its own, looked at through
// screenshots, clicked and closed from outside as a user and a window manager would.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

// The bands of the window and the start tab's underline; the side panel everywhere but on the Styles tab.
TEST_F(Window, PanelsTagsAndTheStartTab) {
  KELVANE_REQUIRE_WINDOW();
  const auto path = project(peer_->name());
  std::map<std::string, int> underline;
  for (const std::string tab : {"slots", "mixer", "styles"}) {
    SCOPED_TRACE(tab);
    const auto window = start({"gui", "--config", path.string(), "--tab", tab});
    const Image image = shot(window, "tab-" + tab);
    ASSERT_EQ(image.width, 1440);
    ASSERT_EQ(image.height, 800);
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < image.height; y += 3)
      for (int x = 0; x < image.width; x += 3) colours.insert({image.at(x, y).r, image.at(x, y).g, image.at(x, y).b});
    EXPECT_GT(colours.size(), 30u) << "a blank window";

    // The title band is 44 high with its separator on the last row; the tool bar below it.
    EXPECT_TRUE(near(image.at(2, 2), kTitleFill));
    EXPECT_TRUE(near(image.at(2, 42), kTitleFill));
    EXPECT_TRUE(near(image.at(2, 43), kOutline));
    EXPECT_TRUE(near(image.at(2, 46), kPanelFill));
    // The teal audio tag with its mint text at the right end of the title bar.
    EXPECT_GT(xs_of(image, over({34, 195, 166}, 38, kTitleFill), 1100, 8, 1440, 36).size(), 100u);
    const auto mint = xs_of(image, kMint, 1100, 8, 1440, 36, 40);
    ASSERT_FALSE(mint.empty());
    EXPECT_GT(*std::max_element(mint.begin(), mint.end()), 1440 - 120);
    // The accent underline under the start tab's label.
    const auto accent = xs_of(image, kAccent, 100, 30, 1100, 43, 10);
    ASSERT_FALSE(accent.empty()) << "no underline";
    underline[tab] = accent.front();

    // The side panel, 330 wide with its separator, except on the Styles tab.
    const bool side = tab != "styles";
    EXPECT_TRUE(near(image.at(5, 400), side ? kSideFill : kPanelFill));
    if (side) {
      EXPECT_TRUE(near(image.at(329, 400), kOutline));
      EXPECT_TRUE(near(image.at(331, 400), kPanelFill));
    }
    // The keyboard panel at the bottom, the status strip above it.
    const int left = side ? 330 : 0;
    EXPECT_TRUE(near(image.at(5, 795), kKeyboardFill));
    EXPECT_TRUE(near(image.at(5, 800 - 74), kOutline));
    EXPECT_TRUE(near(image.at(left + 5, 800 - 74 - 17), kTitleFill));
    EXPECT_TRUE(near(image.at(left + 5, 800 - 74 - 34), kOutline));

    x_->close_box(window);
    EXPECT_EQ(kelvane_->wait_exit(20s), 0) << kelvane_->out();
    kelvane_.reset();
  }
  EXPECT_LT(underline["slots"], underline["mixer"]);
}

TEST_F(Window, WithoutASessionTheRedChipShows) {
  KELVANE_REQUIRE_WINDOW();
  const auto path = project("kvtest-window-no-such-device");
  const auto window = start({"gui", "--config", path.string()});
  ASSERT_NE(kelvane_->out().find("Не удалось запустить: "), std::string::npos) << kelvane_->out();
  const Image image = shot(window, "no-session");
  EXPECT_GT(xs_of(image, over(kRed, 40, kTitleFill), 1100, 8, 1440, 36).size(), 100u) << "the chip";
  EXPECT_FALSE(xs_of(image, kRed, 1100, 8, 1440, 36, 40).empty()) << "its text";
  EXPECT_FALSE(xs_of(image, kRed, 330, 800 - 74 - 34, 900, 800 - 74, 40).empty()) << "the status strip's notice";
  x_->close_box(window);
  EXPECT_EQ(kelvane_->wait_exit(20s), 0);
}

// A click on a tab label moves the underline there, the Styles tab takes the side panel away, the log header opens
// the log, and the pointer over a tag shows its hover text.
TEST_F(Window, ClicksChooseATabOpenTheLogAndHoverShowsHints) {
  KELVANE_REQUIRE_WINDOW();
  const auto window = start({"gui", "--config", project(peer_->name()).string()});
  const Image before = shot(window, "click-before");
  // Left to right: "Kelvane", then the eight labels.
  const auto labels = drawn_runs(before, kTitleFill, 12, 30, 12);
  ASSERT_GE(labels.size(), 9u);
  const auto mixer = labels[3];
  x_->click(window, (mixer.first + mixer.second) / 2, 21);
  const Image after =
      shot_when(window, "click-mixer", [&](const Image& image) { return tab_underlined(image, mixer); });
  const auto accent = xs_of(after, kAccent, 100, 30, 1100, 43, 10);
  ASSERT_FALSE(accent.empty());
  EXPECT_GE(accent.front(), mixer.first - 1);
  EXPECT_LE(accent.back(), mixer.second + 1);

  const auto styles = labels[7];
  x_->click(window, (styles.first + styles.second) / 2, 21);
  const Image on_styles =
      shot_when(window, "click-styles", [](const Image& image) { return near(image.at(100, 400), kPanelFill); });
  EXPECT_TRUE(near(on_styles.at(100, 400), kPanelFill)) << "the side panel is gone";

  // The log header opens the log panel above the status strip, 110 high.
  const int status_top = 800 - 74 - 34;
  EXPECT_TRUE(near(on_styles.at(5, status_top - 40), kPanelFill));
  x_->click(window, 40, status_top - 16);
  const Image log_open = shot_when(window, "log-open", [&](const Image& image) {
    return near(image.at(5, status_top - 110), kOutline) && near(image.at(5, status_top - 113), kPanelFill);
  });
  EXPECT_TRUE(near(log_open.at(5, status_top - 40), kSideFill));
  EXPECT_TRUE(near(log_open.at(5, status_top - 110), kOutline)) << "its separator on top";
  EXPECT_TRUE(near(log_open.at(5, status_top - 113), kPanelFill));

  // Over the audio tag its hover text appears.
  const auto tag = xs_of(log_open, kMint, 1100, 8, 1440, 36, 40);
  ASSERT_FALSE(tag.empty());
  x_->move(window, tag.front() + 10, 22);
  const auto changed_from_log_open = [&](const Image& image) {
    int changed = 0;
    for (int y = 30; y < 120; ++y)
      for (int x = 900; x < 1440; ++x) changed += !(image.at(x, y) == log_open.at(x, y));
    return changed;
  };
  const Image hover =
      shot_when(window, "hover-audio", [&](const Image& image) { return changed_from_log_open(image) > 200; });
  EXPECT_GT(changed_from_log_open(hover), 200) << "no hover text";
  x_->close_box(window);
  EXPECT_EQ(kelvane_->wait_exit(20s), 0);
}

// The frame loop's own report in the log: frames, their rate and CPU time.
std::string frames_line(const fs::path& logs) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(logs, error)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.find("window frames") != std::string::npos) return line;
    }
  }
  return {};
}

// The close box, SIGTERM and Ctrl+C all close the session with saving, and the program ends within seconds.
TEST_F(Window, ClosingSavesTheProjectAndEnds) {
  KELVANE_REQUIRE_WINDOW();
  const auto path = project(peer_->name());
  const auto state = dir_ / "state" / "slot01-instrument.json";
  struct Way {
    const char* name;
    int signal;  // 0: the close box
  };
  for (const Way way : {Way{"close box", 0}, Way{"SIGTERM", SIGTERM}, Way{"SIGINT", SIGINT}}) {
    SCOPED_TRACE(way.name);
    fs::remove(state);
    const auto window = start({"gui", "--config", path.string()});
    std::this_thread::sleep_for(1500ms);  // an idle window for a while
    if (way.signal == 0) {
      x_->close_box(window);
    } else {
      ASSERT_EQ(::kill(kelvane_->pid(), way.signal), 0);
    }
    const auto code = kelvane_->wait_exit(20s);
    ASSERT_TRUE(code.has_value()) << "still running";
    EXPECT_EQ(*code, 0);
    EXPECT_NE(kelvane_->out().find("Сохранено: звук 1 плагинов и проект " + path.string()), std::string::npos)
        << kelvane_->out();
    EXPECT_TRUE(fs::exists(state));
    EXPECT_TRUE(config::load(path).ok());
    kelvane_.reset();
  }
  const std::string frames = frames_line(dir_ / "logs");
  ASSERT_FALSE(frames.empty()) << "no frame report in the log";
  std::cout << frames << "\n";
  const auto at = frames.find("per_second=");
  ASSERT_NE(at, std::string::npos);
  const double rate = std::stod(frames.substr(at + 11));
  EXPECT_GT(rate, 5.0);
  EXPECT_LT(rate, 70.0) << "an idle window never spins";
}

// A close while a file dialog is open ends the dialog as a cancel, and the window with it: the dialog that keeps the
// window's frame waiting never holds the close up.
TEST_F(Window, AFileDialogLeftOpenDoesNotHoldTheCloseUp) {
  KELVANE_REQUIRE_WINDOW();
  const auto window = start({"gui", "--config", project(peer_->name()).string(), "--tab", "song"});
  const auto row = song_file_row(window, "close-file-row", 2);
  ASSERT_GE(row.size(), 2u) << "no file row";
  x_->click(window, row[1].cx(), row[1].cy());  // "Открыть .mid…"
  const auto dialog = x_->wait_for_window("Zenity", 30s);
  ASSERT_TRUE(dialog.has_value()) << "no file dialog";
  ASSERT_TRUE(wait_until_drawn(*dialog));
  x_->close_box(window);
  const auto code = kelvane_->wait_exit(10s);
  EXPECT_TRUE(x_eventually([&] { return !x_->exists(*dialog); })) << "the dialog stays open";
  ASSERT_TRUE(code.has_value()) << "the window waits for its dialog";
  EXPECT_EQ(*code, 0);
  EXPECT_NE(kelvane_->out().find("Сохранено: звук 1 плагинов и проект"), std::string::npos) << kelvane_->out();
}

// A plug-in in a bridge that never gives its sound keeps the close waiting until the bridge's own time-outs: the
// window says at once that it closes and what it saves meanwhile, and the program then ends, the project saved.
TEST_F(Window, AWaitingCloseSaysWhatItSaves) {
  KELVANE_REQUIRE_WINDOW();
  KELVANE_REQUIRE(fs::exists(build_dir() / "app" / "ostrel"), "no 32-bit ostrel: the 32-bit toolchain is missing");
  config::Config stuck;
  stuck.audio.host = "JACK";
  stuck.audio.device = peer_->name();
  stuck.audio.input = false;
  stuck.slots.resize(1);
  stuck.slots[0].instrument = (build_dir() / "tests" / "plugins" / "test-stuck-chunk-32.so").string();
  const auto window = start({"gui", "--config", write(stuck).string()});
  ASSERT_TRUE(kelvane_->wait_for("Слот  1: Test Synth (32-бит)", 30s)) << kelvane_->out();
  const Image before = shot(window, "close-waiting-before");
  ASSERT_FALSE(drawn_runs(before, kTitleFill, 12, 30, 12).empty()) << "no title bar";
  x_->close_box(window);
  const auto asked = std::chrono::steady_clock::now();
  // The title bar gone, two lines of text across the middle.
  const auto says = [](const Image& image) {
    return drawn_runs(image, kTitleFill, 12, 30, 12).empty() &&
           !xs_of(image, Rgb{217, 220, 230}, 0, image.height / 2 - 40, image.width, image.height / 2, 60).empty() &&
           !xs_of(image, Rgb{139, 145, 166}, 0, image.height / 2, image.width, image.height / 2 + 40, 40).empty();
  };
  const Image closing = shot_when(window, "close-waiting", says, 5s);
  EXPECT_TRUE(says(closing)) << "the window does not say why it waits";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2500ms) << "said too late";
  const auto code = kelvane_->wait_exit(60s);
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_NE(kelvane_->out().find("Звук не сохранён — слот 1: "), std::string::npos) << kelvane_->out();
  EXPECT_NE(kelvane_->out().find("Сохранено: звук 0 плагинов и проект"), std::string::npos) << kelvane_->out();
}

// With no arguments the program opens the default project beside itself; without a display it says why.
TEST_F(Window, NoArgumentsOpensTheDefaultProjectBesideTheProgram) {
  KELVANE_REQUIRE_WINDOW();
  const auto program = dir_ / "kelvane";
  fs::copy_file(build_dir() / "app" / "kelvane", program);
  const auto window = start({}, program);
  shot(window, "no-arguments");
  EXPECT_TRUE(fs::exists(dir_ / "kelvane.config.json"));
  EXPECT_TRUE(fs::is_directory(dir_ / "logs"));
  x_->close_box(window);
  EXPECT_EQ(kelvane_->wait_exit(20s), 0) << kelvane_->out();
  kelvane_.reset();

  const std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  RunningKelvane headless({}, program);
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(headless.wait_exit(20s), 1);
  EXPECT_TRUE(headless.err().starts_with("ошибка: окно не открылось: ")) << headless.err();
  EXPECT_EQ(headless.err().find('\n'), headless.err().size() - 1) << "one line";
}

// A project named without a folder lives in the current folder, and so do its logs.
TEST_F(Window, ABareProjectNameUsesTheCurrentFolder) {
  KELVANE_REQUIRE_WINDOW();
  const auto path = project(peer_->name());
  fs::rename(path, dir_ / "bare.json");
  const auto here = fs::current_path();
  fs::current_path(dir_);
  const auto window = start({"gui", "--config", "bare.json"});
  fs::current_path(here);
  x_->close_box(window);
  EXPECT_EQ(kelvane_->wait_exit(20s), 0) << kelvane_->out();
  EXPECT_TRUE(fs::is_directory(dir_ / "logs"));
  EXPECT_TRUE(fs::exists(dir_ / "state" / "slot01-instrument.json"));
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A window started on a project that a running copy has open: only the reason, in red in a box in the middle of the
// window, and the box's button; the button or the close box ends the program with 1, the project untouched. The
// running copy plays on.
TEST_F(Window, ASecondCopyOnAnOpenProjectSaysSoAndEnds) {
  KELVANE_REQUIRE_WINDOW();
  const auto path = project(peer_->name());
  RunningKelvane first({"run", "--config", path.string()});
  ASSERT_TRUE(first.wait_for("Загружено плагинов: 1")) << first.out();
  const std::string before = bytes_of(path);
  const std::string reason =
      "Проект " + path.string() + " уже открыт другой копией Kelvane (процесс " + std::to_string(first.pid()) + ")";
  for (const bool button : {true, false}) {
    SCOPED_TRACE(button ? "button" : "close box");
    kelvane_.emplace(std::vector<std::string>{"gui", "--config", path.string()});
    const auto window = x_->wait_for_window(window_class());
    ASSERT_TRUE(window.has_value()) << kelvane_->err();
    // The red lines of the reason in the middle of the window, the button under them.
    std::vector<int> red_rows;
    std::vector<Box> buttons;
    const Image image = shot_when(*window, button ? "second-copy" : "second-copy-close-box", [&](const Image& shot) {
      red_rows.clear();
      int left = shot.width, right = 0;
      for (int y = shot.height / 4; y < shot.height * 3 / 4; ++y) {
        const auto red = xs_of(shot, kRed, shot.width / 4, y, shot.width * 3 / 4, y + 1, 40);
        if (red.empty()) continue;
        red_rows.push_back(y);
        left = std::min(left, red.front());
        right = std::max(right, red.back());
      }
      buttons = red_rows.empty() ? std::vector<Box>{} : buttons_below(shot, red_rows.back(), left - 4, right + 4);
      return red_rows.size() >= 8 && buttons.size() == 1;
    });
    ASSERT_GE(red_rows.size(), 8u) << "no reason in the window";
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_GT(buttons[0].y0, red_rows.back()) << "the button under the text";
    EXPECT_NEAR(buttons[0].cy(), image.height / 2, image.height / 4);
    // Around the box one fill, where the panels would stand: the title bar, the side panel, the keyboard.
    for (const auto& [x, y] : {std::pair{5, 400}, std::pair{5, image.height - 5}, std::pair{image.width - 5, 60}})
      EXPECT_TRUE(image.at(x, y) == image.at(2, 2)) << "the window drew more than the reason, at " << x << "," << y;

    if (button) {
      x_->click(*window, buttons[0].cx(), buttons[0].cy());
    } else {
      x_->close_box(*window);
    }
    const auto code = kelvane_->wait_exit(20s);
    ASSERT_TRUE(code.has_value()) << "still running";
    EXPECT_EQ(*code, 1);
    EXPECT_NE(kelvane_->err().find("ошибка: " + reason + "\n"), std::string::npos) << kelvane_->err();
    EXPECT_EQ(kelvane_->out().find("Не удалось запустить"), std::string::npos) << kelvane_->out();
    EXPECT_EQ(bytes_of(path), before);
    EXPECT_FALSE(fs::exists(dir_ / "styles.json"));
    kelvane_.reset();
  }
  first.type("q\n");
  const auto code = first.wait_exit(10s);
  ASSERT_TRUE(code.has_value()) << first.out();
  EXPECT_EQ(*code, 0);
  EXPECT_NE(first.out().find("Сохранено: звук 1 плагинов и проект " + path.string()), std::string::npos)
      << first.out();
}

}  // namespace
}  // namespace kelvane::testing

#pragma once
// The real `kelvane gui` on a display and a JACK server of the test's own (tests/window/seat.h), as the window tests
// meet it: colours looked for in screenshots, the program started and waited for, screenshots kept in
// <build>/tests/window/shots to look at.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "project/config.h"
#include "tests/audio/jack_peer.h"
#include "tests/run/running_kelvane.h"
#include "tests/support/shared_files.h"
#include "tests/support/x_display.h"
#include "tests/window/seat.h"

// Skips a window test (fails it under CI) without its display or its JACK server, or without the fixture files of a
// folder.
#define KELVANE_REQUIRE_WINDOW()                                      \
  do {                                                                \
    KELVANE_REQUIRE(x_, "needs Xvfb with XTest");                     \
    KELVANE_REQUIRE(peer_, "needs jackd (a JACK server of its own)"); \
  } while (0)
#define KELVANE_REQUIRE_WINDOW_WITH(folder) \
  do {                                      \
    KELVANE_REQUIRE_WINDOW();               \
    KELVANE_REQUIRE_FIXTURES(folder);       \
  } while (0)
// A Song window test: its fixture songs.
#define KELVANE_REQUIRE_SONG_WINDOW() KELVANE_REQUIRE_WINDOW_WITH("midi")

namespace kelvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Rgb {
  int r, g, b;
};

inline constexpr Rgb kTitleFill{27, 31, 44};
inline constexpr Rgb kPanelFill{21, 24, 35};
inline constexpr Rgb kSideFill{19, 22, 32};
inline constexpr Rgb kKeyboardFill{16, 18, 26};
inline constexpr Rgb kFrameFill = kKeyboardFill;  // of drop-downs, fields and knobs
inline constexpr Rgb kOutline{42, 47, 64};
inline constexpr Rgb kAccent{124, 92, 255};
inline constexpr Rgb kMint{63, 224, 192};
inline constexpr Rgb kRed{229, 72, 77};

inline bool near(Image::Pixel p, Rgb c, int tolerance = 3) {
  return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
}

// Whether a pixel is part of a text of the dark theme: light and grey (the texts' colours), not a coloured fill.
inline bool text_pixel(Image::Pixel p) {
  const int low = std::min({p.r, p.g, p.b}), high = std::max({p.r, p.g, p.b});
  return low >= 100 && high - low <= 24;
}

// A colour laid over another at an opacity out of 255.
inline Rgb over(Rgb top, int alpha, Rgb below) {
  auto mix = [&](int t, int b) { return (t * alpha + b * (255 - alpha) + 127) / 255; };
  return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b)};
}

// Pixels of a colour in a region [x0, x1) × [y0, y1).
inline std::vector<int> xs_of(const Image& image, Rgb colour, int x0, int y0, int x1, int y1, int tolerance = 3) {
  std::vector<int> xs;
  for (int y = y0; y < std::min(y1, image.height); ++y) {
    for (int x = x0; x < std::min(x1, image.width); ++x) {
      if (near(image.at(x, y), colour, tolerance)) xs.push_back(x);
    }
  }
  return xs;
}

// Whether the title bar's accent underline lies under the tab label spanning `label` (its first and last x): the
// tab and its page are drawn in one frame.
inline bool tab_underlined(const Image& image, std::pair<int, int> label) {
  const auto accent = xs_of(image, kAccent, 100, 30, 1100, 43, 10);
  return !accent.empty() && accent.front() >= label.first - 1 && accent.back() <= label.second + 1;
}

// Runs of columns in a band of rows where something other than the fill is drawn, split by gaps wider than `gap`.
inline std::vector<std::pair<int, int>> drawn_runs(const Image& image, Rgb fill, int y0, int y1, int gap) {
  std::vector<std::pair<int, int>> runs;
  int last = -1000;
  for (int x = 0; x < image.width; ++x) {
    bool drawn = false;
    for (int y = y0; y < y1 && !drawn; ++y) drawn = !near(image.at(x, y), fill, 6);
    if (!drawn) continue;
    if (x - last > gap) runs.push_back({x, x});
    runs.back().second = x;
    last = x;
  }
  return runs;
}

// The tab area below the title and tool bars, right of the side panel, inside its margin of 12.
inline constexpr int kTabsLeft = 330 + 12;
inline constexpr int kTabsTop = 44 + 36 + 12;
// Over the tab's own scroll bar, where the wheel scrolls the tab and no view in it takes the wheel.
inline constexpr int kScrollBarX = 1420;
inline constexpr Rgb kControlFill{34, 40, 58};

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0 + 1; }
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
};

inline constexpr Rgb kCloseAmber{240, 190, 90};
// The text's letters are smoothed: their fullest pixels come near the colour.
inline constexpr int kAmberTolerance = 12;

inline constexpr Rgb kHoverFill{43, 49, 71};

// The window's close question: its amber text's pixels, and its buttons left to right ("Сохранить", "Не сохранять",
// "Отмена"), the one under the pointer drawn hovered.
struct Asked {
  std::vector<std::pair<int, int>> amber;
  std::vector<Box> buttons;
};

// The first row of buttons from row y0 down whose tops lie within the columns [x0, x1]. A hovered button's fill is
// near its border's colour: its top may be found a row higher than its neighbours'.
inline std::vector<Box> buttons_below(const Image& image, int y0, int x0, int x1) {
  std::vector<Box> found;
  const auto known = [&](int x) {
    return std::any_of(found.begin(), found.end(), [&](const Box& b) { return x >= b.x0 - 2 && x <= b.x1 + 2; });
  };
  std::optional<int> first;
  for (int y = std::max(y0, 1); y < std::min(y0 + 150, image.height - 20) && (!first || y <= *first + 2); ++y) {
    for (int x = x0; x <= x1 && x < image.width - 3; ++x) {
      if (known(x)) continue;
      for (const Rgb fill : {kControlFill, kHoverFill}) {
        const auto fills = [&](int px, int py) { return near(image.at(px, py), fill, 1); };
        if (!fills(x, y) || !fills(x + 1, y) || !fills(x + 2, y) || fills(x, y - 1)) continue;
        Box b{x, y, x, y};
        while (b.x0 > 0 && fills(b.x0 - 1, y + 3)) --b.x0;
        while (b.x1 + 1 < image.width && fills(b.x1 + 1, y + 3)) ++b.x1;
        while (b.y1 + 1 < image.height && fills(x + 3, b.y1 + 1)) ++b.y1;
        if (b.x1 - b.x0 < 20 || b.y1 - b.y0 < 20) continue;
        found.push_back(b);
        if (!first) first = y;
        x = b.x1;
        break;
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
  return found;
}

// The question in the middle of the window: its amber text, and the row of buttons below it within the text's width.
inline std::optional<Asked> close_question_in(const Image& image) {
  const int x0 = image.width / 4, x1 = image.width * 3 / 4;
  std::optional<int> row;
  for (int y = image.height / 4; y < image.height * 3 / 4 && !row; ++y)
    if (!xs_of(image, kCloseAmber, x0, y, x1, y + 1, kAmberTolerance).empty()) row = y;
  if (!row) return std::nullopt;
  Asked question;
  int left = x1, right = x0;
  for (int y = *row; y < *row + 40; ++y)
    for (int x = x0; x < x1; ++x)
      if (near(image.at(x, y), kCloseAmber, kAmberTolerance)) {
        question.amber.emplace_back(x, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  question.buttons = buttons_below(image, *row, left - 4, right + 4);
  if (question.buttons.size() != 3) return std::nullopt;
  return question;
}

// Where a field's letters are: its bright pixels, whatever its fill (hovered, active).
inline std::vector<bool> letters_in(const Image& image, const Box& field) {
  std::vector<bool> bright;
  for (int y = field.y0; y <= field.y1; ++y)
    for (int x = field.x0; x <= field.x1; ++x) {
      const auto p = image.at(x, y);
      bright.push_back(p.r + p.g + p.b > 450);
    }
  return bright;
}

// The fill of the control whose top edge is the first met scanning rows from y0 down and each row from x0
// to the right; at least 20 × 20 pixels. A lone pixel of the fill's colour (a rounded corner's smoothing over the
// border) is no top edge.
inline std::optional<Box> control_at(const Image& image, Rgb fill, int x0, int y0) {
  for (int y = y0; y < image.height - 20; ++y) {
    for (int x = x0; x < image.width - 20; ++x) {
      if (!near(image.at(x, y), fill, 1)) continue;
      if (!near(image.at(x + 1, y), fill, 1) || !near(image.at(x + 2, y), fill, 1)) continue;
      // Measured a few rows down, below the rounded corners.
      Box b{x, y, x, y};
      while (b.x0 > 0 && near(image.at(b.x0 - 1, y + 3), fill, 1)) --b.x0;
      while (b.x1 + 1 < image.width && near(image.at(b.x1 + 1, y + 3), fill, 1)) ++b.x1;
      while (b.y1 + 1 < image.height && near(image.at(x + 3, b.y1 + 1), fill, 1)) ++b.y1;
      if (b.x1 - b.x0 >= 20 && b.y1 - b.y0 >= 20) return b;
      x = b.x1;
    }
  }
  return std::nullopt;
}

// The topmost control of that fill in a region, wider than 30 and taller than 10 (a small button's): its row's first
// run of the colour, left to right.
inline std::optional<Box> first_control(const Image& image, Rgb fill, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < std::min(y1, image.height); ++y) {
    for (int x = x0; x < std::min(x1, image.width); ++x) {
      if (!near(image.at(x, y), fill, 1)) continue;
      Box r{x, y, x, y};
      while (r.x1 + 1 < image.width && near(image.at(r.x1 + 1, y + 4), fill, 1)) ++r.x1;
      while (r.y1 + 1 < image.height && near(image.at(x + 4, r.y1 + 1), fill, 1)) ++r.y1;
      if (r.x1 - r.x0 > 30 && r.y1 - r.y0 > 10) return r;
    }
  }
  return std::nullopt;
}

// The controls of the tab in rows, top to bottom, each row left to right.
inline std::vector<std::vector<Box>> control_rows(const Image& image) {
  std::vector<std::vector<Box>> rows;
  for (auto b = control_at(image, kControlFill, kTabsLeft, kTabsTop); b;
       b = control_at(image, kControlFill, kTabsLeft, rows.back()[0].y1 + 2)) {
    rows.push_back({*b});
    for (auto next = control_at(image, kControlFill, b->x1 + 2, b->y0); next && next->y0 == b->y0;
         next = control_at(image, kControlFill, next->x1 + 2, next->y0))
      rows.back().push_back(*next);
  }
  return rows;
}

// The collapsing section headers seen, top to bottom: bands of the accent across the tab, at least 12 rows high.
inline std::vector<Box> section_headers(const Image& image) {
  std::vector<Box> bands;
  for (int y = kTabsTop; y < image.height; ++y) {
    if (!near(image.at(kTabsLeft + 300, y), kAccent, 2) || !near(image.at(kTabsLeft + 700, y), kAccent, 2)) continue;
    if (bands.empty() || y > bands.back().y1 + 1) bands.push_back({kTabsLeft, y, kTabsLeft + 700, y});
    bands.back().y1 = y;
  }
  std::erase_if(bands, [](const Box& b) { return b.y1 - b.y0 < 12; });
  return bands;
}

// The knob discs on a line, from x0 on: runs of the frame fill 20 to 30 wide.
inline std::vector<Box> discs_on(const Image& image, int y, int x0) {
  std::vector<Box> found;
  for (int x = x0; x < image.width; ++x) {
    if (!near(image.at(x, y), kKeyboardFill, 1)) continue;
    Box b{x, y, x, y};
    while (b.x1 + 1 < image.width && near(image.at(b.x1 + 1, y), kKeyboardFill, 1)) ++b.x1;
    if (b.x1 - b.x0 >= 20 && b.x1 - b.x0 <= 30) found.push_back(b);
    x = b.x1;
  }
  return found;
}

// Root mean square of what the peer's first input recorded over a while, from now on.
inline float level_over(JackPeer& peer, std::chrono::milliseconds span) {
  peer.restart_recording();
  std::this_thread::sleep_for(span);
  return rms(peer.recorded(0));
}

// The level over a fifth of a second at a time until it meets the condition, for at most about `limit`; the last one.
template <typename Condition>
float level_until(JackPeer& peer, Condition condition, std::chrono::milliseconds limit = 15s) {
  float level = level_over(peer, 200ms);
  for (auto waited = 200ms; !condition(level) && waited < limit; waited += 200ms) level = level_over(peer, 200ms);
  return level;
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_temp_dir("window");
    const auto [width, height] = screen();
    seat_.take(width, height);
    if (seat_.display()) x_ = XDisplay::open();
    if (!seat_.server()) return;
    static int tests = 0;
    const std::string tag = "kvwin" + std::to_string(::getpid()) + "-" + std::to_string(++tests);
    // A few tries: a server started where a killed one was may still be settling.
    for (int tries = 0; tries < 20 && !peer_; ++tries) {
      if (tries > 0) std::this_thread::sleep_for(250ms);
      peer_ = JackPeer::open(tag, 2, 0, 60.0);
    }
  }
  void TearDown() override {
    kelvane_.reset();
    fs::remove_all(dir_);
  }

  // The size of the test's screen.
  virtual std::pair<int, int> screen() const { return {1920, 1080}; }
  // The class (WM_CLASS) of the program's windows.
  virtual std::string window_class() const { return "Kelvane"; }

  fs::path write(const config::Config& project) {
    const auto path = dir_ / "kelvane.config.json";
    EXPECT_TRUE(config::save(path, project).ok());
    return path;
  }

  fs::path project(const std::string& device) {
    config::Config project;
    project.audio.host = "JACK";
    project.audio.device = device;
    project.audio.input = false;
    project.midi.inputs = {"kvtest-window-no-such-port"};
    project.slots.resize(1);
    project.slots[0].instrument = (build_dir() / "tests" / "plugins" / "test-synth.so").string();
    project.slots[0].midi_channels = {1};
    return write(project);
  }

  // Starts the program and waits for its window and for its session to open (or fail).
  XDisplay::WindowId start(const std::vector<std::string>& args, const fs::path& program = {}) {
    kelvane_.emplace(args, program);
    auto window = x_->wait_for_window(window_class());
    EXPECT_TRUE(window.has_value()) << kelvane_->out() << kelvane_->err();
    bool settled = false;
    for (int i = 0; i < 20 && !settled; ++i) {
      settled = kelvane_->wait_for("Загружено плагинов:", 1s) ||
                kelvane_->out().find("Не удалось запустить") != std::string::npos;
    }
    EXPECT_TRUE(settled) << kelvane_->out();
    // The first frame builds the font atlas; the title bar's fill shows it has been drawn.
    for (int i = 0; i < 200 && window; ++i) {
      const auto image = x_->screenshot(*window);
      if (image && image->width > 2 && near(image->at(2, 2), kTitleFill)) break;
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(300ms);
    return window.value_or(0);
  }

  // A copy of a fixture style (LingusFunk unless named) in the test's folder that "styles.json" names as the last
  // file, with the further members given as JSON text; the copy's path.
  fs::path reopened_style(const std::string& more = "", const std::string& file = "LingusFunk.S066.sty") {
    const auto style = dir_ / file;
    fs::copy_file(fixture("styles/" + file), style);
    std::ofstream(dir_ / "styles.json") << "{\"last_file\": \"" << style.string() << "\"" << (more.empty() ? "" : ", ")
                                        << more << "}";
    return style;
  }

  // A copy of the fixture song WalkingBassMidiDB.mid in the test's folder that "styles.json" names as the song's last
  // file, with the further members given as JSON text; the copy's path.
  fs::path reopened_song(const std::string& more = "") {
    const auto song = dir_ / "bass.mid";
    fs::copy_file(fixture("midi/WalkingBassMidiDB.mid"), song);
    std::ofstream(dir_ / "styles.json") << "{\"song\": {\"last_file\": \"" << song.string() << "\"}"
                                        << (more.empty() ? "" : ", ") << more << "}";
    return song;
  }

  // The program on the Song tab, slot 1 playing on the test's JACK server, with that copy of the fixture song open
  // (`more` as for reopened_song); the window, none when the song did not open.
  std::optional<XDisplay::WindowId> song_tab(const std::string& more = "") {
    const auto song = reopened_song(more);
    const auto window = start({"gui", "--config", project(peer_->name()).string(), "--tab", "song"});
    if (!kelvane_->wait_for("Песня " + song.string() + " открыта", 10s)) {
      ADD_FAILURE() << "the song did not open: " << kelvane_->out();
      return std::nullopt;
    }
    return window;
  }

  // The Song transport's play button: the tab scrolled to its top, shown once the file row stands there; right of
  // "⏮", the first button of the row below the file row.
  Box play_button(XDisplay::WindowId window, const std::string& name = "song-top") {
    x_->wheel(window, 900, 500, -60);
    std::optional<Box> new_song;
    const Image top = shot_when(window, name, [&](const Image& image) {
      new_song = control_at(image, kControlFill, kTabsLeft, kTabsTop);
      return new_song && new_song->y0 < kTabsTop + 10;
    });
    EXPECT_TRUE(new_song) << "no file row";
    if (!new_song) return {};
    const auto to_start = control_at(top, kControlFill, kTabsLeft, new_song->y1 + 8);
    EXPECT_TRUE(to_start) << "no transport";
    if (!to_start) return {};
    return control_at(top, kControlFill, to_start->x1 + 2, to_start->y0).value_or(Box{});
  }

  // The Song tab's file row, its enabled buttons left to right with the tab scrolled to its top, once at least
  // `enabled` show: "Новая песня", "Открыть .mid…", the format list's arrow, then the save buttons.
  std::vector<Box> song_file_row(XDisplay::WindowId window, const std::string& name, std::size_t enabled = 4) {
    x_->wheel(window, kScrollBarX, 400, -60);
    std::vector<Box> row;
    shot_when(window, name, [&](const Image& top) {
      row.clear();
      for (auto b = control_at(top, kControlFill, kTabsLeft, kTabsTop); b && (row.empty() || b->y0 == row[0].y0);
           b = control_at(top, kControlFill, b->x1 + 2, b->y0))
        row.push_back(*b);
      return row.size() >= enabled && row[0].y0 < kTabsTop + 10;
    });
    return row;
  }

  // The song saved with "Сохранить как…" (the file row's last button), the path typed into the dialog's name field;
  // whether the window says the song was saved there.
  bool save_song_as(XDisplay::WindowId window, const fs::path& path) {
    const auto row = song_file_row(window, "song-save-" + path.stem().string());
    EXPECT_GE(row.size(), 4u) << "no save buttons";
    if (row.size() < 4) return false;
    x_->click(window, row.back().cx(), row.back().cy());
    const auto dialog = x_->wait_for_window("Zenity", 20s);
    EXPECT_TRUE(dialog.has_value()) << "no file dialog";
    if (!dialog) return false;
    // The name field takes keys once it shows its name chosen (GTK's blue selection); the name typed again while
    // the dialog stays open.
    bool saved = false;
    for (int tries = 0; tries < 3 && !saved && x_->exists(*dialog); ++tries) {
      x_->focus(*dialog);
      shot_when(*dialog, "song-save-dialog", [&](const Image& image) {
        return !xs_of(image, Rgb{53, 132, 228}, 0, 0, image.width, 45, 30).empty();
      }, 20s);
      x_->key("a", true);
      x_->type(path.string());
      x_->key("Return");
      saved = kelvane_->wait_for("Песня сохранена: " + path.string(), 10s);
    }
    EXPECT_TRUE(saved) << kelvane_->out();
    x_->focus(window);
    return saved;
  }

  // Ctrl+Z until the program says it undid the song's step of that label: a key pressed in the frame of the edit may
  // be handled before it.
  bool undo_song_step(const std::string& label) {
    for (int tries = 0; tries < 10; ++tries) {
      x_->key("z", true);
      if (kelvane_->wait_for("Песня: отменено «" + label + "»", 2s)) return true;
    }
    ADD_FAILURE() << "no undo of «" << label << "»: " << kelvane_->out();
    return false;
  }

  Image shot(XDisplay::WindowId window, const std::string& name) {
    auto image = x_->screenshot(window);
    EXPECT_TRUE(image.has_value());
    if (!image) return {};
    image->save_png(shots_folder() / (name + ".png"));
    return *image;
  }

  // Screenshots the window until `ready` holds of the picture or `within` has passed (a busy machine draws a click's
  // result frames later); the last picture, kept under `name`.
  Image shot_when(XDisplay::WindowId window, const std::string& name, const std::function<bool(const Image&)>& ready,
                  std::chrono::milliseconds within = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto image = x_->screenshot(window);
      if (image && (ready(*image) || std::chrono::steady_clock::now() >= until)) {
        if (!ready(*image)) std::cout << "The picture " << name << " was not ready in time\n";
        image->save_png(shots_folder() / (name + ".png"));
        return *image;
      }
      if (!image && std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << "no screenshot of the window";
        return {};
      }
    }
  }

  // Screenshots the window until its tab stands still between two pictures (the bars around it change on their own).
  Image shot_when_tab_still(XDisplay::WindowId window, const std::string& name) {
    std::vector<Image::Pixel> last;
    return shot_when(window, name, [&](const Image& image) {
      std::vector<Image::Pixel> tab;
      for (int y = kTabsTop; y < image.height - 140; ++y)
        for (int x = kTabsLeft; x < image.width - 20; ++x) tab.push_back(image.at(x, y));
      const bool still = tab == last;
      last = std::move(tab);
      return still;
    });
  }

  // Waits until a window (a file dialog) shows more than a plain fill, then a moment more: typed keys reach a dialog
  // once it has drawn its fields. Whether it did.
  bool wait_until_drawn(XDisplay::WindowId window, std::chrono::milliseconds within = std::chrono::seconds(20)) {
    const auto drawn = [&] {
      const auto image = x_->screenshot(window);
      return image && image->width >= 50 && image->height >= 50 && image->colours(16) > 8;
    };
    const auto until = std::chrono::steady_clock::now() + within;
    while (!drawn()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
  }

  static fs::path shots_folder() {
    const auto folder = build_dir() / "tests" / "window" / "shots";
    fs::create_directories(folder);
    return folder;
  }

  fs::path dir_;
  Seat seat_;  // left last
  std::unique_ptr<XDisplay> x_;
  std::unique_ptr<JackPeer> peer_;
  std::optional<RunningKelvane> kelvane_;
};

}  // namespace kelvane::testing

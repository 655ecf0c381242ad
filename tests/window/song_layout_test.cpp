// The Song tab at the window's size on a wide screen (1440 × 800) and on a laptop's (1366 × 768): every section
// opened, the event list showing notes and the bar buffer filled, the tab scrolled from its top to its end, a
// screenshot of each view kept to be looked at, and no text cut at the tab's right edge.

#include <fmt/format.h>

#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

// The length of the run of a colour through a pixel on its row; 0 when the pixel is not of it.
int run_through(const Image& image, Rgb colour, int x, int y) {
  if (y < 0 || y >= image.height || !near(image.at(x, y), colour, 1)) return 0;
  int left = x, right = x;
  while (left > 0 && near(image.at(left - 1, y), colour, 1)) --left;
  while (right + 1 < image.width && near(image.at(right + 1, y), colour, 1)) ++right;
  return right - left + 1;
}

// Whether a radio button stands at the tab's left edge with its middle on a line: one not chosen is a run of the
// frame fill 16 to 26 wide there, a third narrower eight rows above and below, with nothing white in it (a check box
// is as wide there, or shows its white mark); the chosen one shows a white dot 10 pixels wide or more across seven
// rows (a check mark's strokes are thinner).
bool radio_at_line_start(const Image& image, int y) {
  const Rgb white{255, 255, 255};
  for (int x = kTabsLeft - 2; x <= kTabsLeft + 3; ++x) {
    const int width = run_through(image, kFrameFill, x, y);
    if (width < 16 || width > 26) continue;
    const int middle = x + width / 2;
    const int above = run_through(image, kFrameFill, middle, y - 8), below = run_through(image, kFrameFill, middle, y + 8);
    return above > 0 && below > 0 && above < width * 2 / 3 && below < width * 2 / 3 &&
           xs_of(image, white, x, y - 12, x + width, y + 12).empty();
  }
  for (int x = kTabsLeft + 2; x <= kTabsLeft + 10; ++x)
    if (run_through(image, white, x, y) >= 10 && run_through(image, white, x, y - 3) >= 10 &&
        run_through(image, white, x, y + 3) >= 10)
      return true;
  return false;
}

// The room of a name in the tracks table's first row seen: from its "S" button to its voice picker (the first
// control 100 pixels wide or more in a row where the small buttons "M" and "S", and "R" when not armed, stand left of
// it at the tab's left edge).
std::optional<int> name_room_in(const Image& image) {
  for (const auto& row : control_rows(image)) {
    const auto picker = std::find_if(row.begin(), row.end(), [](const Box& b) { return b.width() >= 100; });
    if (picker == row.end()) continue;
    // The buttons left of it: runs of columns holding their fill somewhere in the picker's rows (its own rounded
    // edge left out), whatever text they show.
    const auto filled = [&](int x) {
      for (int y = picker->y0; y <= picker->y1; ++y)
        if (near(image.at(x, y), kControlFill, 1)) return true;
      return false;
    };
    int edge = picker->x0 - 1;
    while (edge > kTabsLeft && filled(edge)) --edge;
    std::vector<std::pair<int, int>> buttons;
    for (int x = kTabsLeft; x <= edge; ++x) {
      if (!filled(x)) continue;
      if (buttons.empty() || x > buttons.back().second + 1) buttons.push_back({x, x});
      buttons.back().second = x;
    }
    const bool small = std::all_of(buttons.begin(), buttons.end(), [](const auto& b) { return b.second - b.first < 40; });
    if (buttons.size() >= 2 && small && buttons.front().first < kTabsLeft + 60)
      return picker->x0 - buttons.back().second - 1;
  }
  return std::nullopt;
}

class SongTabWindow : public Window {
 protected:
  // The tab's own part of a picture: the title, tool, status and keyboard bars change on their own.
  static std::vector<Image::Pixel> tab_of(const Image& image) {
    std::vector<Image::Pixel> pixels;
    for (int y = kTabsTop; y < image.height - 140; ++y)
      for (int x = kTabsLeft; x < image.width - 20; ++x) pixels.push_back(image.at(x, y));
    return pixels;
  }

  // The tab scrolled to its top or end, the pointer off it, once it stands still.
  Image settled(XDisplay::WindowId window, int width, int notches, const std::string& name) {
    x_->wheel(window, width - 20, 400, notches);
    x_->move(window, width / 2, 20);
    std::vector<Image::Pixel> last;
    return shot_when(window, name, [&](const Image& image) {
      auto now = tab_of(image);
      const bool still = now == last;
      last = std::move(now);
      return still;
    });
  }

  // Opens every closed section: a header followed at once by the next one shows no body. The tab scrolled down a
  // few notches at a time from its top until no closed header is left.
  void open_sections(XDisplay::WindowId window, int width) {
    for (int opened = 0; opened < 6; ++opened) {
      settled(window, width, -100, "song-layout-opening");
      std::optional<Box> closed;
      std::vector<Image::Pixel> last;
      for (int step = 0; step < 40 && !closed; ++step) {
        const Image image = shot(window, "song-layout-opening");
        const auto bands = section_headers(image);
        for (std::size_t i = 0; i + 1 < bands.size() && !closed; ++i)
          if (bands[i + 1].y0 - bands[i].y1 < 12) closed = bands[i];
        if (closed || tab_of(image) == last) break;  // the end
        last = tab_of(image);
        x_->wheel(window, width - 20, 400, 3);
        std::this_thread::sleep_for(300ms);
      }
      if (!closed) return;
      x_->click(window, closed->x0 + 200, closed->cy());
      std::this_thread::sleep_for(300ms);
      x_->move(window, width / 2, 20);
      std::this_thread::sleep_for(400ms);
    }
    ADD_FAILURE() << "sections still closed";
  }

  // At the tab's end: the event list shows the track's notes ("ноты", the first check box below its header) and
  // the bar operations' "Копировать" (the last of the row of four at the left edge) fills the bar buffer.
  void fill_the_last_sections(XDisplay::WindowId window, int width) {
    Image image = settled(window, width, 100, "song-layout-end");
    const auto bands = section_headers(image);
    ASSERT_GE(bands.size(), 2u);
    const Box& events = bands[bands.size() - 2];
    std::optional<Box> notes;
    for (int y = events.y1 + 2; y < events.y1 + 40 && !notes; ++y)
      for (int x = kTabsLeft; x < kTabsLeft + 400 && !notes; ++x) {
        if (!near(image.at(x, y), kFrameFill, 1)) continue;
        int end = x;
        while (near(image.at(end + 1, y), kFrameFill, 1)) ++end;
        if (end - x >= 16 && end - x <= 26) notes = Box{x, y, end, y + (end - x)};
        x = end;
      }
    ASSERT_TRUE(notes) << "no check box \"ноты\"";
    // Ticked: its check mark shows, white; clicked again while it does not (a click may come before the frame).
    const auto ticked = [&](const Image& now) { return !xs_of(now, Rgb{255, 255, 255}, notes->x0, notes->y0, notes->x1, notes->y1, 40).empty(); };
    for (int tries = 0; tries < 3 && !ticked(image); ++tries) {
      x_->click(window, notes->cx(), notes->cy());
      std::this_thread::sleep_for(300ms);
      x_->move(window, width / 2, 20);
      image = shot_when(window, "song-layout-notes", ticked, 5s);
    }
    ASSERT_TRUE(ticked(image)) << "\"ноты\" not ticked";
    image = settled(window, width, 100, "song-layout-end");
    std::optional<Box> copy;
    for (const auto& row : control_rows(image))
      if (row.size() == 4 && row[0].x0 <= kTabsLeft + 2) copy = row[3];
    ASSERT_TRUE(copy) << "no row of bar operations";
    x_->click(window, copy->cx(), copy->cy());
    EXPECT_TRUE(kelvane_->wait_for("Скопировано: такт 1", 10s)) << kelvane_->out();
  }

  // The tab from its top to its end, three notches a step: each view kept as "song-layout-{name}-{step}"; the texts
  // that reach the tab's right edge (the last three columns inside its margin), as (step, row).
  std::vector<std::pair<int, int>> views(XDisplay::WindowId window, int width, const std::string& name) {
    settled(window, width, -100, "song-layout-top");
    std::vector<std::pair<int, int>> cut;
    std::vector<Image::Pixel> last;
    for (int step = 0; step < 60; ++step) {
      const Image image = shot(window, fmt::format("song-layout-{}-{:02}", name, step));
      if (tab_of(image) == last) break;
      last = tab_of(image);
      const int edge = width - 27;
      for (int y = kTabsTop; y < image.height - 140; ++y)
        if (text_pixel(image.at(edge - 1, y)) || text_pixel(image.at(edge - 2, y)) || text_pixel(image.at(edge - 3, y))) {
          cut.emplace_back(step, y);
          break;
        }
      x_->wheel(window, width - 20, 400, 3);
      x_->move(window, width / 2, 20);
      std::this_thread::sleep_for(400ms);
    }
    return cut;
  }

  // The step panel and the tracks table seen from the tab's top down, two notches a step, until the table's first
  // row shows: the room of its name, and the lines that start with a radio button (a choice without its label:
  // "Velocity" and "Gate" stand on the line of their choices), as (step, row).
  void names_and_gate(int width, const std::string& name) {
    const auto opened = song_tab();
    ASSERT_TRUE(opened);
    const auto window = *opened;
    settled(window, width, -100, "song-rows-" + name + "-top");
    std::optional<int> name_room;
    std::vector<std::pair<int, int>> lonely;
    std::vector<Image::Pixel> last;
    for (int step = 0; step < 30 && !name_room; ++step) {
      const Image image = shot(window, fmt::format("song-rows-{}-{:02}", name, step));
      if (tab_of(image) == last) break;
      last = tab_of(image);
      for (int y = kTabsTop + 12; y < image.height - 152; ++y)
        if (radio_at_line_start(image, y)) {
          lonely.emplace_back(step, y);
          y += 20;
        }
      name_room = name_room_in(image);
      x_->wheel(window, width - 20, 400, 2);
      x_->move(window, width / 2, 20);
      std::this_thread::sleep_for(400ms);
    }
    ASSERT_TRUE(name_room) << "no row of the tracks table";
    // A name's first word or two beside its number ("16  Дорожка 16" is about 90 pixels in either font).
    EXPECT_GE(*name_room, 100) << "the names' column";
    for (const auto& [step, row] : lonely)
      ADD_FAILURE() << fmt::format("song-rows-{}-{:02}: a choice without its label at the start of row {}", name, step, row);
  }

  void check(int width, const std::string& name) {
    const auto opened = song_tab();
    ASSERT_TRUE(opened);
    const auto window = *opened;
    const auto geometry = x_->geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, width);
    open_sections(window, width);
    fill_the_last_sections(window, width);
    const auto cut = views(window, width, name);
    for (const auto& [step, row] : cut)
      ADD_FAILURE() << fmt::format("song-layout-{}-{:02}: a text cut at the right edge, row {}", name, step, row);
  }
};

class SongTabSmallWindow : public SongTabWindow {
 protected:
  std::pair<int, int> screen() const override { return {1366, 768}; }
};

TEST_F(SongTabWindow, EverySectionIsWholeAt1440) {
  KELVANE_REQUIRE_SONG_WINDOW();
  check(1440, "1440");
}

TEST_F(SongTabSmallWindow, EverySectionIsWholeAt1366) {
  KELVANE_REQUIRE_SONG_WINDOW();
  check(1366, "1366");
}

TEST_F(SongTabWindow, TheNamesAndTheGateKeepTheirRoomAt1440) {
  KELVANE_REQUIRE_SONG_WINDOW();
  names_and_gate(1440, "1440");
}

TEST_F(SongTabSmallWindow, TheNamesAndTheGateKeepTheirRoomAt1366) {
  KELVANE_REQUIRE_SONG_WINDOW();
  names_and_gate(1366, "1366");
}

}  // namespace
}  // namespace kelvane::testing

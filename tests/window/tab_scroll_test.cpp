// Each tab keeps its own scroll position: the Styles page scrolled down with the wheel, the Song tab chosen in the
// title bar opens at its top, and the Styles page comes back as it was left.

#include "tests/window/edit_page_fixture.h"

namespace kelvane::testing {
namespace {

// The share of the tab area's pixels (left of its scroll bar, which the pointer may hover) that two pictures hold
// alike.
double alike(const Image& a, const Image& b, int left) {
  int same = 0, all = 0;
  for (int y = kTabsTop; y < a.height - 74 - 34 - 32; ++y)
    for (int x = left; x < kScrollBarX - 20; ++x, ++all) same += a.at(x, y) == b.at(x, y);
  return all ? double(same) / all : 0.0;
}

TEST_F(EditPageWindow, EachTabKeepsItsOwnScrollPosition) {
  KELVANE_REQUIRE_SONG_WINDOW();
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto window = open_edit_page_and_song();
  ASSERT_TRUE(window);
  const Image top = page_top(*window, "scroll-styles-top", 4);
  ASSERT_EQ(file_bar(top).size(), 4u) << "the edit page's file bar at its top";
  const auto labels = drawn_runs(top, kTitleFill, 12, 30, 12);
  ASSERT_GE(labels.size(), 9u);

  // The wheel over the page's scroll bar: the file bar goes out of sight.
  x_->wheel(*window, kScrollBarX, 400, 8);
  const Image scrolled = shot_when(*window, "scroll-styles-down", [&](const Image& image) {
    return file_bar(image).empty() && alike(image, top, kTabLeft) < 0.9;
  });
  ASSERT_TRUE(file_bar(scrolled).empty()) << "the page did not scroll";

  // "Песня" in the title bar: the Song tab at its top, as the wheel up to its top shows it.
  x_->click(*window, (labels[8].first + labels[8].second) / 2, 21);
  std::this_thread::sleep_for(500ms);
  const Image song = shot_when(*window, "scroll-song-opened", [&](const Image& image) {
    return tab_underlined(image, labels[8]);
  });
  ASSERT_TRUE(tab_underlined(song, labels[8]));
  x_->wheel(*window, kScrollBarX, 400, -60);
  std::this_thread::sleep_for(500ms);
  const Image song_top = shot(*window, "scroll-song-top");
  EXPECT_GT(alike(song, song_top, kTabsLeft), 0.99) << "the Song tab opened scrolled";

  // "Стили": the page as it was left.
  x_->click(*window, (labels[7].first + labels[7].second) / 2, 21);
  const Image back = shot_when(*window, "scroll-styles-back", [&](const Image& image) {
    return tab_underlined(image, labels[7]) && alike(image, scrolled, kTabLeft) > 0.99;
  });
  EXPECT_GT(alike(back, scrolled, kTabLeft), 0.99) << "the Styles page did not keep its place";
  EXPECT_TRUE(file_bar(back).empty());
}

}  // namespace
}  // namespace kelvane::testing

// The Song tab in the real window: the song named as the last file in "styles.json" opens at start, the tab shows
// its file row and transport, a click on play sounds it through slot 1 and a click on stop silences it.

#include "tests/window/window_fixture.h"
#include "tests/support/shared_files.h"

namespace kelvane::testing {
namespace {

TEST_F(Window, SongTabPlaysTheReopenedSongOnAClickAndStopsOnTheNext) {
  KELVANE_REQUIRE_SONG_WINDOW();
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  const float before = level_over(*peer_, 800ms);
  const Image standing = shot(window, "song-tab");

  // The file row's first button, "Новая песня", stands at the top of the tab; the transport's first row
  // ("⏮", then play) is the next row of buttons below it.
  const auto new_song = control_at(standing, kControlFill, kTabsLeft, kTabsTop);
  ASSERT_TRUE(new_song) << "no file row";
  EXPECT_LT(new_song->y0, kTabsTop + 10);
  const auto to_start = control_at(standing, kControlFill, kTabsLeft, new_song->y1 + 8);
  ASSERT_TRUE(to_start) << "no transport";
  EXPECT_LT(to_start->x0, new_song->x0 + 10) << "the transport starts at the tab's left edge";
  const auto play = control_at(standing, kControlFill, to_start->x1 + 2, to_start->y0);
  ASSERT_TRUE(play);
  EXPECT_EQ(play->y0, to_start->y0) << "play stands beside ⏮";
  // The buttons are 44 and 36 wide; their borders take the same off both fills.
  EXPECT_NEAR((play->x1 - play->x0) - (to_start->x1 - to_start->x0), 44 - 36, 1);
  EXPECT_GT(to_start->x1 - to_start->x0, 36 - 8);

  x_->click(window, play->cx(), play->cy());
  const float playing = level_until(*peer_, [&](float level) { return level > 0.002f && level > 10.0f * before; });
  shot(window, "song-playing");
  EXPECT_GT(playing, 0.002f) << "the song is silent";
  EXPECT_GT(playing, 10.0f * before) << before << " then " << playing;

  x_->click(window, play->cx(), play->cy());
  const float stopped = level_until(*peer_, [&](float level) { return level < playing / 10.0f; });
  shot(window, "song-stopped");
  EXPECT_LT(stopped, playing / 10.0f) << playing << " then " << stopped;
}

}  // namespace
}  // namespace kelvane::testing

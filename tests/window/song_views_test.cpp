// The Song tab's editing sections in the real window: the roll's shortcuts edit the reopened song as one undo step
// that Ctrl+Z takes back; the notes deleted while the song plays fall silent and sound again after the undo.

#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

TEST_F(Window, SongRollShortcutsDeleteTheTracksNotesAsOneUndoStep) {
  KELVANE_REQUIRE_SONG_WINDOW();
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  shot(window, "song-sections");

  // The pointer away from every text field: Ctrl+A selects the notes, Delete removes them as one step.
  x_->focus(window);
  x_->key("a", true);
  x_->key("Delete");
  shot(window, "song-roll-deleted");
  EXPECT_TRUE(undo_song_step("удалить ноты"));
  shot(window, "song-roll-undone");
}

TEST_F(Window, SongRollNotesDeletedDuringPlaybackFallSilent) {
  KELVANE_REQUIRE_SONG_WINDOW();
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  const Box play = play_button(window);
  ASSERT_GT(play.x1, 0) << "no play button";
  x_->click(window, play.cx(), play.cy());
  const auto sounding = [](float level) { return level > 0.002f; };
  const float playing = level_until(*peer_, sounding);
  shot(window, "song-roll-playing");
  ASSERT_TRUE(sounding(playing)) << "the song is silent";

  // Every note of the roll's track (the one slot 1 plays) deleted: no note is left sounding while the song goes on.
  x_->focus(window);
  x_->key("a", true);
  x_->key("Delete");
  const auto silent = [&](float level) { return level < playing / 20.0f; };
  const float after = level_until(*peer_, silent);
  shot(window, "song-roll-deleted-playing");
  EXPECT_TRUE(silent(after)) << playing << " then " << after;

  // The song still plays: the notes back, they sound again.
  EXPECT_TRUE(undo_song_step("удалить ноты"));
  const float again = level_until(*peer_, sounding);
  shot(window, "song-roll-undone-playing");
  EXPECT_TRUE(sounding(again)) << "the notes put back are not heard";
}

}  // namespace
}  // namespace kelvane::testing

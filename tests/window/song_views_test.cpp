// The Song tab's editing sections in the real window: the roll's shortcuts edit the reopened song as one undo step
// that Ctrl+Z takes back.

#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

TEST_F(Window, SongRollShortcutsDeleteTheTracksNotesAsOneUndoStep) {
  KELVANE_REQUIRE(x_, "needs an X display with XTest");
  KELVANE_REQUIRE(peer_, "needs a running JACK server");
  KELVANE_REQUIRE_FIXTURES("midi");
  const auto opened = song_tab();
  ASSERT_TRUE(opened);
  const auto window = *opened;
  shot(window, "song-sections");

  // The pointer away from every text field: Ctrl+A selects the notes, Delete removes them as one step.
  x_->focus(window);
  x_->key("a", true);
  std::this_thread::sleep_for(300ms);
  x_->key("Delete");
  std::this_thread::sleep_for(500ms);
  shot(window, "song-roll-deleted");
  x_->key("z", true);
  EXPECT_TRUE(kelvane_->wait_for("Песня: отменено «удалить ноты»", 5s)) << kelvane_->out();
  shot(window, "song-roll-undone");
}

}  // namespace
}  // namespace kelvane::testing

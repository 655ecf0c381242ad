/*
 * Turns the frame's key presses into song commands, consuming the undo and redo shortcuts even
 * when a take then blocks them.
 */
#include "song-editor/keys.h"

#include <utility>

#include "song-editor/chord_strip.h"
#include "song-editor/document.h"
#include "song-editor/song_roll.h"

namespace style_editor::song {

void song_keys(StyleEditor& editor, platform::FrameInput& input) {
  using platform::Key;
  const bool undo_key = platform::take_shortcut(input, Key::Z, false);
  const bool redo_y = platform::take_shortcut(input, Key::Y, false);
  const bool redo_shift_z = platform::take_shortcut(input, Key::Z, true);
  // Reading the flag also clears it, so the roll must set it again in each frame it is drawn to
  // keep its shortcuts.
  const bool roll_shown = std::exchange(editor.song.roll_shown, false);
  strip_delete_key(editor, input);
  if (editor.song.take) return;
  if (undo_key) undo_said(editor);
  if (redo_y || redo_shift_z) redo_said(editor);
  if (roll_shown) song_roll_keys(editor.song, input, editor.messages);
}

}  // namespace style_editor::song

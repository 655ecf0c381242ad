#include "song-editor/keys.h"

#include "song-editor/document.h"

namespace style_editor::song {

void song_keys(StyleEditor& editor, platform::FrameInput& input) {
  using platform::Key;
  const bool undo_key = platform::take_shortcut(input, Key::Z, false);
  const bool redo_y = platform::take_shortcut(input, Key::Y, false);
  const bool redo_shift_z = platform::take_shortcut(input, Key::Z, true);
  if (editor.song.take) return;
  if (undo_key) undo_said(editor);
  if (redo_y || redo_shift_z) redo_said(editor);
}

}  // namespace style_editor::song

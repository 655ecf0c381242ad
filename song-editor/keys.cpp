#include "song-editor/keys.h"

#include <fmt/format.h>

#include "song-editor/document.h"

namespace style_editor::song {

void song_keys(StyleEditor& editor, platform::FrameInput& input) {
  using platform::Key;
  const auto take = [&](Key key, bool shift) {
    bool found = false;
    for (auto& press : input.presses)
      if (press.key == key && press.modifiers.command() && press.modifiers.shift == shift && !press.modifiers.alt) {
        press.consumed = true;
        found = true;
      }
    return found;
  };
  const bool undo_key = take(Key::Z, false);
  const bool redo_y = take(Key::Y, false);
  const bool redo_shift_z = take(Key::Z, true);
  if (editor.song.take) return;
  if (undo_key)
    if (const auto label = undo(editor.song)) editor.messages.push_back(fmt::format("Песня: отменено «{}»", *label));
  if (redo_y || redo_shift_z)
    if (const auto label = redo(editor.song)) editor.messages.push_back(fmt::format("Песня: возвращено «{}»", *label));
}

}  // namespace style_editor::song

// The editing kit's operations as the editor offers them: each borrows the open style, the selection and the
// messages for one call.

#include "editing/quantize_commands.h"
#include "editing/style_history.h"
#include "style-editor/style_editor.h"

namespace style_editor {

StylePart StyleEditor::style_part() {
  StylePart target{std::nullopt, section, part, messages};
  if (doc) target.open.emplace(OpenStyle{doc->style, doc->history});
  return target;
}

void StyleEditor::undo() {
  history::StepHook hook;
  if (style_step) hook = [this](const std::optional<std::string>& label) { style_step->after_undo(label); };
  history::undo(style_part(), hook);
}

void StyleEditor::redo() {
  history::StepHook hook;
  if (style_step) hook = [this](const std::optional<std::string>& label) { style_step->after_redo(label); };
  history::redo(style_part(), hook);
}

void StyleEditor::set_track(const std::string& label, std::vector<sty_format::edit::Note> notes) {
  history::set_track(style_part(), label, std::move(notes));
}

void StyleEditor::paste() { history::paste(style_part(), clipboard, style_roll.selection); }

void StyleEditor::level_velocity(bool selected) {
  quantize::level_velocity(style_part(), style_level, style_roll.selection, selected);
}

void StyleEditor::quantize(bool selected) {
  quantize::quantize_notes(style_part(), style_quantize, style_roll.selection, selected);
}

bool StyleEditor::open_song(const std::filesystem::path& path) {
  if (!song.open(path, messages)) return false;
  // A file cut short is not opened again at the next start.
  if (song.song->unread_tracks() > 0) return true;
  settings.song.last_file = path;
  save_settings();
  return true;
}

}  // namespace style_editor

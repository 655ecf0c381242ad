// Creating the editor: the settings file, the voice lists, the record at its starting values, the last style and
// the last song reopened.

#include <filesystem>
#include <system_error>

#include "style-editor/style_editor.h"

namespace style_editor {

namespace {

// Whether the file system can tell anything about the path.
bool reachable(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

}  // namespace

StyleEditor StyleEditor::create(std::filesystem::path settings_path) {
  StyleEditor editor(std::move(settings_path));
  editor.settings = editor.settings_file.load();
  normalise_at_start(editor.settings);
  editor.voices = voices::VoiceList(voices::load(editor.settings_path, editor.messages));
  if (editor.settings.edit_mode) editor.mode = Mode::Editor;
  if (const auto last = editor.settings.last_file; last && reachable(*last)) editor.open(*last);
  if (const auto last = editor.settings.song.last_file; last && reachable(*last)) editor.open_song(*last);
  return editor;
}

void StyleEditor::save_settings() {
  if (pointer_held) {
    settings_pending = true;
    return;
  }
  settings_pending = false;
  settings_file.save(settings);
}

void StyleEditor::flush_settings() {
  if (!settings_pending) return;
  settings_pending = false;
  settings_file.save(settings);
}

}  // namespace style_editor

// The pump's keyboard: learning a PC key for a player action, the Style tab's editing shortcuts and the PC key map.

#include <algorithm>

#include "style-editor/style_editor.h"

namespace style_editor {

namespace {

using platform::Key;
using platform::KeyPress;

// The action of a settings key among the 17 that have a trigger slot.
std::optional<style_engine::learn::Action> slot_action(const std::string& key) {
  // The match is on the text of `key()`, the same text that handle_pc_keys stores as the map key
  // when it learns.
  for (const auto& action : style_engine::learn::TRIGGER_SLOTS)
    if (action.key() == key) return action;
  // A settings key outside the table gives nothing, and handle_pc_keys then leaves the press
  // unconsumed.
  return std::nullopt;
}

}  // namespace

// Presses pass three stages in order: learning, editing shortcuts, key map. A stage marks what it
// takes as consumed, and the pointers lead into `input.presses`, so the mark reaches the caller
// too.
void StyleEditor::handle_pc_keys(platform::FrameInput& input) {
  std::vector<KeyPress*> plain;
  for (auto& press : input.presses)
    if (press.plain()) plain.push_back(&press);

  if (key_learn && !plain.empty()) {
    // The exchange ends learning before the key is looked at, so Escape cancels it with the
    // bindings untouched.
    const style_engine::learn::Action action = *std::exchange(key_learn, std::nullopt);
    KeyPress& first = *plain.front();
    first.consumed = true;
    if (first.key == Key::Escape) return;
    const std::string name(first.name());
    // One key keeps one action. With the default keys, learning F5 for main_A removes the "fill"
    // entry and then replaces F1.
    std::erase_if(settings.keys, [&](const auto& entry) { return entry.second == name; });
    settings.keys[action.key()] = name;
    save_settings();
    return;
  }

  if (mode == Mode::Editor && styles_tab_shown && !input.text_focus && doc) editing_shortcuts(input);

  if (input.text_focus || !doc) return;
  for (KeyPress* press : plain) {
    // `plain` was collected before the shortcuts ran, so a Delete they took is still in it.
    if (press->consumed) continue;
    const std::string_view name = press->name();
    const auto entry = std::find_if(settings.keys.begin(), settings.keys.end(),
                                    [&](const auto& binding) { return binding.second == name; });
    if (entry == settings.keys.end()) continue;
    const auto action = slot_action(entry->first);
    if (!action) continue;
    press->consumed = true;
    send_action(*action);
  }
}

void StyleEditor::editing_shortcuts(platform::FrameInput& input) {
  // All shortcuts are taken from the input before one of them acts.
  const auto pressed = [&](Key key, bool shift) { return platform::take_shortcut(input, key, shift); };
  const bool undo_key = pressed(Key::Z, false);
  const bool redo_y = pressed(Key::Y, false);
  const bool redo_shift_z = pressed(Key::Z, true);
  const bool select_all = pressed(Key::A, false);
  const bool copy = pressed(Key::C, false);
  const bool paste_key = pressed(Key::V, false);
  bool delete_key = false;
  for (auto& press : input.presses)
    if (press.key == Key::Delete && press.plain()) {
      press.consumed = true;
      delete_key = true;
    }

  if (undo_key) undo();
  if (redo_y || redo_shift_z) redo();
  // Checked after undo and redo, so the section index is held against the document as they left
  // it.
  if (!doc || section >= doc->style.sections.size()) return;
  const std::uint8_t channel = std::uint8_t(part + 8);
  if (select_all) style_roll.selection = piano::ids(doc->style.notes(section, channel));
  // Copy runs before delete, so both in one frame still fill the clipboard. With nothing selected
  // the clipboard ends up empty.
  if (copy) {
    clipboard.clear();
    for (const auto& note : doc->style.notes(section, channel))
      if (piano::selected(style_roll.selection, note)) clipboard.push_back(note);
  }
  if (delete_key && !style_roll.selection.empty()) {
    // Deleting hands set_track the whole track again without the selected notes.
    std::vector<sty_format::edit::Note> kept;
    for (const auto& note : doc->style.notes(section, channel))
      if (!piano::selected(style_roll.selection, note)) kept.push_back(note);
    style_roll.selection.clear();
    set_track("удалить ноты", std::move(kept));
  }
  if (paste_key) paste();
}

}  // namespace style_editor

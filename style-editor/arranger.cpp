// The arranger's operations behind the side panel and the Styles page: what their controls change in the editor,
// the settings and the style player.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "style-editor/player_messages.h"
#include "style-editor/bindings.h"
#include "style-editor/style_editor.h"

namespace style_editor {

namespace st = style_engine::to_player;
using style_engine::learn::Action;

// An attached player is the source of truth; without one, only the section and the accompaniment
// switch come from the editor, and the rest keeps its defaults.
panel::Snapshot StyleEditor::snapshot() const {
  if (style_control) return panel::Snapshot::of(style_control->status());
  panel::Snapshot now;
  now.current_section = play_section;
  now.acmp = settings.input.acmp;
  return now;
}

std::string StyleEditor::hint(Action action) const {
  const std::string key = action.key();
  std::vector<std::string> parts;
  if (const auto midi = settings.midi.find(key); midi != settings.midi.end())
    parts.push_back("MIDI: " + convert::player_trigger(midi->second).label());
  if (const auto pc = settings.keys.find(key); pc != settings.keys.end()) parts.push_back("клавиша " + pc->second);
  if (parts.empty()) return "Назначений нет (MIDI Learn и клавиши — ниже)";
  return fmt::format("{}", fmt::join(parts, " · "));
}

// Rounded to whole beats, so 119.6 in the data reads as 120.
std::optional<double> StyleEditor::file_tempo() const {
  if (!doc || !style_data) return std::nullopt;
  return std::round(style_data->tempo_bpm);
}

// The clamped value is stored as it is, but the player gets it rounded: 120.4 stays 120.4 here and
// is sent as 120. Comparing after the clamp means that pushing further past a limit sends nothing
// new.
void StyleEditor::panel_tempo(double bpm) {
  const double tempo = panel::clamped_tempo(bpm);
  if (tempo == style_tempo) return;
  style_tempo = tempo;
  if (style_control) style_control->send(st::Tempo{std::round(tempo)});
}

// Differs from panel_tempo only in the message: the player gets the fraction as well, 120.4 as
// 120.4.
void StyleEditor::page_tempo(double bpm) {
  const double tempo = panel::clamped_tempo(bpm);
  if (tempo == style_tempo) return;
  style_tempo = tempo;
  if (style_control) style_control->send(st::Tempo{tempo});
}

// The value lives in an atomic of its own, and relaxed order is enough because no other data is
// published with it. Values outside -12..12 are stored as the nearest limit, 15 as 12, and the
// message names the stored one.
void StyleEditor::set_transposer(int value) {
  if (value == midi::TRANSPOSE.load(std::memory_order_relaxed)) return;
  const int stored = std::clamp(value, -12, 12);
  midi::TRANSPOSE.store(stored, std::memory_order_relaxed);
  messages.push_back("Транспозер: " + panel::transposer_message(stored));
}

void StyleEditor::set_auto_fill(bool on) {
  if (on == settings.input.auto_fill) return;
  settings.input.auto_fill = on;
  if (style_control) style_control->send(convert::input_settings(settings.input, acmp_switches));
  save_settings();
}

void StyleEditor::route_right_hand(std::uint8_t melody) {
  if (melody == settings.midi_out.melody) return;
  settings.midi_out.melody = melody;
  if (style_control) style_control->send(convert::right_hand_thru(melody));
  save_settings();
  messages.push_back(melody == 0 ? std::string("Правая рука: в плагины")
                                 : fmt::format("Правая рука: на MIDI-выход, канал {}", melody));
}

// While stopped, a Main button also moves the editor's own section choice. The index test has to
// stand before the lookup in the map, and a Main that the style lacks leaves the choice as it was.
// The action goes out in either case.
void StyleEditor::panel_action(Action action) {
  if (action.kind == Action::MAIN && action.index < 4 && doc && section_map && !snapshot().playing)
    if (const auto main = section_map->main[action.index]) play_section = *main;
  send_action(action);
}

// ACMP is a saved setting, so it is flipped here and sent with the input settings. Other actions
// go straight to the player, are not saved, and are dropped when none is attached.
void StyleEditor::send_action(Action action) {
  if (action.kind != Action::ACMP) {
    if (style_control) style_control->send(st::Act{action});
    return;
  }
  settings.input.acmp = !settings.input.acmp;
  if (style_control) style_control->send(convert::input_settings(settings.input, acmp_switches));
  save_settings();
}

void StyleEditor::select_section(std::size_t index) {
  play_section = index;
  if (style_control) style_control->send(st::SelectSection{index});
}

// The settings keep only whether the mode is the editor, so a change between two other modes saves
// nothing.
void StyleEditor::set_mode(Mode next) {
  mode = next;
  const bool editor = next == Mode::Editor;
  if (editor == settings.edit_mode) return;
  settings.edit_mode = editor;
  save_settings();
}

// Expects settings.input to be edited already, with the caller's earlier copy passed in for
// comparison.
void StyleEditor::input_changed(const InputConfig& before) {
  if (settings.input == before) return;
  if (style_control) style_control->send(convert::input_settings(settings.input, acmp_switches));
  save_settings();
}

// With no action given, the row takes its place beside the marker value 255. It is cut to 8 bits,
// so rows must stay below 256.
void StyleEditor::learn(std::optional<Action> action, std::size_t row) {
  if (!style_control) return;
  style_control->send(st::Learn{action.value_or(Action{255, std::uint8_t(row)})});
}

// The table is rebuilt and sent whole, which is how the removed slot becomes unbound in the
// player.
void StyleEditor::remove_trigger(Action action) {
  settings.midi.erase(action.key());
  if (style_control) style_control->send(trigger_map(settings));
  save_settings();
}

void StyleEditor::remove_key(Action action) {
  settings.keys.erase(action.key());
  save_settings();
}

void StyleEditor::default_pc_keys() {
  settings.keys = default_keys();
  save_settings();
}

void StyleEditor::toggle_key_learn(Action action) {
  if (key_learn == action)
    key_learn.reset();
  else
    key_learn = action;
}

// The check covers take_recorded_notes too, which uses the control without testing it.
void StyleEditor::collect_page_replies() {
  if (!style_control) return;
  style_control->collect_garbage();
  take_recorded_notes();
}

// The exchange empties the list even when no pattern is being recorded, so stray notes cannot turn
// up in a later recording.
void StyleEditor::take_recorded_notes() {
  auto recorded = std::exchange(style_control->recorded, {});
  if (pattern_rec) rec_notes.insert(rec_notes.end(), recorded.begin(), recorded.end());
}

}  // namespace style_editor

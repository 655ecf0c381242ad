// Step input from the song player: keys for the open step session, rest, tie and back, and learned step buttons.

#include <algorithm>
#include <array>
#include <variant>

#include "editing/note_name.h"
#include "style-editor/player_messages.h"
#include "style-editor/style_editor.h"

namespace style_editor {

namespace {

struct StepCommand {
  const char* name;
  const char* label;
};
// The index is the slot number a learned trigger arrives with, so the order must match the slots
// the player is asked to learn. The name is the key the trigger is stored under in the step
// settings.
constexpr std::array<StepCommand, 3> kStepCommands = {
    {{"step_rest", "Пауза"}, {"step_tie", "Лига"}, {"step_delete", "← Удалить"}}};

// Song PPQ for step input without a song.
constexpr std::uint32_t kSongStepPpq = 480;

}  // namespace

void StyleEditor::step_message(const song_engine::RecMsg& message) {
  if (const auto* key = std::get_if<song_engine::rec::StepKey>(&message)) {
    // Tested before any session check, so held keys are forgotten in the song's and the style's
    // session alike, even while the style plays.
    if (key->releases_all()) {
      forget_step_keys();
    } else if (song.step) {
      const stepui::StepConfig& config = settings.song.step;
      auto& recorder = song.step->recorder;
      // The settings are copied into the recorder at every key, so a change in them applies from
      // the next key on. Values are forced into range on the way: a gate of 7 becomes 2, a
      // velocity of 0 becomes 1, and track 17 wraps to 1.
      recorder.note_value = std::min<std::uint8_t>(config.base, 5);
      recorder.dotted = config.dotted;
      recorder.triplet = config.triplet;
      recorder.gate = std::min<std::uint8_t>(config.gate, 2);
      recorder.velocity = std::clamp<std::uint8_t>(config.vel, 1, 127);
      recorder.fixed_velocity = config.vel_fixed;
      recorder.track = config.track & 15;
      // A key need not complete a step; without an edit there is nothing to write yet.
      const auto edit = recorder.input(*key, song.song ? song.song->ppq : kSongStepPpq);
      if (!edit) return;
      if (settings.song.step_chords)
        chord_step(edit);
      else
        song.step_edit(*edit);
    } else if (style_control && !style_control->status().playing.load(std::memory_order_relaxed)) {
      // Reached only without a song session and with the style player present and stopped. While
      // the style plays, the key is ignored.
      style_step_key(*key);
    }
  } else if (const auto* action = std::get_if<song_engine::rec::StepAction>(&message)) {
    // An open song session takes the action first; otherwise it goes to the style's step entry.
    if (song.step)
      step_action(action->action);
    else
      style_step_action(action->action);
  } else if (const auto* learned = std::get_if<song_engine::rec::TriggerLearned>(&message)) {
    // Slots 0 to 2 index the table; a higher one is dropped before it can read past the end.
    if (learned->slot >= kStepCommands.size()) return;
    const style_engine::learn::Trigger trigger{learned->kind, learned->channel, learned->number};
    const TriggerConfig stored = convert::stored_trigger(trigger);
    auto& map = settings.song.step.midi;
    // One trigger serves one command. If a button stored for step_rest is learned for step_tie,
    // step_rest loses it. Erasing must come before the assignment, or the new entry would be
    // erased too; the assignment itself replaces the command's earlier trigger.
    std::erase_if(map, [&](const auto& entry) { return entry.second == stored; });
    map[kStepCommands[learned->slot].name] = stored;
    save_settings();
    messages.push_back(std::string("Пошаговая запись: ") + kStepCommands[learned->slot].label + " ← " + trigger.label());
  }
}

// Covers both sessions, skipping one that isn't open. Notes are reported only if the recorder was
// still holding some, so the user knows that this chord was not written.
void StyleEditor::forget_step_keys() {
  for (stepui::StepSession* session : {song.step ? &*song.step : nullptr, style_step ? &*style_step : nullptr}) {
    if (session == nullptr) continue;
    const std::vector<std::uint8_t> dropped = session->recorder.forget_keys();
    if (!dropped.empty())
      messages.push_back("Пошаговая запись: все ноты погашены — аккорд " + note_names(dropped) + " не записан");
  }
}

}  // namespace style_editor

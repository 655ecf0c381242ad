#pragma once
// The recording panel without a window: the record button and the take it starts or stops, the recording status,
// the recording settings (Replace or Overdub, count-in, metronome, punch, auto-quantize, the hands' tracks) and the
// song's undo and redo buttons. A take starts only when the song player queued its record message; the frame pump
// collects it and folds it into the song as one undo step.

#include <cstdint>
#include <optional>
#include <string>

#include "editing/song_state.h"
#include "style-editor/style_editor.h"

namespace style_editor::song {

// The record button as it shows this frame.
struct RecordButton {
  bool enabled = false;    // a song player exists
  bool recording = false;  // a take runs: "■ Стоп записи" in white on red, else "● Запись" in red
  const char* label = "● Запись";
};
RecordButton record_button(const SongState& state);
// A click: stop recording while a take runs (the take stays until the player reports its end), else start a take.
void record_click(StyleEditor& editor);
// Starting a take, in the order the player needs: a song (a new one when none is open), step sessions ended, the
// armed tracks checked, punch and loop taken, the style metronome silenced and the song's set, the player's copy
// brought up to date, a punch located, the style told to play along, and the record message. When the player's ring
// refused that message no take begins and the style metronome is switched on again.
void start_take(StyleEditor& editor);

// The red status of a running take: "отсчёт: {}" while counting in, "● запись · проход {}" over a loop, else
// "● запись"; none while not recording.
std::optional<std::string> record_status(const SongState& state);

// The bars the punch fields reach beyond: the song's, 64 without a song.
std::uint64_t punch_bars(SongState& state);
// After the punch fields: an out bar at or before the in bar becomes the in bar + 1.
void keep_punch_order(SongSettings& settings);
// "R по умолчанию": tracks 1, 3 and 9-16 record, the right hand on 1, the left on 3.
void default_arming(SongSettings& settings);
// After any of the panel's settings changed in a frame: the song's metronome sent, the settings saved.
void recording_settings_changed(StyleEditor& editor);

// The song's undo and redo buttons: enabled while a step waits and no take records; "Ctrl+Z: {label}",
// "Ctrl+Y: {label}" (without ": {}" when the step has no label).
bool can_undo(const SongState& state);
bool can_redo(const SongState& state);
std::string undo_tooltip(const SongState& state);
std::string redo_tooltip(const SongState& state);

}  // namespace style_editor::song

#pragma once
// The Song tab's event list without a window: the edited track's notes and channel events as rows sorted by tick,
// the texts and values of their cells, and the one action a frame of the list yields, applied as an undo step or a
// jump to the row's place. GUI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "editing/song_state.h"
#include "song-format/song.h"

namespace style_editor::songedit {

// The controller's name ("Volume", "Sustain", ...); empty for a number without one.
std::string cc_name(std::uint8_t controller);

// What a frame of the list asks for; applied after the list is drawn. A later request replaces an earlier one.
struct EditNote {
  std::uint64_t index = 0;
  sty_format::edit::Note note;
  std::string label;
};
struct DeleteNote {
  std::uint64_t index = 0;
};
struct EditEvent {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::optional<EventId> id;  // none: a new event to add
  std::uint64_t tick = 0;
  std::string label;
};
struct DeleteEvent {
  EventId id;
};
struct LocateEvent {
  std::uint64_t tick = 0;
  EventId id;
};
struct ShowInRoll {
  std::uint64_t tick = 0;
  std::uint8_t key = 0;
  std::uint8_t channel = 0;
};
using RowAction = std::variant<EditNote, DeleteNote, EditEvent, DeleteEvent, LocateEvent, ShowInRoll>;

}  // namespace style_editor::songedit

namespace style_editor::song {

using songedit::EventListFrame;
// The rows built afresh from the song.
EventListFrame event_list_frame(const SongState& state);
// The rows kept in the state, built again only when the song's content, the track or the kinds shown changed.
const EventListFrame& event_list_rows(SongState& state);

// "{:>3}:{}:{:03}": bar, beat and tick in the beat of a tick.
std::string event_position_text(const SongFacts& facts, std::uint64_t tick);
// "Добавить в {}" with the position text of the song's position, leading blanks removed.
std::string add_button_text(SongState& state);

// The type column: "Poly AT", "CC", "Program", "Aftertouch", "Pitch Bend".
std::string event_type_name(std::uint8_t status);
// A note row's key label: its name with sharps and octave, and its number: "C3 (60)".
std::string note_key_label(std::uint8_t key);
// A note row's "−" and "+": the key a semitone lower or higher, none at 0 and 127.
std::optional<std::uint8_t> stepped_key(std::uint8_t key, int step);
// The label after a controller's number: its name, then " ·звук" for a setup controller.
std::string cc_label(std::uint8_t status, std::uint8_t controller);
// Pitch bend as -8192..8191 and back to its two data bytes (the value kept in range).
int bend_value(std::uint8_t data1, std::uint8_t data2);
std::pair<std::uint8_t, std::uint8_t> bend_data(int value);

// The new-event row: its kinds in order, and the request of "Добавить в": the kind at the song's position, the
// controller number for a CC, the bend at its centre.
inline constexpr std::uint8_t NEW_EVENT_KINDS[4] = {0xB0, 0xE0, 0xC0, 0xD0};
songedit::EditEvent new_event(const SongState& state);

// Applies a frame's action to the edited track: the edits as undo steps (a run of changes of one value of one note or
// event folds into one), a locate or a look in the roll without changing the song.
void apply_row_action(SongState& state, const EventListFrame& frame, const songedit::RowAction& action);

}  // namespace style_editor::song

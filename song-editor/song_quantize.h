#pragma once
// Quantizing and levelling the velocities of the edited song track without a window: all its notes or those selected
// in the song roll, each one undo step. GUI thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/quantize_commands.h"
#include "editing/song_state.h"

namespace style_editor::song {

// The edited track's notes (those still open end at the song's end).
std::vector<sty_format::edit::Note> track_notes(const SongState& state);

// Writes the notes into the edited track as one undo step with the label (folded into the newest one while the merge
// key and label stay the same); nothing when they are the notes it has, in any order.
void write_track_notes(SongState& state, std::string_view label, std::vector<sty_format::edit::Note> notes,
                       std::optional<std::string_view> merge_key = std::nullopt);

// Quantizes the track's notes, or only the selected ones (which stay selected), as "квантизация".
void song_quantize(SongState& state, bool selected);

// Levels the velocities of the track's notes, or of the selected ones, as "выровнять velocity", and says
// "Velocity выровнена: нот {}, к {}, сила {} %" (also when nothing changed). Nothing when no note is in scope.
void song_level_velocity(SongState& state, bool selected, std::vector<std::string>& messages);

// One frame's clicks of the quantize and velocity section in its order; levelling at most once, the later request
// winning. Nothing while a take records.
void run_song_quantize_panel(SongState& state, const quantize::PanelClicks& clicks, std::vector<std::string>& messages);

}  // namespace style_editor::song

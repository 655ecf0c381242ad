#pragma once
// The step panel without a window: the step session's toggle, the step length, the step track, chord mode and its
// section, and the step cursor with its buttons. A cursor move starts a new run of steps (a new undo step).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editing/song_state.h"
#include "style-editor/style_editor.h"

namespace style_editor::song {

// The length of one step in ticks at the song's PPQ (480 without a song): the note value, dotted, then triplet;
// at least 1.
std::uint64_t step_length(const song_format::Song* song, const stepui::StepConfig& config);

// The toggle is enabled while no take records and a song player exists.
bool step_toggle_enabled(const SongState& state);
// A click: a running session ends; else the style's session ends, a song is made when none is open, and a session
// starts at the start of the bar the player stands in (a playing song stops). The player learns whether a step
// session runs.
void step_toggle_click(StyleEditor& editor);

// The cursor texts: "{:>3}:{}:{:03}" beside the buttons, and "{}:{}:{:03}" for the step list (empty without a
// song); 1-based bar and beat, the tick in the beat.
std::string cursor_text(const SongFacts& facts, std::uint64_t tick);
std::string step_tick_text(const SongFacts* facts, std::uint64_t tick);

// Where the cursor buttons ask the cursor to go.
// "|◀": the start of the cursor's bar, or of the bar before when it stands on a bar start (bar 1 stays).
std::uint64_t cursor_bar_back(const SongFacts& facts, std::uint64_t cursor);
// "◀" and "▶": by one step length, not below 0.
std::uint64_t cursor_step_back(std::uint64_t cursor, std::uint64_t length);
std::uint64_t cursor_step_forward(std::uint64_t cursor, std::uint64_t length);
// "▶|": the start of the next bar.
std::uint64_t cursor_next_bar(const SongFacts& facts, std::uint64_t cursor);
// "← позиция песни": the start of the bar the player stands in; bar 1 without a player.
std::uint64_t cursor_at_song(const SongState& state);

// A requested cursor with a running session: the cursor goes there and a new run starts.
void apply_cursor_request(SongState& state, std::optional<std::uint64_t> tick);

// The row's settings; each saves the settings. A change of the track or of chord mode asks for the cursor where it
// stands (a new run).
void set_step_track(StyleEditor& editor, std::uint8_t track, std::optional<std::uint64_t>& cursor_request);
void step_track_to_right_hand(StyleEditor& editor, std::optional<std::uint64_t>& cursor_request);
void set_step_chords(StyleEditor& editor, bool on, std::optional<std::uint64_t>& cursor_request);
void set_step_section(StyleEditor& editor, const std::string& section);

// The section list: "как есть" (no section) first, then the chord track's names; the text it shows.
std::vector<std::string> step_section_choices(const StyleEditor& editor);
std::string step_section_shown(const SongSettings& settings);

}  // namespace style_editor::song

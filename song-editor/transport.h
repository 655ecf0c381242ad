#pragma once
// The Song tab's transport without a window: the values it shows, the enabled rules of its buttons and the
// messages each control sends to the song player through the song's control handle. Every call sends nothing
// without a song player.

#include <cstdint>
#include <string>
#include <vector>

#include "editing/song_state.h"
#include "style-editor/style_editor.h"

namespace style_editor::song {

// Tempo of the file: that of the tempo map's first entry (tick 0; 500000 µs per quarter when the file has none).
double file_tempo(const SongFacts& facts);

// Where "⏮" goes: the start of the loop the player wraps at (player_loop: a take's own while it records), else 0.
std::uint64_t loop_start_tick(SongState& state);

// The play button as it shows this frame.
struct PlayButton {
  bool play = true;       // shows "▶" and sends play; else "■" and stop
  bool selected = false;  // the song plays or a take records
  const char* label = "▶";
  const char* tooltip = "Воспроизведение";
};
PlayButton play_button(const SongState& state);

// "⏮": locate to loop_start_tick.
void to_start(SongState& state);
// A click on the play button: play or stop as it showed.
void play_or_stop(SongState& state);

// "{:>3} : {}": 1-based bar and beat of a tick.
std::string position_text(const SongFacts& facts, std::uint64_t tick);
// The bar from 1 of a tick.
std::uint64_t bar_of(const SongFacts& facts, std::uint64_t tick);
// The position slider moved to a bar (from 1): kept in seek_bar; without a drag held it locates at once.
void seek(SongState& state, std::uint64_t bar, bool dragging);
// The slider's drag ended: a kept bar is located and dropped.
void seek_done(SongState& state);

// The tempo field: file tempo × factor.
double playback_tempo(SongState& state);
// A new tempo in the field: the factor becomes tempo / file tempo, limited to 0.1..10, and is sent.
void set_playback_tempo(SongState& state, double bpm);
// Whether "как в файле" shows, and its click: factor 1, sent.
bool tempo_changed(const SongState& state);
void reset_tempo(SongState& state);

// After the loop fields: an end bar at or before the first becomes the first + 1.
void keep_loop_order(SongState& state);

// "Стиль вместе с песней": stored, sent, saved.
void set_link_style(StyleEditor& editor, bool on);

// The song transposer, -12..+12: "−" while above -12, "+" while below 12.
bool can_lower_transpose(const SongSettings& settings);
bool can_raise_transpose(const SongSettings& settings);
// Moves the transpose by the step (or to 0 with reset) within -12..12 and saves the settings when it changed.
void step_transpose(StyleEditor& editor, int step);
void reset_transpose(StyleEditor& editor);
void set_follow_main_transpose(StyleEditor& editor, bool on);
// The song's transpose plus the global one, limited to -24..24.
int total_transpose(const SongSettings& settings, int global);

// A marker button: "{text} ({bar})" and where it goes.
struct MarkerButton {
  std::string label;
  std::uint64_t tick = 0;
};
// The first 40 markers of the song in the order the song lists them.
std::vector<MarkerButton> marker_buttons(const SongFacts& facts);
void locate(SongState& state, std::uint64_t tick);

}  // namespace style_editor::song

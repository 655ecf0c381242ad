#pragma once
// The bar strip of a row of the tracks table without a window: a 240 × 22 picture of the song's bars (the bars in
// which the track sounds, the bars chosen for the bar operations, the playhead), and what the pointer does on it
// (a drag chooses bars, a click shows the track in the editor from that bar). Whatever the number of bars, a strip
// paints at most a few hundred rectangles: below a pixel per bar, runs of bars are painted, merged per pixel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editing/song_state.h"

namespace style_editor::song {

inline constexpr float STRIP_WIDTH = 240.0f;
inline constexpr float STRIP_HEIGHT = 22.0f;

struct StripRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What a strip paints, in this order, with the strip's top left corner at the origin given.
struct StripPaint {
  StripRect area;                  // the background, corner radius 2
  std::optional<StripRect> range;  // the chosen bars, when the track takes part in the bar operations
  std::vector<StripRect> bars;     // bars in which the track sounds, corner radius 1
  bool selected = false;           // the selected track: the strip's outline
  std::optional<float> playhead;   // x of the playhead line
};

// What every strip of a frame shares: the song's bars (at least 1), a bar's width and where the playhead stands.
struct StripFrame {
  std::uint64_t bars = 1;
  double bar_width = STRIP_WIDTH;
  std::optional<double> playhead;  // pixels from the left edge, when a player and a song exist
};
// `position` is the player's position, when a player runs.
StripFrame strip_frame(SongState& state, std::optional<std::uint64_t> position);

// The bar (from 0) under a point `dx` pixels right of the strip's left edge, within the bars.
std::uint64_t strip_bar_at(const StripFrame& frame, float dx);

// The strip of a track at (left, top).
StripPaint strip_paint(const SongState& state, const StripFrame& frame, std::uint8_t track, float left, float top);

// The pointer on one strip in a frame; x from the strip's left edge.
struct StripPointer {
  float x = 0;
  bool pressed = false;   // a drag starts on the strip
  bool held = false;      // the drag that started on it continues
  bool released = false;  // that drag ended
  bool clicked = false;   // pressed and released on the strip
};
// A drag chooses `bar_range` from its anchor bar to the bar under the pointer; a click (pressed and released on one
// bar) with a song open selects the track and scrolls the song roll to the clicked bar.
void strip_pointer(SongState& state, const StripFrame& frame, std::uint8_t track, const StripPointer& pointer);

// "Тактов с нотами: {} из {}. ...": the bars in which the track sounds, of all.
std::string strip_tooltip(const SongState& state, const StripFrame& frame, std::uint8_t track);

}  // namespace style_editor::song

#pragma once
// Where a piano roll puts things on the screen: ticks and keys as pixels, note rectangles, what the pointer hits,
// and the vertical lines of the visible tick range with their bar numbers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "editing/piano_roll.h"

namespace style_editor::piano {

// The keyboard column left of the grid, and the spare width right of it.
inline constexpr float KEYBOARD_WIDTH = 44.0f;
inline constexpr float SPARE_WIDTH = 20.0f;
// How close to a note's right end a hit resizes it.
inline constexpr float RIGHT_END = 6.0f;

struct Rect {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

// The roll's pixels for one frame: its content's top left corner (which moves as it scrolls), zoom and key height.
struct RollGeometry {
  Point origin;         // L, T
  double px_per_tick;   // px per quarter / PPQ
  float key_height;
  double ppq;

  RollGeometry(Point origin, float px_per_quarter, float key_height, std::uint32_t ppq);

  double x_of(double tick) const { return origin.x + KEYBOARD_WIDTH + tick * px_per_tick; }
  // The tick under a pointer at x (negative left of the grid).
  double tick_at(float x) const { return (x - origin.x - KEYBOARD_WIDTH) / px_per_tick; }
  float y_of(std::uint8_t key) const { return origin.y + float(127 - key) * key_height; }
  // The key row under a pointer at y, kept in 0..127.
  std::uint8_t key_at(float y) const;
  // The note's rectangle: at least 3 px wide, 1 px inside its row.
  Rect note_rect(const Note& note) const;
  // The content's size: the keyboard, the ticks and the spare width; 128 rows.
  float content_width(std::uint64_t total_ticks) const;
  float content_height() const { return 128.0f * key_height; }
};

// A hit of the pointer on a note.
struct NoteHit {
  std::size_t index = 0;
  bool right_end = false;  // within RIGHT_END of its right end
  bool operator==(const NoteHit&) const = default;
};

// The note under the pointer, its rectangle widened by 1 px, searched from the last note: of overlapping notes the
// later one is hit.
std::optional<NoteHit> hit_note(const RollGeometry& geometry, std::span<const Note> notes, Point pointer);

// Whether a rectangle reaches into another.
inline bool reaches(const Rect& a, const Rect& b) {
  return a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;
}

// A vertical line of the grid.
struct GridLine {
  enum class Kind : std::uint8_t { Grid, Beat, Bar };
  std::uint64_t tick = 0;
  Kind kind = Kind::Grid;
  std::uint64_t bar = 0;  // the bar's number from 1, for bar lines
  bool operator==(const GridLine&) const = default;
};

// Where bars start: the listed starts, then every bar_ticks after the last (from 0 without a list).
struct Bars {
  std::span<const std::uint64_t> starts;
  std::uint64_t length = 1;

  // The number from 1 of the bar starting at the tick; none when no bar starts there.
  std::optional<std::uint64_t> number_at(std::uint64_t tick) const;
  // The bar starts from `from` up to `to`, both included, in order.
  void starts_between(std::uint64_t from, std::uint64_t to, std::vector<std::uint64_t>& out) const;
};

// The line step for a snap: the snap, or a quarter when snap lines would stand closer than 6 px.
std::uint64_t line_step(std::uint64_t snap, std::uint32_t ppq, float px_per_quarter);

// The lines over the ticks shown (first and last visible tick): every multiple of the line step and every bar start,
// up to the length, in tick order.
std::vector<GridLine> grid_lines(const RollInput& input, float px_per_quarter, std::pair<double, double> visible);

}  // namespace style_editor::piano

#pragma once
// Note timing and dynamics tools of the style and song editors: quantize grids, quantizing with swing,
// capture window and strength, auto-quantize of recorded takes, and velocity levelling.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.h"
#include "editing/note_id.h"
#include "sty-format/edit.h"

namespace style_editor::quantize {

using sty_format::edit::Note;

enum class Grid : std::uint8_t {
  Quarter,
  Eighth,
  Sixteenth,
  ThirtySecond,
  QuarterTriplet,
  EighthTriplet,
  SixteenthTriplet,
  ThirtySecondTriplet,
};

// The eight grids in index order, as the grid combo box lists them.
inline constexpr std::array<Grid, 8> kGrids = {Grid::Quarter,        Grid::Eighth,        Grid::Sixteenth,
                                               Grid::ThirtySecond,   Grid::QuarterTriplet, Grid::EighthTriplet,
                                               Grid::SixteenthTriplet, Grid::ThirtySecondTriplet};

// The grid's step in ticks for a PPQ, in whole ticks rounded down, at least 1.
std::uint64_t step(Grid grid, std::uint32_t ppq);
// "1/4" .. "1/32 T".
std::string_view label(Grid grid);
// The variant name of the JSON form, "Quarter" .. "ThirtySecondTriplet".
std::string_view name(Grid grid);

// A grid is its variant name in JSON; any other name is an unknown variant.
common::Status json_read(const common::json::Value& v, Grid& out);
void json_write(common::json::Writer& w, Grid grid);

// Interactive quantizing of a note list.
struct Quantize {
  double strength = 1.0;  // 0..1: the fraction of the distance to the grid point a note moves
  double swing = 0.0;     // 0..0.75: odd grid points lie later by swing x half a step
  double window = 1.0;    // 0..1: only notes within window x half a step of their grid point move
  Grid grid = Grid::Sixteenth;
  bool starts = true;     // quantize note starts
  bool ends = false;      // quantize note lengths
  bool operator==(const Quantize&) const = default;

  // Moves the starts towards the nearest grid point and snaps the lengths to whole steps; a start moved
  // onto or past a loop of loop ticks (0: no loop) wraps into it. Keys, velocities, channels and the order stay.
  void apply(std::vector<Note>& notes, std::uint32_t ppq, std::uint64_t loop) const;
};

// Plain rounding of recorded notes' starts and ends to the grid. A loop of 0 or less does not wrap; a
// negative loop also puts no upper bound on lengths.
void auto_quantize(std::vector<Note>& notes, Grid grid, std::uint16_t ppq, std::int64_t loop, bool starts, bool ends);

// Velocity levelling: every velocity moves by strength towards a target level.
struct VelocityLevel {
  // The rounded mean velocity of the notes being levelled.
  struct Mean {
    bool operator==(const Mean&) const = default;
  };
  // A fixed velocity.
  struct Value {
    std::uint8_t velocity = 100;
    bool operator==(const Value&) const = default;
  };

  double strength = 1.0;  // 0..1, clamped when used
  std::variant<Mean, Value> target = Mean{};
  bool operator==(const VelocityLevel&) const = default;

  // The level the notes move to, 1..127.
  std::uint8_t level_of(const std::vector<Note>& notes) const;
  // Moves every velocity towards the level.
  void apply(std::vector<Note>& notes, std::uint8_t level) const;
};

// A note list split by a command's scope: every note when no selection is given, else the notes whose
// identity is selected (none with an empty selection). Both keep the list's order.
struct Scoped {
  std::vector<Note> outside;
  std::vector<Note> inside;
};
Scoped split_scope(const std::vector<Note>& notes, const piano::Selection* selection);

}  // namespace style_editor::quantize

/*
 * Moves notes onto a rhythmic grid, evens out velocities and splits notes by selection. Both
 * quantizers get their step length from step, which reads the grid table. Quantize::apply works in
 * floating point with a capture window, strength and swing, whereas auto_quantize snaps fully in
 * integers that saturate instead of wrapping. For velocities, level_of yields the level that the
 * caller then hands to apply.
 */
#include "editing/quantize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace style_editor::quantize {

namespace {

using u64 = std::uint64_t;

struct GridInfo {
  std::string_view name;
  std::string_view label;
  u64 numerator;    // the step is ppq x numerator / denominator
  u64 denominator;
};

// Indexed by the Grid value, so the rows must keep the order of the enum.
constexpr std::array<GridInfo, 8> kInfo = {{
    {"Quarter", "1/4", 1, 1},
    {"Eighth", "1/8", 1, 2},
    {"Sixteenth", "1/16", 1, 4},
    {"ThirtySecond", "1/32", 1, 8},
    {"QuarterTriplet", "1/4 T", 2, 3},
    {"EighthTriplet", "1/8 T", 1, 3},
    {"SixteenthTriplet", "1/16 T", 1, 6},
    {"ThirtySecondTriplet", "1/32 T", 1, 12},
}};

const GridInfo& info(Grid grid) { return kInfo[std::size_t(grid) % kInfo.size()]; }

// A value clamped to lo..hi; not a number counts as lo.
double limit(double value, double lo, double hi) { return std::isnan(value) ? lo : std::clamp(value, lo, hi); }

// A rounded tick position as a tick: 0 below, the largest tick above.
u64 to_tick(double value) {
  // Written as a negation so that a NaN also gives 0.
  if (!(value > 0)) return 0;
  // Converting a double of this size or more to u64 would be undefined.
  if (value >= 18446744073709551616.0) return std::numeric_limits<u64>::max();
  return u64(value);
}

u64 add(u64 a, u64 b) { return a > std::numeric_limits<u64>::max() - b ? std::numeric_limits<u64>::max() : a + b; }

// t to the nearest multiple of s, halves away from zero.
u64 round_to(u64 t, u64 s) {
  const u64 rest = t % s;
  // Comparing with s - rest avoids doubling rest, which could overflow. For t 180 and s 120 the
  // rest is 60, a tie, so the result is 240.
  return rest < s - rest ? t - rest : add(t - rest, s);
}

u64 round_velocity(double v) { return u64(std::clamp(std::round(v), 1.0, 127.0)); }

}  // namespace

std::uint64_t step(Grid grid, std::uint32_t ppq) {
  const GridInfo& g = info(grid);
  // Multiplies before dividing to lose less: 480 ticks at 1/4 T give 960 / 3 = 320. The minimum of
  // 1 keeps the step usable as a divisor.
  return std::max<u64>(u64(ppq) * g.numerator / g.denominator, 1);
}

std::string_view label(Grid grid) { return info(grid).label; }
std::string_view name(Grid grid) { return info(grid).name; }

common::Status json_read(const common::json::Value& v, Grid& out) {
  if (!v.is_string()) return common::json::invalid_type(v, "enum Grid");
  for (Grid grid : kGrids) {
    if (v.as_string() == name(grid)) {
      out = grid;
      return common::ok();
    }
  }
  // These names repeat those in kInfo and must change along with them.
  return common::json::unknown_variant(v, v.as_string(),
                                       {"Quarter", "Eighth", "Sixteenth", "ThirtySecond", "QuarterTriplet",
                                        "EighthTriplet", "SixteenthTriplet", "ThirtySecondTriplet"});
}

void json_write(common::json::Writer& w, Grid grid) { w.string(name(grid)); }

void Quantize::apply(std::vector<Note>& notes, std::uint32_t ppq, std::uint64_t loop) const {
  if (notes.empty()) return;
  const double h = double(step(grid, ppq));
  // A full window reaches half a step to either side; the tiny addition lets exact borderline
  // distances pass despite rounding.
  const double capture = limit(window, 0, 1) * h * 0.5 + 0.000000001;
  const double moved = limit(strength, 0, 1);
  // Swing delays the odd grid lines: with a step of 240 and swing 0.5 they come 60 ticks later.
  const double late = limit(swing, 0, 0.75) * h * 0.5;
  const auto point = [&](double k) { return k * h + (std::fmod(k, 2.0) != 0 ? late : 0.0); };

  for (auto& note : notes) {
    if (starts) {
      const double u = double(note.tick);
      const double w = std::floor(u / h);
      double best = w;
      if (std::abs(point(w - 1) - u) <= std::abs(point(best) - u)) best = w - 1;
      // The strict comparison leaves a tie with the earlier line: without swing, tick 120 on a 240
      // grid goes to 0.
      if (std::abs(point(w + 1) - u) < std::abs(point(best) - u)) best = w + 1;
      const double d = point(best) - u;
      if (std::abs(d) <= capture) {
        u64 start = to_tick(std::round(u + d * moved));
        // A start snapped onto the loop's end wraps to its beginning; loop 0 turns wrapping off.
        if (loop != 0 && start >= loop) start %= loop;
        note.tick = start;
      }
    }
    if (ends) {
      const double length = double(note.len);
      const double snapped = std::max(std::round(length / h) * h, h);
      // Here the length itself is snapped, not the end position. Lengths that round to a single
      // step skip the window test, so at full strength 40 becomes 240 on a 240 grid.
      if (snapped == h || std::abs(snapped - length) <= capture)
        note.len = std::max<u64>(to_tick(std::round(length + (snapped - length) * moved)), 1);
    }
  }
}

void auto_quantize(std::vector<Note>& notes, Grid grid, std::uint16_t ppq, std::int64_t loop, bool starts, bool ends) {
  const u64 s = step(grid, ppq);
  for (auto& note : notes) {
    u64 start = starts ? round_to(note.tick, s) : note.tick;
    u64 length = std::max<u64>(note.len, 1);
    if (ends) {
      // The end is snapped from the original position, independently of the moved start. With step
      // 120, tick 130 and length 40 both snap to 120, so the note gets one whole step.
      const u64 end = round_to(add(note.tick, note.len), s);
      length = (end > start ? end : add(start, s)) - start;
    }
    // Wrapping follows the length calculation, which needs start and end on the same unwrapped
    // line.
    if (loop > 0 && start >= u64(loop)) start -= u64(loop);
    note.tick = start;
    length = std::max<u64>(length, 1);
    // Loop 0 caps lengths at one tick, while a negative loop sets no cap.
    if (loop >= 0) length = std::min(length, std::max<u64>(u64(loop), 1));
    note.len = length;
  }
}

std::uint8_t VelocityLevel::level_of(const std::vector<Note>& notes) const {
  double level = 0;
  if (const auto* value = std::get_if<Value>(&target)) {
    level = value->velocity;
  } else if (!notes.empty()) {
    double sum = 0;
    for (const auto& note : notes) sum += note.vel;
    level = std::round(sum / double(notes.size()));
  }
  // Without a fixed value, an empty list leaves 0, which is raised to 1 here; velocities 60 and 71
  // average to 66.
  return std::uint8_t(round_velocity(level));
}

void VelocityLevel::apply(std::vector<Note>& notes, std::uint8_t level) const {
  const double moved = limit(strength, 0, 1);
  // Strength sets the share of the distance covered: from 60 towards 100 at 0.5 gives 80.
  for (auto& note : notes) note.vel = std::uint8_t(round_velocity(note.vel + (double(level) - note.vel) * moved));
}

Scoped split_scope(const std::vector<Note>& notes, const piano::Selection* selection) {
  Scoped scoped;
  // A null selection puts everything inside, whereas an empty one puts everything outside.
  if (selection == nullptr) {
    scoped.inside = notes;
    return scoped;
  }
  for (const auto& note : notes) (piano::selected(*selection, note) ? scoped.inside : scoped.outside).push_back(note);
  return scoped;
}

}  // namespace style_editor::quantize

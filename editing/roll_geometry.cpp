/*
 * Converts between ticks or keys and the pixels of a scrolled, zoomed roll, and works out which
 * vertical lines to draw. Hit testing goes through note_rect, so a hit follows the same rectangle
 * that callers get for a note. grid_lines takes a step from line_step, collects bar starts through
 * Bars, merges both ascending sequences and labels each tick with number_at. Nothing is kept
 * between calls, and the listed bar starts must be sorted because they are searched by halving.
 */
#include "editing/roll_geometry.h"

#include <algorithm>
#include <cmath>

namespace style_editor::piano {

// A ppq of 0 counts as 1, so that the zoom is not divided by zero.
RollGeometry::RollGeometry(Point origin, float px_per_quarter, float key_height, std::uint32_t ppq)
    : origin(origin),
      px_per_tick(double(px_per_quarter) / double(std::max<std::uint32_t>(ppq, 1))),
      key_height(key_height),
      ppq(double(std::max<std::uint32_t>(ppq, 1))) {}

// Rows count down from key 127 at the top: with rows 10 px high, 25 px below the origin is row 2,
// key 125. The clamp comes before the cast because a double outside the byte's range has no
// defined conversion.
std::uint8_t RollGeometry::key_at(float y) const {
  const double row = std::floor((double(y) - origin.y) / key_height);
  return std::uint8_t(std::clamp(127.0 - row, 0.0, 127.0));
}

Rect RollGeometry::note_rect(const Note& note) const {
  const double x0 = x_of(double(note.tick));
  const double x1 = std::max(x_of(double(note.tick) + double(note.len)), x0 + 3.0);
  const float y = y_of(note.key);
  return {float(x0), y + 1.0f, float(x1), y + key_height - 1.0f};
}

float RollGeometry::content_width(std::uint64_t total_ticks) const {
  return float(double(total_ticks) * px_per_tick) + KEYBOARD_WIDTH + SPARE_WIDTH;
}

std::optional<NoteHit> hit_note(const RollGeometry& geometry, std::span<const Note> notes, Point pointer) {
  for (std::size_t i = notes.size(); i-- > 0;) {
    const Rect r = geometry.note_rect(notes[i]);
    // Widened by 1 px on every side: the whole row's height.
    if (pointer.x >= r.left - 1.0f && pointer.x <= r.right + 1.0f && pointer.y >= r.top - 1.0f &&
        pointer.y <= r.bottom + 1.0f) {
      return NoteHit{i, pointer.x >= r.right - RIGHT_END};
    }
  }
  return std::nullopt;
}

// With starts 0, 1920, 3360 and length 1920, tick 5280 lies one length past the last start and is
// bar 3 + 1 = 4. Tick 5000 gives none.
std::optional<std::uint64_t> Bars::number_at(std::uint64_t tick) const {
  const std::uint64_t step = std::max<std::uint64_t>(length, 1);
  if (starts.empty()) {
    if (tick % step != 0) return std::nullopt;
    return tick / step + 1;
  }
  const std::uint64_t last = starts.back();
  if (tick > last) {
    if ((tick - last) % step != 0) return std::nullopt;
    return starts.size() + (tick - last) / step;
  }
  const auto found = std::lower_bound(starts.begin(), starts.end(), tick);
  if (found == starts.end() || *found != tick) return std::nullopt;
  return std::uint64_t(found - starts.begin()) + 1;
}

// Appends without clearing `out`. A start listed twice goes in once, which lets grid_lines step
// over one entry per tick.
void Bars::starts_between(std::uint64_t from, std::uint64_t to, std::vector<std::uint64_t>& out) const {
  if (from > to) return;
  const std::uint64_t step = std::max<std::uint64_t>(length, 1);
  // Past the listed starts (all of them without a list) bars repeat from `base`.
  std::uint64_t base = 0;
  if (!starts.empty()) {
    for (auto it = std::lower_bound(starts.begin(), starts.end(), from); it != starts.end() && *it <= to; ++it)
      if (out.empty() || out.back() != *it) out.push_back(*it);
    base = starts.back() + step;
    // The second test catches a sum that wrapped past 64 bits: no further bar start can be
    // represented then.
    if (starts.back() >= to || base < starts.back()) return;
  }
  std::uint64_t tick = base;
  // Rounds up to the next repeated start: base 0, step 1920 and from 2000 give 2 steps, tick 3840.
  if (from > base) tick = base + (from - base + step - 1) / step * step;
  for (; tick <= to && tick >= base; tick += step) {
    out.push_back(tick);
    if (tick > UINT64_MAX - step) break;
  }
}

std::uint64_t line_step(std::uint64_t snap, std::uint32_t ppq, float px_per_quarter) {
  const std::uint64_t step = std::max<std::uint64_t>(snap, 1);
  const double p = double(std::max<std::uint32_t>(ppq, 1));
  // At 480 ticks and 20 px per quarter, a snap of 120 gives 5 px and becomes 480; at 24 px it
  // gives exactly 6 and stays.
  return double(step) / p * px_per_quarter < 6.0 ? std::uint64_t(p) : step;
}

std::vector<GridLine> grid_lines(const RollInput& input, float px_per_quarter, std::pair<double, double> visible) {
  std::vector<GridLine> lines;
  const std::uint64_t s = line_step(input.snap, input.ppq, px_per_quarter);
  const std::uint64_t p = std::max<std::uint32_t>(input.ppq, 1);
  // Written as a negation so that NaN also ends here, as does a range wholly before tick 0.
  if (!(visible.second >= 0.0) || !std::isfinite(visible.first) || !std::isfinite(visible.second)) return lines;
  const double first_visible = std::max(visible.first, 0.0);
  // 1.8e19 lies just below 2^64, so the casts to 64 bits below stay in range.
  if (first_visible >= 1.8e19 || visible.second >= 1.8e19) return lines;
  const std::uint64_t first = std::uint64_t(first_visible) / s * s;
  const std::uint64_t last_visible = std::uint64_t(std::floor(visible.second));
  // One step beyond the visible end, held at the largest tick instead of wrapping, then cut to the
  // song's length.
  const std::uint64_t last = std::min(last_visible > UINT64_MAX - s ? UINT64_MAX : last_visible + s, input.total_ticks);
  if (first > last) return lines;

  const Bars bars{input.bar_starts, input.bar_ticks};
  std::vector<std::uint64_t> bar_ticks;
  bars.starts_between(first, last, bar_ticks);

  // The multiples of the step and the bar starts, merged in order.
  auto bar = bar_ticks.begin();
  std::uint64_t tick = first;
  bool steps_left = true;
  while (steps_left || bar != bar_ticks.end()) {
    std::uint64_t next;
    // A bar start off the step gets a line of its own: with step 480 and a bar at 1680, the order
    // is 1440, 1680, 1920. On equal ticks the other branch advances both, giving one line.
    if (!steps_left || (bar != bar_ticks.end() && *bar < tick)) {
      next = *bar++;
    } else {
      next = tick;
      if (bar != bar_ticks.end() && *bar == tick) ++bar;
      // Comparing the distance left, not tick + s, keeps the sum from overflowing and tick from
      // passing `last`.
      if (last - tick < s) steps_left = false;
      else tick += s;
    }
    // Beats are multiples of a quarter from tick 0, not from the bar's start; a bar start then
    // overrides either kind.
    GridLine line{next, next % p == 0 ? GridLine::Kind::Beat : GridLine::Kind::Grid, 0};
    if (const auto number = bars.number_at(next)) {
      line.kind = GridLine::Kind::Bar;
      line.bar = *number;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace style_editor::piano

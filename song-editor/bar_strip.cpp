/*
 * Turns a track's sounding bars into rectangles on a fixed-width strip, and pointer movement on it
 * into a bar range or a jump in the editor. strip_frame comes first: it fits the whole song into
 * the width, and painting, hit testing and the tooltip take their scale or bar count from its
 * result. The drag is kept in SongState, so it lasts over frames and remembers the track it began
 * on. Bars count from 0 here, while bar_range counts from 1 and includes both ends.
 */
#include "song-editor/bar_strip.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace style_editor::song {

namespace {

using BarRun = BarTracks::Run;

// The first run of bars in which the track sounds that ends at or after `from`, whole.
std::optional<BarRun> run_from(const SongState& state, std::uint8_t track, std::uint64_t from) {
  const auto runs = state.bar_tracks.runs_in(track, from, UINT64_MAX);
  if (runs.empty()) return std::nullopt;
  return runs.front();
}

// Bars of one pixel or more are painted one by one; narrower ones as runs, a pixel column at a time.
void paint_bars(const SongState& state, const StripFrame& frame, std::uint8_t track, float left, float top,
                std::vector<StripRect>& out) {
  const double width = frame.bar_width;
  const float y0 = top + 4.0f, y1 = top + STRIP_HEIGHT - 4.0f;
  // Half a pixel stays free on both sides, so neighbouring bars remain apart: at width 4, bar 2
  // covers 8.5 to 11.5. The floor of 1.5 leaves a very narrow bar half a pixel wide instead of
  // turning its rectangle inside out.
  const auto rect = [&](std::uint64_t first, std::uint64_t last) {
    const double x0 = double(first) * width + 0.5;
    const double x1 = double(last) * width + std::max(width, 1.5) - 0.5;
    // The last bars of a long song start within the strip's last half pixel, not past its edge.
    return StripRect{left + float(std::min(x0, double(STRIP_WIDTH) - 0.5)), y0, left + float(std::min(x1, double(STRIP_WIDTH))),
                     y1};
  };
  if (width >= 1.0) {
    for (auto run = run_from(state, track, 0); run; run = run_from(state, track, run->last + 1))
      for (std::uint64_t bar = run->first; bar <= run->last; ++bar) out.push_back(rect(bar, bar));
    return;
  }
  double column = 0;
  // Each pass takes the run at or after the column's bar and joins it to the previous rectangle
  // when they touch. The column grows by at least 1, which bounds the loop at 240 passes however
  // long the song is.
  while (column < STRIP_WIDTH) {
    const auto run = run_from(state, track, std::uint64_t(column / width));
    if (!run) break;
    const StripRect next = rect(run->first, run->last);
    if (!out.empty() && next.x0 <= out.back().x1)
      out.back().x1 = std::max(out.back().x1, next.x1);
    else
      out.push_back(next);
    column = std::max(std::ceil(double(out.back().x1 - left)), column + 1.0);
  }
}

}  // namespace

StripFrame strip_frame(SongState& state, std::optional<std::uint64_t> position) {
  StripFrame frame;
  frame.bars = std::max<std::uint64_t>(state.bar_tracks.size(), 1);
  frame.bar_width = double(STRIP_WIDTH) / double(frame.bars);
  if (!state.song || !position) return frame;
  const SongFacts& facts = song_facts(state);
  const auto at = facts.bars.bar_beat(*position);
  const auto first = facts.signatures.front();
  const double numerator = std::max<std::uint8_t>(first.numerator, 1);
  const double denominator = std::max<std::uint8_t>(first.denominator, 1);
  const double beat = double(facts.ppq) * 4.0 / denominator;
  // With a first signature of 4/4 and ppq 480, bar 2, beat 1, tick 240 gives 2 + 1.5 / 4 = 2.375
  // bar widths.
  frame.playhead = frame.bar_width * (double(at.bar) + (double(at.beat) + double(at.tick) / std::max(beat, 1.0)) / numerator);
  return frame;
}

std::uint64_t strip_bar_at(const StripFrame& frame, float dx) {
  const double bar = std::floor(double(dx) / frame.bar_width);
  // The negated test sends NaN to bar 0 too, as it does points left of the strip. The cap of
  // 1.8e19 then keeps the conversion within 64 bits.
  if (!(bar > 0)) return 0;
  return std::min<std::uint64_t>(std::uint64_t(std::min(bar, 1.8e19)), frame.bars - 1);
}

StripPaint strip_paint(const SongState& state, const StripFrame& frame, std::uint8_t track, float left, float top) {
  StripPaint paint;
  paint.area = {left, top, left + STRIP_WIDTH, top + STRIP_HEIGHT};
  if ((state.op_tracks >> track & 1) != 0) {
    const auto [first, last] = state.bar_range;
    // The first bar is turned to a 0-based left edge, the last one gives its right edge: bars 3 to
    // 5 at width 10 span 20 to 50.
    const double x0 = double(std::max<std::uint64_t>(first, 1) - 1) * frame.bar_width;
    const double x1 = std::min(double(std::max(first, last)) * frame.bar_width, double(STRIP_WIDTH));
    paint.range = StripRect{left + float(std::min(x0, double(STRIP_WIDTH))), top, left + float(x1), top + STRIP_HEIGHT};
  }
  paint_bars(state, frame, track, left, top, paint.bars);
  paint.selected = state.track == track;
  if (frame.playhead && *frame.playhead <= STRIP_WIDTH) paint.playhead = left + float(*frame.playhead);
  return paint;
}

void strip_pointer(SongState& state, const StripFrame& frame, std::uint8_t track, const StripPointer& pointer) {
  const std::uint64_t bar = strip_bar_at(frame, pointer.x);
  if (pointer.pressed) state.bar_drag = std::pair{track, bar};
  // A drag begun on another track's strip must not change the range from this one.
  const bool own_drag = state.bar_drag && state.bar_drag->first == track;
  if ((pointer.pressed || pointer.held) && own_drag) {
    const std::uint64_t anchor = state.bar_drag->second;
    state.bar_range = {std::min(anchor, bar) + 1, std::max(anchor, bar) + 1};
  }
  // Released on the bar it was pressed on: a click. Released on another bar, it chose bars and is no click.
  const bool on_anchor = own_drag && state.bar_drag->second == bar;
  // Reset only after on_anchor is worked out, because that reads the anchor.
  if (pointer.released) state.bar_drag.reset();
  if (pointer.clicked && on_anchor && state.song) {
    state.track = track;
    state.roll.scroll_to = double(state.song->bar_tick(bar));
  }
}

std::string strip_tooltip(const SongState& state, const StripFrame& frame, std::uint8_t track) {
  return fmt::format(
      "Тактов с нотами: {} из {}. Щелчок — дорожка {} в редакторе с этого такта; протянуть — выбрать такты для "
      "операций",
      state.bar_tracks.bars_with(track), frame.bars, track + 1);
}

}  // namespace style_editor::song

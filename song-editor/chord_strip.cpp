/*
 * Lays section and chord marks over equally wide bars, tests the pointer against them and yields
 * the shapes to paint. strip_geometry fixes the scale that tick_x, x_tick, strip_hits and
 * strip_shapes share, so what is painted and what is hit agree only when they get the same
 * geometry. strip_pointer changes just the selection and the drag in SongState; edits of the song
 * come back as a StripAction, which apply_strip_action carries out afterwards. That order keeps
 * the frame and the hit list valid while the strip is still being handled.
 */
#include "song-editor/chord_strip.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace style_editor::song {

namespace {

namespace sp = song_engine::to_player;

constexpr float kMarkText = 13, kBarNumber = 11, kDragText = 10;
using piano::Colour;
constexpr Colour kChordLine{230, 190, 80}, kDragColour{120, 220, 255}, kPositionColour{230, 70, 70}, kWhite{255, 255, 255};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The top of a text of the size centred in a row.
float centred(float row_top, float size) { return row_top + (StripGeometry::kRow - size) / 2; }

bool in_view(float x0, float x1, float view_left, float view_right) { return x1 >= view_left && x0 <= view_right; }

}  // namespace

// Reads only the last entry of both mark lists, so it relies on them being in tick order. A last
// mark in bar index 9 asks for 11 bars, which leaves one whole bar free after it.
StripGeometry strip_geometry(const ChordFrame& frame, float bar_width, float left, float top) {
  std::uint64_t last_mark_bars = 0;
  std::optional<std::uint64_t> last;
  if (!frame.marks().sections.empty()) last = frame.marks().sections.back().first;
  if (!frame.marks().chords.empty()) last = std::max(last.value_or(0), frame.marks().chords.back().first);
  if (last) last_mark_bars = frame.bar_beat(*last).bar + 2;
  StripGeometry geometry;
  geometry.left = left;
  geometry.top = top;
  geometry.bar_width = bar_width;
  geometry.bars = std::max({std::uint64_t(4), frame.song_bars(), last_mark_bars});
  geometry.end = frame.bar_tick(geometry.bars);
  return geometry;
}

// Interpolates inside the bar, so bars of different signatures get the same width. With bars of
// 1920 ticks and 90 points, tick 2400 is a quarter into bar index 1 and lies 112.5 points right of
// the origin.
double tick_x(const ChordFrame& frame, const StripGeometry& geometry, std::uint64_t tick) {
  const std::uint64_t bar = frame.bar_beat(tick).bar;
  const std::uint64_t start = frame.bar_tick(bar), end = frame.bar_tick(bar + 1);
  const double into = double(tick - start) / double(std::max<std::uint64_t>(1, end - start));
  return geometry.origin() + (double(bar) + into) * geometry.bar_width;
}

// The inverse of tick_x, rounded down to a whole tick. Points left of the origin give tick 0;
// points right of the last bar are not clamped and give ticks beyond geometry.end.
std::uint64_t x_tick(const ChordFrame& frame, const StripGeometry& geometry, double x) {
  const double u = std::max(0.0, (x - geometry.origin()) / geometry.bar_width);
  const auto bar = std::uint64_t(u);
  const std::uint64_t start = frame.bar_tick(bar), end = frame.bar_tick(bar + 1);
  return start + std::uint64_t((u - double(bar)) * double(end - start));
}

std::vector<StripHit> strip_hits(const ChordFrame& frame, const StripGeometry& geometry, const TextWidth& width) {
  std::vector<StripHit> hits;
  for (const auto& [tick, name] : frame.marks().sections) {
    const auto x = float(tick_x(frame, geometry, tick));
    hits.push_back({Sel::section(tick), {x, geometry.section_top(), x + width(name) + 8, geometry.section_bottom()}});
  }
  for (const auto& [tick, mark] : frame.marks().chords) {
    const auto x = float(tick_x(frame, geometry, tick));
    hits.push_back({Sel::chord(tick), {x, geometry.chord_top(), x + width(chord_text(mark)) + 8, geometry.chord_bottom()}});
  }
  return hits;
}

std::optional<Sel> hit_at(const std::vector<StripHit>& hits, float x, float y) {
  // Backwards, because marks later in the list are painted over earlier ones: where two boxes of a
  // row overlap, the visible one is hit.
  for (auto hit = hits.rbegin(); hit != hits.rend(); ++hit)
    if (hit->rect.contains(x, y)) return hit->mark;
  return std::nullopt;
}

std::optional<StripAction> strip_pointer(SongState& state, const ChordFrame& frame, const StripGeometry& geometry,
                                         const std::vector<StripHit>& hits, const ChordStripPointer& pointer) {
  std::optional<StripAction> action;
  // The button up and no drop seen (its frame was missed): the drag ends, its mark stays.
  if (!pointer.held && !pointer.drag_stop) state.chord_drag.reset();
  const auto [x, y] = pointer.at.value_or(std::pair{0.0f, 0.0f});
  const std::optional<Sel> hit = pointer.at ? hit_at(hits, x, y) : std::nullopt;
  const auto snapped = [&](Sel::Kind kind) { return chordtrack::snap(frame, x_tick(frame, geometry, x), kind == Sel::Kind::Section ? 1 : 0); };
  // The target starts equal to the origin, so a press released without reaching another snap point
  // moves nothing.
  if (pointer.drag_start && hit) {
    state.chord_sel = *hit;
    state.chord_drag = chordtrack::Drag{hit->kind, hit->tick, hit->tick};
  }
  // Must come before the drop, so that a release frame with a known pointer counts its own place.
  // Without one, the target of an earlier frame stands.
  if (state.chord_drag && pointer.at) state.chord_drag->target = snapped(state.chord_drag->kind);
  // The exchange ends the drag even when the mark lands where it began and no action results.
  if (pointer.drag_stop)
    if (const auto drag = std::exchange(state.chord_drag, std::nullopt); drag && drag->target != drag->origin)
      action = strip::Move{drag->kind, drag->origin, drag->target};
  if (!pointer.at) return action;
  const ChordStripRect r = geometry.rect();
  if (pointer.double_click && !hit && x >= r.x0 && x <= r.x1) {
    if (y >= geometry.section_top() && y <= geometry.section_bottom()) action = strip::Add{Sel::Kind::Section, snapped(Sel::Kind::Section)};
    else if (y >= geometry.chord_top() && y <= geometry.chord_bottom()) action = strip::Add{Sel::Kind::Chord, snapped(Sel::Kind::Chord)};
  }
  if (pointer.secondary_click && hit) action = strip::Delete{*hit};
  // A click on empty space in the mark rows sets no action and leaves an earlier one in place;
  // above those rows it sends the player to the start of the bar under the pointer.
  if (pointer.click || (pointer.double_click && hit)) {
    if (hit) action = strip::Select{*hit};
    else if (y < geometry.section_top()) action = strip::Locate{frame.bar_start(x_tick(frame, geometry, x))};
  }
  return action;
}

void apply_strip_action(StyleEditor& editor, const StripAction& action) {
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // Resolved at compile time for each alternative of the variant. Locate has no test of its
        // own and falls to the last branch, which does nothing without a player control.
        if constexpr (std::is_same_v<A, strip::Select>) {
          editor.song.chord_sel = a.mark;
        } else if constexpr (std::is_same_v<A, strip::Move>) {
          if (a.kind == Sel::Kind::Chord) move_chord(editor, a.from, a.to);
          else move_section(editor, a.from, a.to);
        } else if constexpr (std::is_same_v<A, strip::Add>) {
          if (a.kind == Sel::Kind::Chord) add_chord(editor, a.tick);
          else add_section(editor, a.tick);
        } else if constexpr (std::is_same_v<A, strip::Delete>) {
          chord_delete(editor, a.mark);
        } else if (editor.song.control) {
          editor.song.control->send(sp::Locate{a.tick});
        }
      },
      action);
}

bool strip_delete_key(StyleEditor& editor, platform::FrameInput& input) {
  // The exchange stands first so that the hover flag is cleared on each call, even when a text
  // field has the keyboard. The flag therefore has to be set again in every frame in which the
  // pointer is over the strip.
  if (!std::exchange(editor.song.strip_hovered, false) || input.text_focus || !editor.song.chord_sel) return false;
  for (auto& press : input.presses)
    if (!press.consumed && press.key == platform::Key::Delete && press.plain()) {
      // Marks the press as taken, so that code which checks the flag later does not act on the
      // same key.
      press.consumed = true;
      chord_delete(editor, *editor.song.chord_sel);
      return true;
    }
  return false;
}

Colour section_colour(std::string_view name) {
  if (starts_with(name, "Intro")) return {70, 150, 90};
  if (starts_with(name, "Main")) return {60, 110, 170};
  // Has to be tested before the "Fill" prefix, which would match this name as well.
  if (name == "Fill In BA") return {140, 90, 170};
  if (starts_with(name, "Fill")) return {190, 130, 50};
  if (starts_with(name, "Ending")) return {180, 70, 70};
  return {110, 110, 110};
}

piano::Painting strip_shapes(const SongState& state, const ChordFrame& frame, const StripGeometry& g,
                             const TextWidth& width, const StripTheme& theme, float view_left, float view_right) {
  constexpr auto kTopLeft = piano::Paint::Anchor::TopLeft;
  piano::Painting painting;
  const ChordStripRect r = g.rect();
  painting.fill({r.x0, g.section_top(), r.x1, g.chord_bottom()}, theme.background, 2);

  // Bar lines and numbers in view.
  const double first = std::floor((double(view_left) - g.origin()) / g.bar_width);
  const double last = std::ceil((double(view_right) - g.origin()) / g.bar_width);
  // Clamped while still a double, since converting a negative value to an unsigned integer is
  // undefined. A view starting at 300 with origin 2 and width 90 begins at bar index 3.
  const auto from = std::uint64_t(std::clamp(first, 0.0, double(g.bars)));
  const auto to = std::uint64_t(std::clamp(last, 0.0, double(g.bars)));
  // Runs up to and including g.bars when in view: that line closes the last bar and gets no
  // number.
  for (std::uint64_t i = from; i <= to; ++i) {
    const auto x = float(g.origin() + double(i) * g.bar_width);
    painting.line({x, r.y0}, {x, r.y1}, theme.line, 1);
    // Bars narrower than 40 points would crowd their numbers, so only 1, 5, 9 and so on are
    // written.
    if (i < g.bars && (g.bar_width >= 40 || i % 4 == 0))
      painting.text({x + 3, r.y0}, fmt::format("{}", i + 1), kBarNumber, theme.weak_text, kTopLeft);
  }

  // Section blocks, each up to the next one.
  const auto& sections = frame.marks().sections;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto& [tick, name] = sections[i];
    const auto x = float(tick_x(frame, g, tick));
    // The last section has no successor and runs to the end of the strip. The minimum of 2 points
    // below keeps a very short section visible.
    const std::uint64_t next = i + 1 < sections.size() ? sections[i + 1].first : g.end;
    const float x1 = std::max(float(tick_x(frame, g, next)), x + 2);
    if (!in_view(x, x1, view_left, view_right)) continue;
    const Colour c = section_colour(name);
    const piano::Rect block{x, g.section_top() + 1, x1, g.section_bottom() - 1};
    const auto dim = [](std::uint8_t v) { return std::uint8_t(std::lround(v * 0.55)); };
    painting.fill(block, {dim(c.r), dim(c.g), dim(c.b), 140}, 3);
    painting.fill({x, block.top, x + 3, block.bottom}, c);
    if (state.chord_sel == Sel::section(tick)) painting.outline(block, kWhite, 2, 3);
    painting.text({x + 6, centred(g.section_top(), kMarkText)}, name, kMarkText, kWhite, kTopLeft);
  }

  // Chord boxes.
  for (const auto& [tick, mark] : frame.marks().chords) {
    const auto x = float(tick_x(frame, g, tick));
    const std::string text = chord_text(mark);
    // The same width as in strip_hits; change both together, or clicks will miss the painted box.
    // The 8 points are the text's margins, 4 on either side.
    const float x1 = x + width(text) + 8;
    if (!in_view(x, x1, view_left, view_right)) continue;
    const bool selected = state.chord_sel == Sel::chord(tick);
    painting.fill({x, g.chord_top() + 1, x1, g.chord_bottom() - 1}, selected ? theme.highlight : theme.fill, 3);
    painting.line({x, g.chord_top()}, {x, g.chord_bottom()}, kChordLine, 2);
    painting.text({x + 4, centred(g.chord_top(), kMarkText)}, text, kMarkText, theme.text, kTopLeft);
  }

  // A drag in progress: where the mark would land.
  if (state.chord_drag) {
    const bool section = state.chord_drag->kind == Sel::Kind::Section;
    const float top = section ? g.section_top() : g.chord_top(), bottom = section ? g.section_bottom() : g.chord_bottom();
    const auto x = float(tick_x(frame, g, state.chord_drag->target));
    painting.line({x, top}, {x, bottom}, kDragColour, 2);
    painting.text({x + 3, bottom - kDragText}, mark_position_text(frame, state.chord_drag->target), kDragText, kDragColour,
                  kTopLeft);
  }

  // A position beyond the shown bars is held at the strip's right end.
  const auto x = float(tick_x(frame, g, std::min(frame.position, g.end)));
  painting.line({x, r.y0}, {x, r.y1}, kPositionColour, 1.5f);
  return painting;
}

}  // namespace style_editor::song

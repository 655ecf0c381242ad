#include "editing/roll_frame.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "editing/note_name.h"

namespace style_editor::piano {

namespace {

// A black key's pitch class.
bool black(std::uint8_t key) {
  const int pc = key % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// The key rows that reach into the visible part, from the top.
std::pair<int, int> visible_keys(const RollGeometry& g, const Rect& visible) {
  const int top = g.key_at(visible.top);
  const int bottom = g.key_at(visible.bottom);
  return {top, bottom};
}

Colour line_colour(const RollPalette& colours, GridLine::Kind kind) {
  switch (kind) {
    case GridLine::Kind::Bar: return colours.bar;
    case GridLine::Kind::Beat: return colours.beat;
    case GridLine::Kind::Grid: return colours.grid;
  }
  return colours.grid;
}

bool by_fields(const Note& a, const Note& b) {
  return std::tie(a.tick, a.len, a.key, a.vel, a.channel, a.off_vel) <
         std::tie(b.tick, b.len, b.key, b.vel, b.channel, b.off_vel);
}

// The notes of the roll: the preview's while a drag shows one. A changed note of the preview that equals no note of
// the input is being dragged and shows as selected; an equal note would have the same rectangle, so only the visible
// notes of the input are looked at.
void paint_notes(const RollInput& input, const PianoRoll& roll, const std::optional<RollEdit>& preview,
                 const RollGeometry& g, const Rect& visible, const RollPalette& colours, Painting& painting) {
  const std::span<const Note> shown = preview ? std::span<const Note>(preview->notes) : input.notes;
  std::vector<Note> visible_input;
  if (preview) {
    for (const auto& note : input.notes)
      if (reaches(g.note_rect(note), visible)) visible_input.push_back(note);
    std::sort(visible_input.begin(), visible_input.end(), by_fields);
  }
  const SelectionTest is_selected(roll.selection);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Note& note = shown[i];
    const Rect r = g.note_rect(note);
    if (!reaches(r, visible)) continue;
    bool highlighted = is_selected(note);
    if (!highlighted && preview && !(i < input.notes.size() && input.notes[i] == note))
      highlighted = !std::binary_search(visible_input.begin(), visible_input.end(), note, by_fields);
    const Colour base = highlighted ? colours.selected : colours.note;
    painting.fill(r, note_fill(base, note.vel), 2.0f);
    painting.outline(r, base, 1.0f, 2.0f);
  }
  for (const auto& note : input.take_notes) {
    const Rect r = g.note_rect(note);
    if (reaches(r, visible)) painting.fill(r, colours.take, 2.0f);
  }
}

void paint_roll(const RollInput& input, const PianoRoll& roll, const std::optional<RollEdit>& preview,
                const RollGeometry& g, const Rect& v, float keyboard_left, std::optional<Point> pointer,
                const RollPalette& colours, Painting& painting) {
  const float kl = keyboard_left;
  const float ke = kl + KEYBOARD_WIDTH;
  const float h = g.key_height;
  const auto [top_key, bottom_key] = visible_keys(g, v);

  // 1. The background.
  painting.fill(v, colours.background);
  // 2. Rows of black keys, lines under C rows.
  for (int k = top_key; k >= bottom_key; --k) {
    const float y = g.y_of(std::uint8_t(k));
    if (black(std::uint8_t(k))) painting.fill({ke, y, v.right, y + h}, colours.black_row);
    if (k % 12 == 0) painting.line({ke, y + h}, {v.right, y + h}, colours.grid, 1.0f);
  }
  // 3. Grid, beat and bar lines, bar numbers.
  for (const GridLine& line : grid_lines(input, roll.px_per_quarter, roll.visible)) {
    const float x = float(g.x_of(double(line.tick)));
    const bool bar = line.kind == GridLine::Kind::Bar;
    painting.line({x, v.top}, {x, v.bottom}, line_colour(colours, line.kind), bar ? 1.5f : 1.0f);
    if (bar && line.tick < input.total_ticks)
      painting.text({x + 3.0f, v.top + 2.0f}, fmt::format("{}", line.bar), 11.0f, colours.bar, Paint::Anchor::TopLeft);
  }
  // 4, 5. Notes, then the running recording's.
  paint_notes(input, roll, preview, g, v, colours, painting);
  // 6. The playhead.
  if (input.playhead) {
    const float x = float(g.x_of(double(*input.playhead)));
    painting.line({x, v.top}, {x, v.bottom}, colours.playhead, 2.0f);
  }
  // 7. The keyboard over the grid's left edge.
  for (int k = top_key; k >= bottom_key; --k) {
    const auto key = std::uint8_t(k);
    const float y = g.y_of(key);
    painting.fill({kl, y, ke, y + h}, colours.background);
    painting.fill({kl, y, kl + 42.0f, y + h - 1.0f}, black(key) ? colours.black_key : colours.white_key);
    // A whole size, which the look makes its fonts in: drawn smaller than made, the minus of "C-1" is lost.
    if (key % 12 == 0)
      painting.text({kl + 2.0f, y + h / 2.0f}, note_name(key), std::floor(std::min(h, 11.0f)), colours.key_label,
                    Paint::Anchor::LeftCentre);
  }
  // 8. The selection box.
  if (roll.drag && roll.drag->kind == RollDrag::Kind::Box && pointer) {
    const Point a = roll.drag->start;
    const Point b = *pointer;
    painting.outline({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)},
                     colours.selected, 1.0f);
  }
}

// The selection after a box: every note whose rectangle touches it.
void select_box(PianoRoll& roll, const RollInput& input, const RollGeometry& g, Point a, Point b, bool ctrl) {
  const Rect box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  if (!ctrl) roll.selection.clear();
  for (const auto& note : input.notes)
    if (reaches(g.note_rect(note), box)) roll.selection.insert(id(note));
}

// A moved or resized list: the notes that were selected before stay selected by their position.
void select_by_position(PianoRoll& roll, std::span<const Note> before, std::span<const Note> after) {
  Selection next;
  const SelectionTest was_selected(roll.selection);
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i)
    if (was_selected(before[i])) next.insert(id(after[i]));
  roll.selection = std::move(next);
}

// A click on the grid: on a note it selects, else it adds one.
std::optional<RollEdit> click(PianoRoll& roll, const RollInput& input, const RollGeometry& g, Point at, bool ctrl) {
  if (const auto hit = hit_note(g, input.notes, at)) {
    const NoteId clicked = id(input.notes[hit->index]);
    if (!ctrl) {
      roll.selection = {clicked};
    } else if (!roll.selection.erase(clicked)) {
      roll.selection.insert(clicked);
    }
    return std::nullopt;
  }
  const std::uint64_t s = std::max<std::uint64_t>(input.snap, 1);
  const double tick = std::floor(std::max(g.tick_at(at.x), 0.0) / double(s)) * double(s);
  if (!(tick < double(input.total_ticks))) return std::nullopt;
  const Note note{std::uint64_t(tick), s, g.key_at(at.y), 100, input.note_channel, 0};
  RollEdit edit{std::vector<Note>(input.notes.begin(), input.notes.end()), NEW_NOTE};
  edit.notes.push_back(note);
  roll.selection = {id(note)};
  roll.audition = {note.key, 100};
  return edit;
}

std::optional<RollEdit> remove(PianoRoll& roll, const RollInput& input, const RollGeometry& g, Point at) {
  const auto hit = hit_note(g, input.notes, at);
  if (!hit) return std::nullopt;
  RollEdit edit{std::vector<Note>(input.notes.begin(), input.notes.end()), DELETE_NOTE};
  edit.notes.erase(edit.notes.begin() + std::ptrdiff_t(hit->index));
  roll.selection.erase(id(input.notes[hit->index]));
  return edit;
}

// Ctrl with the wheel zooms about the pointer: the tick under it stays under it.
void zoom(PianoRoll& roll, const RollInput& input, const RollGeometry& g, Point at, float factor) {
  const double p = double(std::max<std::uint32_t>(input.ppq, 1));
  const double w = roll.px_per_quarter;
  const double tp = std::max(g.tick_at(at.x), 0.0);
  const double t0 = std::max(roll.visible.first, 0.0);
  const double next = std::clamp(w * double(factor), double(MIN_PX_PER_QUARTER), double(MAX_PX_PER_QUARTER));
  const double first = std::max(tp - (w / next) * (tp - t0), 0.0);
  roll.px_per_quarter = float(next);
  roll.scroll_to = first + p * 30.0 / next;
}

}  // namespace

ScrollRequest start_frame(PianoRoll& roll, const RollInput& input) {
  roll.keep_view_in_range();
  ScrollRequest out;
  if (roll.view != input.view) {
    roll.view = input.view;
    double mean = 60.0;
    if (!input.notes.empty()) {
      double sum = 0.0;
      for (const auto& note : input.notes) sum += note.key;
      mean = sum / double(input.notes.size());
    }
    roll.scroll_y = float(std::max(double(roll.key_height) * (127.0 - mean) - 150.0, 0.0));
    roll.selection.clear();
  }
  const double p = double(std::max<std::uint32_t>(input.ppq, 1));
  const auto offset = [&](double tick) { return float(std::max(tick / p * roll.px_per_quarter - 30.0, 0.0)); };
  if (const auto tick = std::exchange(roll.scroll_to, std::nullopt)) {
    if (std::isfinite(*tick)) out.x = offset(*tick);
  } else if (roll.follow && input.playhead) {
    const auto [first, last] = roll.visible;
    const double at = double(*input.playhead);
    if (last > first && (at < first || at > last - 0.05 * (last - first))) out.x = offset(at);
  }
  if (const auto y = std::exchange(roll.scroll_y, std::nullopt)) {
    if (std::isfinite(*y)) out.y = std::max(*y, 0.0f);
  }
  return out;
}

RollOutcome roll_frame(PianoRoll& roll, const RollInput& input, const AreaView& area, const RollPointer& pointer,
                       bool dark, Painting& painting) {
  RollOutcome out;
  const RollPalette colours = roll_palette(dark);
  const RollGeometry g(area.origin, roll.px_per_quarter, roll.key_height, input.ppq);
  const Rect& v = area.visible;
  const float kl = std::max(v.left, area.origin.x);
  const float ke = kl + KEYBOARD_WIDTH;
  roll.visible = {g.tick_at(ke), g.tick_at(v.right)};
  const std::optional<Point> at = pointer.at;
  const bool on_grid = at && at->x > ke;

  // 1. A press sounds the key or the note under it.
  if (pointer.pressed && pointer.hovered && at) {
    if (at->x <= ke) {
      roll.audition = {g.key_at(at->y), 100};
    } else if (const auto hit = hit_note(g, input.notes, *at)) {
      roll.audition = {input.notes[hit->index].key, input.notes[hit->index].vel};
    }
  }
  // 2. A drag on the grid: a box from empty grid, else the note joins the selection and moves or resizes.
  if (pointer.drag_started && pointer.drag_started->x > ke) {
    const Point start = *pointer.drag_started;
    if (const auto hit = hit_note(g, input.notes, start)) {
      const Note& note = input.notes[hit->index];
      if (!roll.selection.contains(id(note))) {
        if (!pointer.ctrl) roll.selection.clear();
        roll.selection.insert(id(note));
      }
      roll.drag = RollDrag{hit->right_end ? RollDrag::Kind::Resize : RollDrag::Kind::Move, hit->index, start, note.key};
    } else {
      roll.drag = RollDrag{RollDrag::Kind::Box, 0, start, std::nullopt};
    }
  }
  // 3. The drag's preview; a moved anchor sounds each new key.
  std::optional<RollEdit> preview;
  if (roll.drag && at) {
    preview = roll.preview(input, *at);
    if (preview && roll.drag->kind == RollDrag::Kind::Move && roll.drag->anchor < preview->notes.size()) {
      const Note& anchor = preview->notes[roll.drag->anchor];
      if (roll.drag->auditioned != anchor.key) {
        roll.audition = {anchor.key, anchor.vel};
        roll.drag->auditioned = anchor.key;
      }
    }
  }
  // 4. Painting.
  paint_roll(input, roll, preview, g, v, kl, at, colours, painting);
  // 5. The pointer's shape over a note.
  if (pointer.hovered && on_grid) {
    if (const auto hit = hit_note(g, input.notes, *at))
      out.cursor = hit->right_end ? Cursor::ResizeHorizontal : Cursor::Grab;
  }
  // 6. The drag's end: the box selects, a move or resize that changed something is the edit.
  if (pointer.drag_stopped) {
    const auto drag = std::exchange(roll.drag, std::nullopt);
    if (drag && at) {
      if (drag->kind == RollDrag::Kind::Box) {
        select_box(roll, input, g, drag->start, *at, pointer.ctrl);
      } else if (drag->kind == RollDrag::Kind::Move || drag->kind == RollDrag::Kind::Resize) {
        roll.drag = drag;
        auto done = roll.preview(input, *at);
        roll.drag.reset();
        if (done && !std::equal(done->notes.begin(), done->notes.end(), input.notes.begin(), input.notes.end())) {
          select_by_position(roll, input.notes, done->notes);
          out.edit = std::move(done);
        }
      }
    }
  } else if (pointer.clicked && on_grid) {
    // 7. A click selects a note or adds one.
    out.edit = click(roll, input, g, *at, pointer.ctrl);
  }
  // 8. A secondary click deletes the note under the pointer.
  if (!out.edit && pointer.secondary_clicked && on_grid) out.edit = remove(roll, input, g, *at);

  if (pointer.hovered && at && std::isfinite(pointer.zoom) && pointer.zoom > 0.0f && pointer.zoom != 1.0f)
    zoom(roll, input, g, *at, pointer.zoom);
  return out;
}

RollOutcome lane_frame(PianoRoll& roll, const RollInput& input, const AreaView& lane, const RollPointer& pointer,
                       bool dark, Painting& painting) {
  RollOutcome out;
  const RollPalette colours = roll_palette(dark);
  const RollGeometry g(lane.origin, roll.px_per_quarter, roll.key_height, input.ppq);
  const Rect& v = lane.visible;
  const std::optional<Point> at = pointer.at;
  const float bottom = lane.origin.y + LANE_HEIGHT;

  // 1. Background and label.
  painting.fill(v, colours.background);
  painting.text({std::max(v.left, lane.origin.x) + 2.0f, lane.origin.y + LANE_HEIGHT / 2.0f}, "Velocity", 10.0f,
                colours.lane_label, Paint::Anchor::LeftCentre);
  // 2. A drag from the nearest stem within reach.
  if (pointer.drag_started) {
    const Point start = *pointer.drag_started;
    std::optional<std::size_t> nearest;
    double distance = 0.0;
    for (std::size_t i = 0; i < input.notes.size(); ++i) {
      const double d = std::abs(g.x_of(double(input.notes[i].tick)) - start.x);
      if (d <= STEM_PICK && (!nearest || d < distance)) {
        nearest = i;
        distance = d;
      }
    }
    if (nearest) roll.drag = RollDrag{RollDrag::Kind::Velocity, *nearest, start, std::nullopt};
  }
  const bool velocity_drag = roll.drag && roll.drag->kind == RollDrag::Kind::Velocity;
  // 3. The preview's stems while a stem is dragged.
  std::optional<RollEdit> preview;
  if (velocity_drag && at) preview = roll.preview(input, *at);
  const std::span<const Note> shown = preview ? std::span<const Note>(preview->notes) : input.notes;
  // 4. Stems.
  const SelectionTest is_selected(roll.selection);
  for (const auto& note : shown) {
    const double x = g.x_of(double(note.tick));
    if (x < v.left - 2.0 || x > v.right + 2.0) continue;
    const float top = bottom - float(note.vel) / 127.0f * STEM_HEIGHT;
    painting.line({float(x), bottom}, {float(x), top}, is_selected(note) ? colours.selected : colours.note, 3.0f);
  }
  // 5. The drag's end: changed velocities are the edit.
  if (pointer.drag_stopped && velocity_drag) {
    if (preview && !std::equal(preview->notes.begin(), preview->notes.end(), input.notes.begin(), input.notes.end()))
      out.edit = std::move(preview);
    roll.drag.reset();
  }
  return out;
}

float dragged_height(float height, float dy) {
  if (!std::isfinite(dy)) return std::clamp(height, MIN_HEIGHT, MAX_HEIGHT);
  return std::clamp(height + dy, MIN_HEIGHT, MAX_HEIGHT);
}

}  // namespace style_editor::piano

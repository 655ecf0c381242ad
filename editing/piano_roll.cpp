/*
 * Works out what a drag would do to the notes and splits note lists by the selection. preview
 * changes neither the roll nor its input: it edits a copy of the whole list and returns that with
 * an undo label. Selection goes by a note's identity, not its position, while the drag's anchor is
 * a position. The zoom values that keep_view_in_range limits are divisors in preview, so they must
 * not be zero there.
 */
#include "editing/piano_roll.h"

#include <algorithm>
#include <cmath>

namespace style_editor::piano {

namespace {

// Finiteness is tested first because clamp would let a NaN through; positive infinity also becomes
// lo, not hi.
float in_range(float value, float lo, float hi) { return std::isfinite(value) ? std::clamp(value, lo, hi) : lo; }

}  // namespace

std::optional<RollEdit> PianoRoll::preview(const RollInput& input, Point pointer) const {
  if (!drag || drag->kind == RollDrag::Kind::Box) return std::nullopt;
  const auto& notes = input.notes;
  // The list may be shorter than the anchor's position. Move then snaps the distance alone, Resize
  // never needs the anchor, and Velocity gives up.
  const bool has_anchor = drag->anchor < notes.size();
  if (drag->kind == RollDrag::Kind::Velocity && !has_anchor) return std::nullopt;
  if (!std::isfinite(pointer.x) || !std::isfinite(pointer.y)) return std::nullopt;

  const double p = double(std::max<std::uint32_t>(input.ppq, 1));
  // Pixels to ticks: at 480 ticks and 96 pixels per quarter, 48 pixels are 240 ticks.
  const double dx = p * double(pointer.x - drag->start.x) / double(px_per_quarter);
  const double dy = double(pointer.y) - double(drag->start.y);
  const double s = double(std::max<std::uint64_t>(input.snap, 1));
  const SelectionTest is_selected(selection);
  RollEdit out{std::vector<Note>(notes.begin(), notes.end()), {}};

  switch (drag->kind) {
    case RollDrag::Kind::Move: {
      double delta = std::round(dx / s) * s;
      if (has_anchor) {
        const double anchor = double(notes[drag->anchor].tick);
        // Snaps the anchor's landing place and moves the others by the same amount. Anchor 130, dx
        // 100 and snap 120 land on 240, so delta is 110.
        delta = std::round((anchor + dx) / s) * s - anchor;
      }
      // Screen y grows downwards, so the sign is turned to make an upward drag raise the key.
      const double keys = -std::round(dy / double(key_height));
      const double last = input.total_ticks == 0 ? 0.0 : double(input.total_ticks - 1);
      for (auto& note : out.notes) {
        // Must be tested before the note changes, as tick and key are part of its identity. Each
        // note is clamped by itself, so a group pushed against an edge loses its spacing.
        if (!is_selected(note)) continue;
        note.tick = std::uint64_t(std::clamp(double(note.tick) + delta, 0.0, last));
        note.key = std::uint8_t(std::clamp(double(note.key) + keys, 0.0, 127.0));
      }
      out.label = MOVE_NOTES;
      break;
    }
    case RollDrag::Kind::Resize: {
      const double delta = std::round(dx / s) * s;
      // Half a snap step, at least one tick: snap 120 gives 60. Shorter selected notes are raised
      // to it even when delta is 0.
      const double shortest = std::max(std::floor(s / 2.0), 1.0);
      for (auto& note : out.notes)
        if (is_selected(note)) note.len = std::uint64_t(std::max(double(note.len) + delta, shortest));
      out.label = NOTE_LENGTHS;
      break;
    }
    case RollDrag::Kind::Velocity: {
      const Note& anchor = notes[drag->anchor];
      // 64 pixels span 127 steps: from velocity 64, 16 pixels upwards give 95.75, rounded to 96.
      const auto velocity = std::uint8_t(std::clamp(std::round(double(anchor.vel) - dy * 127.0 / 64.0), 1.0, 127.0));
      if (is_selected(anchor)) {
        for (auto& note : out.notes)
          if (is_selected(note)) note.vel = velocity;
      }
      // Covers an anchor outside the selection, which then changes alone.
      out.notes[drag->anchor].vel = velocity;
      out.label = VELOCITY;
      break;
    }
    case RollDrag::Kind::Box:
      break;
  }
  return out;
}

std::vector<Note> PianoRoll::selected(std::span<const Note> notes) const {
  std::vector<Note> out;
  const SelectionTest is_selected(selection);
  for (const auto& note : notes)
    if (is_selected(note)) out.push_back(note);
  return out;
}

std::vector<Note> PianoRoll::without_selection(std::span<const Note> notes) const {
  std::vector<Note> out;
  const SelectionTest is_selected(selection);
  for (const auto& note : notes)
    if (!is_selected(note)) out.push_back(note);
  return out;
}

void PianoRoll::keep_view_in_range() {
  px_per_quarter = in_range(px_per_quarter, MIN_PX_PER_QUARTER, MAX_PX_PER_QUARTER);
  key_height = in_range(key_height, MIN_KEY_HEIGHT, MAX_KEY_HEIGHT);
  height = in_range(height, MIN_HEIGHT, MAX_HEIGHT);
}

}  // namespace style_editor::piano

/*
 * Turns step keys and rest, tie or back actions into steps, and each change of notes into a
 * StepEdit for the caller to apply. StepRec::input gathers a chord until no key is held, then
 * commits it at the cursor; action adds, lengthens or takes back steps on the same list. The
 * stored steps must match the notes already written, since a tie or back finds them by tick,
 * length and key.
 */
#include "song-engine/step.h"

#include <algorithm>
#include <limits>

namespace song_engine::step {

void StepEdit::apply_to(std::vector<Note>& notes) const {
  // Each entry erases one note at most, so duplicates need an entry each; a note no longer in the
  // list is skipped.
  for (const Note& gone : remove) {
    const auto at = std::find_if(notes.begin(), notes.end(), [&](const Note& n) {
      return n.tick == gone.tick && n.len == gone.len && n.key == gone.key;
    });
    if (at != notes.end()) notes.erase(at);
  }
  notes.insert(notes.end(), add.begin(), add.end());
}

void StepEdit::apply(song_format::Song& song) const {
  const u8 channel = track & 0x0F;
  std::vector<Note> notes = song.tracks[channel].notes(song.end_tick());
  apply_to(notes);
  song.set_notes(channel, std::move(notes));
}

std::vector<u8> StepRec::forget_keys() {
  // With held cleared, later releases of these keys are ignored by input.
  held.fill(false);
  std::vector<u8> keys;
  for (const auto& [key, velocity] : std::exchange(chord, {})) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

u64 StepRec::step_ticks(u32 ppq) const {
  // At 480 PPQ a quarter is 1920 >> 2 = 480 ticks, dotted 720, triplet 320, and both together 480.
  u32 step = (4 * ppq) >> std::min<u8>(note_value, THIRTY_SECOND);
  if (dotted) step += step / 2;
  if (triplet) step = step * 2 / 3;
  return std::max<u32>(step, 1);
}

std::optional<StepEdit> StepRec::input(const rec::StepKey& message, u32 ppq) {
  const u8 kind = message.status & 0xF0, key = message.data1 & 0x7F;
  if (kind == 0x90 && message.data2 > 0) {
    if (held[key]) return std::nullopt;
    held[key] = true;
    // A key struck again while others are held stays in the chord once, with its first velocity.
    const bool in_chord = std::any_of(chord.begin(), chord.end(), [&](const auto& k) { return k.first == key; });
    if (!in_chord) chord.emplace_back(key, message.data2);
    return std::nullopt;
  }
  if (kind != 0x80 && kind != 0x90) return std::nullopt;
  if (!held[key]) return std::nullopt;
  held[key] = false;
  if (std::find(held.begin(), held.end(), true) != held.end()) return std::nullopt;

  // The last key is up: the chord becomes a step at the cursor.
  if (chord.empty()) return std::nullopt;
  if (limited && cursor >= end) {
    chord.clear();
    return std::nullopt;
  }
  const u64 step = step_ticks(ppq);
  // The last step is cut to the room left; the check above keeps the subtraction from wrapping.
  const u64 length = limited ? std::min(step, end - cursor) : step;
  // A step of 480 with gate 1 sounds for 480 * 80 / 100 = 384 ticks.
  const u64 note_length = std::max<u64>(1, length * GATES[std::min<u8>(gate, 2)] / 100);
  auto played = std::exchange(chord, {});
  std::stable_sort(played.begin(), played.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Note> notes;
  for (const auto& [k, v] : played) {
    const u8 vel = std::clamp<u8>(fixed_velocity ? velocity : v, 1, 127);
    notes.push_back(Note{cursor, note_length, k, vel, track, 0});
  }
  // The step keeps a copy, as the edit takes the notes by move below.
  steps.push_back(Step{notes, cursor, length});
  cursor += length;
  return StepEdit{{}, std::move(notes), track};
}

std::optional<StepEdit> StepRec::action(u8 action, u32 ppq) {
  const u64 step = step_ticks(ppq);
  const u64 room = limited ? (end > cursor ? end - cursor : 0) : std::numeric_limits<u64>::max();
  switch (action) {
    case rec::StepAction::REST: {
      if (room == 0) return std::nullopt;
      const u64 length = std::min(step, room);
      steps.push_back(Step{{}, cursor, length});
      cursor += length;
      return std::nullopt;
    }
    case rec::StepAction::TIE: {
      if (room == 0 || steps.empty()) return std::nullopt;
      const u64 length = std::min(step, room);
      Step& last = steps.back();
      last.length += length;
      cursor += length;
      if (last.notes.empty()) return std::nullopt;
      // The edit must remove the notes at their old length. They grow by the whole added length,
      // so 384 plus a step of 480 gives 864.
      std::vector<Note> before = last.notes;
      for (Note& note : last.notes) note.len += length;
      return StepEdit{std::move(before), last.notes, track};
    }
    default: {
      if (steps.empty()) return std::nullopt;
      Step last = std::move(steps.back());
      steps.pop_back();
      // Going back to the start undoes a step together with its ties.
      cursor = last.start;
      held.fill(false);
      chord.clear();
      if (last.notes.empty()) return std::nullopt;
      return StepEdit{std::move(last.notes), {}, track};
    }
  }
}

}  // namespace song_engine::step

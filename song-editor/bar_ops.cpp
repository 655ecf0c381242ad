/*
 * Edits a song bar by bar: a 1-based, inclusive bar range and a 16-bit track mask in the state
 * become a half-open tick span, and the chosen operation changes the notes and events inside it.
 * run_bar_op resolves the span once, makes each change to the song through edit and then appends a
 * message for the user. Copy only reads the song and leaves a clip in the state, which a later
 * Paste rescales and places. The small helpers above it keep the bar fields in order, decide
 * whether an operation is available and word its texts.
 */
#include "song-editor/bar_ops.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "editing/quantize.h"
#include "song-editor/document.h"
#include "song-editor/song_position.h"
#include "song-format/ops.h"

namespace style_editor::songedit {

// The index counts from 0 and the text from 1. An index past the names, a missing name and an
// empty one all give the bare number.
std::string track_name(const song::SongFacts& facts, std::size_t track) {
  const auto name = track < facts.track_names.size() ? facts.track_names[track] : std::nullopt;
  if (!name || name->empty()) return fmt::format("{}", track + 1);
  return fmt::format("{} {}", track + 1, *name);
}

}  // namespace style_editor::songedit

namespace style_editor::song {

namespace {

using sty_format::edit::Note;

// Bars are numbered from 1 here but bar_tick counts from 0. Bar 0 is read as bar 1, since
// subtracting from it would wrap the unsigned number.
std::uint64_t bar_start(const song_format::Song& song, std::uint64_t bar) { return song.bar_tick(bar == 0 ? 0 : bar - 1); }

// Stops at the largest 64-bit value, as a wrapped product would open a gap far shorter than the
// pasted bars. The test for zero guards the division.
std::uint64_t saturated_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// The notes of a track starting in [start, end) changed by `change`; the others stay. The track's notes are
// written anew only when they changed.
template <typename Change>
void change_notes_in(song_format::Song& song, std::uint8_t track, const BarSpan& span, Change&& change) {
  const auto notes = song.tracks[track].notes(song.end_tick());
  std::vector<Note> changed = notes;
  for (Note& note : changed)
    if (note.tick >= span.start && note.tick < span.end) change(note);
  if (changed != notes) song.set_notes(track, std::move(changed));
}

// Only notes starting inside the span are handed to the quantizer, so those outside keep their
// place.
void quantize_in(song_format::Song& song, std::uint8_t track, const BarSpan& span, const quantize::Quantize& settings) {
  const auto notes = song.tracks[track].notes(song.end_tick());
  std::vector<Note> kept, chosen;
  for (const Note& note : notes) (note.tick >= span.start && note.tick < span.end ? chosen : kept).push_back(note);
  if (chosen.empty()) return;
  const std::vector<Note> before = chosen;
  settings.apply(chosen, song.ppq, 0);
  // Notes already on the grid: the track stays as it is (writing it anew would renumber its events).
  if (chosen == before) return;
  // The list is no longer in tick order after this: the untouched notes come first, then the
  // quantized ones.
  kept.insert(kept.end(), chosen.begin(), chosen.end());
  song.set_notes(track, std::move(kept));
}

// Ticks in the clip are relative to the start of the span, so it can be placed at any bar.
songedit::BarClip copy_bars(const song_format::Song& song, const BarSpan& span, std::uint16_t mask) {
  songedit::BarClip clip;
  // The length is that of the whole span, not up to the last note, so silent bars at the end still
  // count when the clip is repeated.
  clip.bars.len = span.end - span.start;
  clip.bars.ppq = song.ppq;
  const std::uint64_t until = song.end_tick();
  for (std::uint8_t track = 0; track < 16; ++track) {
    if ((mask >> track & 1) == 0) continue;
    song_format::ops::BarClip::Part part;
    part.track = track;
    for (Note note : song.tracks[track].notes(until)) {
      if (note.tick < span.start || note.tick >= span.end) continue;
      // A note sounding past the span is cut at its end: in a span of 0–1920, a note at 1900 with
      // length 100 keeps 20. The lower bound of 1 matters only for a note of zero length.
      note.len = std::max<std::uint64_t>(std::min(note.len, span.end - note.tick), 1);
      note.tick -= span.start;
      part.notes.push_back(note);
    }
    for (auto event : song.channel_events(track)) {
      if (event.tick < span.start || event.tick >= span.end) continue;
      if (song_format::ops::is_setup_event(event.status, event.data1)) continue;
      event.tick -= span.start;
      part.events.push_back(event);
    }
    // A selected track gets its part even when it holds nothing, so the number of parts equals the
    // number of tracks copied, which Paste relies on for retargeting.
    clip.bars.parts.push_back(std::move(part));
  }
  return clip;
}

std::size_t note_count(const songedit::BarClip& clip) {
  std::size_t count = 0;
  for (const auto& part : clip.bars.parts) count += part.notes.size();
  return count;
}

}  // namespace

// Bars 3–5 run from bar_tick(2) up to bar_tick(5), count 3. A reversed range shrinks to its first
// bar: 5–3 gives bar_tick(4) to bar_tick(5), count 1.
BarSpan bar_span(const song_format::BarMap& map, std::pair<std::uint64_t, std::uint64_t> bars) {
  const auto [first, last] = bars;
  return BarSpan{map.bar_tick(first == 0 ? 0 : first - 1), map.bar_tick(std::max(first, last)), last < first ? 1 : last - first + 1};
}

// A reversed range is named by its first bar alone, matching what bar_span makes of it.
std::string range_text(std::pair<std::uint64_t, std::uint64_t> bars) {
  const auto [first, last] = bars;
  return first < last ? fmt::format("такты {}–{}", first, last) : fmt::format("такт {}", first);
}

// Bit 0 is track 1, so a mask of 5 reads "1, 3".
std::string tracks_text(std::uint16_t mask) {
  std::string text;
  for (int track = 0; track < 16; ++track) {
    if ((mask >> track & 1) == 0) continue;
    if (!text.empty()) text += ", ";
    text += fmt::format("{}", track + 1);
  }
  return text;
}

std::uint64_t bar_field_limit(const SongFacts& facts) { return facts.bar_count + 64; }

// The end gives way, not the start: 5–3 becomes 5–5.
void keep_bar_order(SongState& state) { state.bar_range.second = std::max(state.bar_range.second, state.bar_range.first); }

void bars_at_position(SongState& state) {
  if (!state.song) return;
  const std::uint64_t bar = state.song->bar_beat(song_position(state)).bar + 1;
  state.bar_range = {bar, bar};
}

void bars_whole_song(SongState& state) {
  if (!state.song) return;
  state.bar_range = {1, std::max<std::uint64_t>(bar_count(*state.song), 1)};
}

void paste_at_position(SongState& state) {
  if (!state.song) return;
  state.paste_bar = state.song->bar_beat(song_position(state)).bar + 1;
}

// Paste needs no selected tracks because the clip carries its own. Transpose by 0 and velocity at
// 100 % with offset 0 are refused, as they would change nothing.
bool bar_op_enabled(const SongState& state, BarOp op) {
  if (!state.song || state.take) return false;
  switch (op) {
    case BarOp::Paste: return state.bar_clip.has_value();
    case BarOp::Transpose: return state.op_tracks != 0 && state.bar_semitones != 0;
    case BarOp::Velocity: return state.op_tracks != 0 && (state.bar_vel_scale != 100 || state.bar_vel_add != 0);
    default: return state.op_tracks != 0;
  }
}

// A key leaving 0–127 comes back by whole octaves, so it keeps its note name: 127 + 13 = 140 is
// lowered by two octaves to 116, and 5 − 12 = −7 is raised by one to 5.
std::uint8_t transposed_key(std::uint8_t key, std::int64_t semitones) {
  // Keeps the sum below from overflowing on extreme input.
  semitones = std::clamp<std::int64_t>(semitones, -1'000'000, 1'000'000);
  std::int64_t k = std::int64_t(key) + semitones;
  // Adding 11 before dividing rounds the number of octaves up, so one step past the edge already
  // moves a full octave.
  if (k > 127) k -= 12 * ((k - 127 + 11) / 12);
  if (k < 0) k += 12 * ((-k + 11) / 12);
  return std::uint8_t(k);
}

// Adding 50 rounds to the nearest step: 50 % of 101 gives 51.
std::uint8_t scaled_velocity(std::uint8_t velocity, std::uint32_t percent, std::int64_t offset) {
  const std::int64_t v = (std::int64_t(percent) * velocity + 50) / 100 + std::clamp<std::int64_t>(offset, -1000, 1000);
  // The floor is 1, because a MIDI note-on with velocity 0 means note-off. Limiting comes before
  // the narrowing to a byte, which would wrap.
  return std::uint8_t(v < 2 ? 1 : std::min<std::int64_t>(v, 127));
}

void run_bar_op(SongState& state, BarOp op, std::vector<std::string>& messages) {
  if (!state.song || state.take) return;
  // The span and the texts are taken before any edit, since inserting or deleting time moves the
  // bars they describe.
  const BarSpan span = bar_span(song_facts(state).bars, state.bar_range);
  const std::string range = range_text(state.bar_range);
  const std::string tracks = tracks_text(state.op_tracks);
  const std::uint16_t mask = state.op_tracks;
  const auto each_track = [mask](auto&& f) {
    for (std::uint8_t track = 0; track < 16; ++track)
      if ((mask >> track & 1) != 0) f(track);
  };
  switch (op) {
    case BarOp::Insert:
      edit(state, "вставить такты", [&](song_format::Song& s) { s.insert_time(span.start, span.end - span.start, mask, state.op_global); });
      messages.push_back(fmt::format("Вставлено пустых тактов: {} перед тактом {}", span.count, state.bar_range.first));
      break;
    case BarOp::Delete:
      edit(state, "удалить такты", [&](song_format::Song& s) { s.delete_time(span.start, span.end, mask, state.op_global); });
      messages.push_back(fmt::format("Удалено: {} (дорожки {})", range, tracks));
      break;
    case BarOp::Clear:
      edit(state, "очистить такты", [&](song_format::Song& s) { s.clear_range(span.start, span.end, mask); });
      messages.push_back(fmt::format("Очищено: {} (дорожки {})", range, tracks));
      break;
    case BarOp::Copy: {
      songedit::BarClip clip = copy_bars(*state.song, span, mask);
      clip.description = fmt::format("{}, дорожки {}", range, tracks);
      messages.push_back(fmt::format("Скопировано: {}, дорожки {}, нот {}", range, tracks, note_count(clip)));
      state.bar_clip = std::move(clip);
      // The next paste is set right behind the copied range: after copying bars 3–4 it is bar 5.
      // Clearing the target sends the clip back to its own tracks.
      state.paste_bar = std::max(state.bar_range.first, state.bar_range.second) + 1;
      state.paste_into.reset();
      break;
    }
    case BarOp::Paste: {
      if (!state.bar_clip) return;
      // Bars copied from a song of another resolution land in this one's.
      const song_format::ops::BarClip bars = song_format::ops::rescaled(state.bar_clip->bars, state.song->ppq);
      const std::uint64_t at = bar_start(*state.song, state.paste_bar);
      const std::uint32_t times = std::max<std::uint32_t>(state.paste_times, 1);
      // Only a clip of one track can go to another track; with more parts the chosen target is
      // ignored.
      const bool retarget = state.paste_into && bars.parts.size() == 1;
      std::uint16_t targets = 0;
      // Collects the destination tracks as a mask for the time insertion: parts 0 and 2 give 5,
      // while a single part sent to track index 4 gives 16.
      for (const auto& part : bars.parts)
        if (retarget || part.track < 16) targets |= std::uint16_t(1u << (retarget ? *state.paste_into & 0x0F : part.track));
      edit(state, "вставить такты", [&](song_format::Song& s) {
        // Spread must open the gap before the paste fills it; the other way round, the insertion
        // would push the pasted bars along. The gap holds all repeats.
        if (state.paste_mode == songedit::PasteMode::Spread)
          s.insert_time(at, saturated_product(bars.len, times), targets, state.op_global);
        // The fallback of 0 is passed only when retarget is false, since retarget requires a
        // target to be set.
        s.paste(bars, at, times, state.paste_mode == songedit::PasteMode::Replace, retarget, state.paste_into.value_or(0));
      });
      messages.push_back(fmt::format("Вставлено: {} → такт {}{}", state.bar_clip->description, state.paste_bar,
                                     times >= 2 ? fmt::format(" × {}", times) : std::string()));
      break;
    }
    case BarOp::Transpose:
      edit(state, "транспонировать", [&](song_format::Song& s) {
        each_track([&](std::uint8_t t) {
          change_notes_in(s, t, span, [&](Note& n) { n.key = transposed_key(n.key, state.bar_semitones); });
        });
      });
      messages.push_back(fmt::format("Транспонировано на {:+}: {}, дорожки {}", state.bar_semitones, range, tracks));
      break;
    case BarOp::Velocity:
      edit(state, "velocity", [&](song_format::Song& s) {
        each_track([&](std::uint8_t t) {
          change_notes_in(s, t, span, [&](Note& n) { n.vel = scaled_velocity(n.vel, state.bar_vel_scale, state.bar_vel_add); });
        });
      });
      messages.push_back(
          fmt::format("Velocity × {} % {:+}: {}, дорожки {}", state.bar_vel_scale, state.bar_vel_add, range, tracks));
      break;
    case BarOp::Quantize:
      edit(state, "квантизация", [&](song_format::Song& s) {
        each_track([&](std::uint8_t t) { quantize_in(s, t, span, state.quantize); });
      });
      messages.push_back(fmt::format("Квантизация {}: {}, дорожки {}", quantize::label(state.quantize.grid), range, tracks));
      break;
  }
}

std::string clip_text(const songedit::BarClip& clip) {
  return fmt::format("В буфере: {}, нот {}", clip.description, note_count(clip));
}

// Masks the target to 0–15 as Paste does, so the text names the track the notes will land on.
std::string paste_target_text(const SongFacts& facts, std::optional<std::uint8_t> target) {
  return target ? songedit::track_name(facts, *target & 0x0F) : std::string("ту же");
}

}  // namespace style_editor::song

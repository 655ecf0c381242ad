/*
 * Rebuilds the accompaniment on song tracks 9–16 by playing a style along section and chord marks
 * and merging what it plays into the song. `render` turns the marks into one time line, steps a
 * private player from mark to mark and collects its output per part as notes and events.
 * `rearrange` renders the new marks, and the old ones too when only differences are wanted,
 * derives one tick range from them and rewrites the tracks inside it. Both ends come from
 * `acc_end` before the song is altered, because they depend on the notes it holds.
 */
#include "song-engine/arrange.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "common/held_controls.h"
#include "song-format/ops.h"
#include "style-engine/player.h"

namespace song_engine::arrange {

namespace {

using song_format::ChannelMessage;
using song_format::Song;
using song_format::chords::StyleMarks;

// One song tick is this many samples of the offline player.
constexpr u64 SAMPLES_PER_TICK = 8;
// Counted in song ticks and not in samples: one render call gets at most 2048 * 8 = 16384 samples.
constexpr u64 MAX_CHUNK = 2048;

// The channel takes no part in this order, so `differences` treats two notes that differ only
// there as equal.
bool note_less(const Note& a, const Note& b) {
  return std::tie(a.tick, a.key, a.len, a.vel) < std::tie(b.tick, b.key, b.len, b.vel);
}
bool event_less(const ChannelMessage& a, const ChannelMessage& b) {
  return std::tie(a.tick, a.status, a.data1, a.data2) < std::tie(b.tick, b.status, b.data1, b.data2);
}

// The marks as the render's time line; section names the style lacks go into `missing`.
std::vector<Mark> time_line(const style_engine::StyleData& style, const StyleMarks& marks,
                            std::vector<std::string>& missing) {
  std::vector<Mark> line;
  for (const auto& [tick, name] : marks.sections) {
    const auto pattern = std::find_if(style.patterns.begin(), style.patterns.end(),
                                      [&](const style_engine::Pattern& p) { return p.name == name; });
    if (pattern != style.patterns.end()) {
      line.push_back(Mark{tick, Mark::SECTION, u16(pattern - style.patterns.begin())});
      continue;
    }
    // A repeated missing name reuses its first entry, so the mark's index always points at the one
    // copy in the list.
    auto known = std::find(missing.begin(), missing.end(), name);
    if (known == missing.end()) known = missing.insert(missing.end(), name);
    line.push_back(Mark{tick, Mark::MISSING, u16(known - missing.begin())});
  }
  for (const auto& [tick, chord] : marks.chords)
    line.push_back(Mark{tick, Mark::CHORD, 0, u8(chord.root % 12), std::min<u8>(chord.type, 34), u8(chord.bass % 12)});
  // Sections were appended before chords and the sort is stable, so on a shared tick the section
  // mark is applied first, and marks of one kind keep their given order.
  std::stable_sort(line.begin(), line.end(), [](const Mark& a, const Mark& b) { return a.tick < b.tick; });
  return line;
}

// The start of the bar a tick lies in, and of the bar after it.
u64 bar_start(const Song& song, u64 tick) { return song.bar_tick(song.bar_beat(tick).bar); }
u64 next_bar(const Song& song, u64 tick) { return song.bar_tick(song.bar_beat(tick).bar + 1); }

// The first tick at which two sorted lists differ, and the last.
template <typename T, typename Less>
void differences(const std::vector<T>& a, const std::vector<T>& b, Less less, std::optional<u64>& first,
                 std::optional<u64>& last) {
  const auto note = [&](u64 tick) {
    first = std::min(first.value_or(tick), tick);
    last = std::max(last.value_or(tick), tick);
  };
  // A merge walk that needs both lists sorted by `less`. Equal entries are skipped in pairs, so a
  // duplicate on one side only still counts as a difference. With ticks 0, 480 against 0, 960 the
  // result is first 480, last 960.
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && less(a[i], b[j]))) note(a[i++].tick);
    else if (i == a.size() || less(b[j], a[i])) note(b[j++].tick);
    else ++i, ++j;
  }
}

// The value in effect on the track at a tick: the last program change, or the last value of the controller.
std::optional<ChannelMessage> in_effect(const std::vector<ChannelMessage>& events, const ChannelMessage& setup) {
  std::optional<ChannelMessage> found;
  for (const ChannelMessage& e : events) {
    // Stopping here relies on the events being sorted by tick. An event on the setup's own tick
    // still counts, and a later match replaces an earlier one.
    if (e.tick > setup.tick) break;
    if ((e.status & 0xF0) != (setup.status & 0xF0)) continue;
    // Controllers share one status type, so they are told apart by number; other types match on
    // the status alone.
    if ((setup.status & 0xF0) == 0xB0 && e.data1 != setup.data1) continue;
    found = e;
  }
  return found;
}

bool is_setup(const ChannelMessage& e) { return song_format::ops::is_setup_event(e.status, e.data1); }

}  // namespace

Render render(const style_engine::StyleData& style, const StyleMarks& marks, u64 end, u16 ppq) {
  Render out;
  const std::vector<Mark> line = time_line(style, marks, out.missing);
  const auto first_section = std::find_if(line.begin(), line.end(), [](const Mark& m) { return m.kind != Mark::CHORD; });
  const bool has_sections = !marks.sections.empty();
  // A section whose name the style lacks still sets the start, since it has a mark of its own in
  // the line. The clamp to `end` below keeps the range from running backwards.
  u64 start = line.empty() ? 0 : has_sections ? first_section->tick : line.front().tick;
  start = std::min(start, end);
  out.start = start;
  out.end = end;
  if (line.empty() || start >= end || style.patterns.empty()) return out;

  const u64 song_ppq = std::max<u16>(ppq, 1);
  // With the tempo held at 60, a beat lasts one second, so the rate is the samples in a beat: at
  // PPQ 480 it is 3840, which gives 8 samples per song tick.
  const double rate = double(SAMPLES_PER_TICK * song_ppq);
  // A chunk plays at most one style bar, so that the player's segments always suffice.
  const u64 bar = std::max<u64>(1, style.bar_ticks * song_ppq / std::max<u64>(style.ppq, 1));
  auto [control, player] = style_engine::player();
  control.send(style_engine::to_player::SetData{std::make_unique<style_engine::StyleData>(style)});
  player.tempo_override = 60.0;
  auto ignore = [](std::size_t, engine::event::BlockEvent) {};
  player.render_inner(0, rate, ignore);

  std::array<std::map<u8, std::deque<std::pair<u64, u8>>>, 8> open;  // per part and key: (tick, velocity)
  std::array<engine::event::HeldControls, 8> held;                    // per part, its pedals and wheel as kept
  u64 position = start;
  u64 chunk_start = 0;
  auto collect = [&](std::size_t, engine::event::BlockEvent e) {
    const u8 kind = e.status & 0xF0, channel = e.status & 0x0F;
    if (channel < 8 || kind < 0x80 || kind >= 0xF0) return;
    const std::size_t part = channel - 8;
    // Rounds the sample offset to the nearest tick, halves upwards: offset 11 gives (8 + 4) / 8 =
    // 1, offset 12 gives (12 + 4) / 8 = 2. An event late in a chunk can therefore land on the
    // chunk's end tick, which is why the branches below compare with `end`.
    const u64 tick = chunk_start + ((u64(e.offset) & ~u64(3)) + 4) / SAMPLES_PER_TICK;
    if (kind == 0x90 && e.data2 > 0) {
      if (tick < end) open[part][e.data1].emplace_back(tick, e.data2);
    } else if (kind == 0x80 || kind == 0x90) {
      // Overlapping notes of one key are paired first in, first out: starts at 0 and 10 with stops
      // at 20 and 30 give 0–20 and 10–30. A stop without an open start is dropped, and a note that
      // starts and stops on one tick gets length 1.
      auto& queue = open[part][e.data1];
      if (queue.empty()) return;
      const auto [on, velocity] = queue.front();
      queue.pop_front();
      out.parts[part].notes.push_back(Note{on, std::max<u64>(1, std::min(tick, end) - on), e.data1, velocity, channel, 0});
    } else if (tick < end) {
      const bool one_byte = kind == 0xC0 || kind == 0xD0;
      // Program change and channel pressure carry a single data byte; zeroing the second keeps a
      // stray value from making equal events compare as different.
      out.parts[part].events.push_back({tick, kind, e.data1, one_byte ? u8(0) : e.data2});
      held[part].follow(kind, e.data1, e.data2);
    }
  };

  bool started = false;
  std::size_t next = 0;
  while (position < end) {
    // The first pass also takes in chords that lie before the starting section, so that section
    // begins under the right chord. A MISSING mark matches neither branch, and whatever is playing
    // goes on.
    for (; next < line.size() && line[next].tick <= position; ++next) {
      const Mark& m = line[next];
      if (m.kind == Mark::CHORD) {
        player.set_chord({m.root, m.type, m.bass});
        // Without sections the first chord starts the player. With them a chord only sets the
        // harmony, and the start is left to a section the style has.
        if (!has_sections && !started) {
          control.send(style_engine::to_player::Start{});
          started = true;
        }
      } else if (m.kind == Mark::SECTION) {
        control.send(style_engine::to_player::SelectSection{m.index});
        if (!player.playing()) control.send(style_engine::to_player::Start{});
        started = true;
      }
    }
    // A chunk stops at the next mark so that the mark takes effect exactly on its tick. The loop
    // above has used up the marks up to `position`, so the next one lies later and the chunk is
    // never empty.
    u64 chunk_end = std::min({end, position + MAX_CHUNK, position + bar});
    if (next < line.size()) chunk_end = std::min(chunk_end, line[next].tick);
    chunk_start = position;
    player.render_inner(std::size_t((chunk_end - position) * SAMPLES_PER_TICK), rate, collect);
    position = chunk_end;
  }
  // What still sounds or is held at the end ends there, as a stop lets go of it: the notes, the pedals not fully up
  // and a bent wheel.
  for (std::size_t part = 0; part < 8; ++part) {
    for (const auto& [key, queue] : open[part])
      for (const auto& [on, velocity] : queue)
        out.parts[part].notes.push_back(Note{on, std::max<u64>(1, end - on), key, velocity, u8(8 + part), 0});
    held[part].release(
        [&](u8 kind, u8 data1, u8 data2) { out.parts[part].events.push_back({end, kind, data1, data2}); });
  }
  // Notes were stored as they ended, so they need sorting by start. Events stay in playing order,
  // with the releases at `end` last.
  for (auto& part : out.parts) std::sort(part.notes.begin(), part.notes.end(), note_less);
  return out;
}

// Looks at the notes of all tracks, not just the accompaniment's, so a melody that outlasts the
// marks extends the result.
u64 acc_end(const Song& song, const StyleMarks& marks, u64 minimum) {
  u64 notes_end = 0;
  const u64 until = song.end_tick();
  for (const auto& track : song.tracks)
    for (const Note& n : track.notes(until)) notes_end = std::max(notes_end, n.tick + n.len);
  // An end already on a bar line stays: with bars of 1920 ticks, 1920 remains 1920 while 2000
  // becomes 3840.
  if (notes_end > 0 && bar_start(song, notes_end) != notes_end) notes_end = next_bar(song, notes_end);
  u64 marks_end = 0;
  std::optional<u64> latest;
  for (const auto& [tick, name] : marks.sections) latest = std::max(latest.value_or(tick), tick);
  for (const auto& [tick, chord] : marks.chords) latest = std::max(latest.value_or(tick), tick);
  // Unlike a note's end, a mark on a bar line still claims the bar it opens: a mark at 1920 gives
  // 3840.
  if (latest) marks_end = next_bar(song, *latest);
  return std::max({minimum, notes_end, marks_end});
}

Result rearrange(Song& song, const style_engine::StyleData& style, const StyleMarks& marks,
                 const song_format::SectionTest& is_section, bool full, u64 minimum) {
  const StyleMarks old_marks = song.style_marks(is_section);
  const u64 old_end = acc_end(song, old_marks, 0), new_end = acc_end(song, marks, minimum);
  const u64 limit = std::max(old_end, new_end);
  const Render fresh = render(style, marks, new_end, song.ppq);
  Result result;
  result.missing = fresh.missing;

  // Only a note start with non-zero velocity counts, so tracks holding nothing but controllers are
  // rendered from the first mark on. The song must have at least the 16 tracks indexed here.
  const bool has_accompaniment = std::any_of(song.tracks.begin() + 8, song.tracks.end(), [](const auto& track) {
    return std::any_of(track.events.begin(), track.events.end(), [](const song_format::SongEvent& e) {
      const auto* m = e.event.channel();
      return m != nullptr && (m->status & 0xF0) == 0x90 && m->data2 > 0;
    });
  });
  const bool differential = has_accompaniment && !full;
  std::optional<Render> old;
  u64 start = 0, stop = 0;
  if (differential) {
    // The old marks are played with the same style, so the comparison is between two renders and
    // not with the tracks. Edits made by hand in bars outside the differing range therefore
    // survive.
    old = render(style, old_marks, old_end, song.ppq);
    song.set_style_marks(marks, is_section);
    std::optional<u64> first, last;
    for (std::size_t part = 0; part < 8; ++part) {
      differences(old->parts[part].notes, fresh.parts[part].notes, note_less, first, last);
      // The render leaves events in playing order, while `differences` needs them sorted; copies
      // are sorted so the renders keep their order for the steps below.
      auto old_events = old->parts[part].events, new_events = fresh.parts[part].events;
      std::sort(old_events.begin(), old_events.end(), event_less);
      std::sort(new_events.begin(), new_events.end(), event_less);
      differences(old_events, new_events, event_less, first, last);
    }
    // The marks are already stored in the song at this point; `changed` stays false because no
    // track was rewritten.
    if (!first) return result;
    start = bar_start(song, *first);
    // Releases lie on the end tick itself, where the next bar line would overshoot. With a limit
    // of 7680 and a last difference at 7680, `stop` is 7680 and not 9600. If the first difference
    // is there too, `start + 1` keeps the range from being empty.
    stop = std::min(next_bar(song, *last), std::max(start + 1, limit));
  } else {
    song.set_style_marks(marks, is_section);
    std::optional<u64> earliest;
    // The old marks count as well, so when the new ones begin later, the accompaniment left in the
    // bars before them is cleared.
    for (const StyleMarks* m : {&old_marks, &marks}) {
      for (const auto& [tick, name] : m->sections) earliest = std::min(earliest.value_or(tick), tick);
      for (const auto& [tick, chord] : m->chords) earliest = std::min(earliest.value_or(tick), tick);
    }
    if (!earliest) return result;
    start = bar_start(song, *earliest);
    stop = new_end;
    if (start >= stop) return result;
  }

  // A range that reaches the accompaniment's end takes in the end tick too: the render lets go there of what the
  // style holds, and what an earlier end let go of there goes.
  const bool to_the_end = stop >= new_end;
  const auto in_range = [&](u64 tick) { return tick >= start && (tick < stop || (to_the_end && tick == stop)); };
  for (u8 part = 0; part < 8; ++part) {
    const u8 track = u8(8 + part);
    // 1. Notes: the track's outside the range, the render's inside it.
    const std::vector<Note> before = song.tracks[track].notes(song.end_tick());
    std::vector<Note> notes;
    // A note belongs to the range by its start alone: one that begins earlier and rings into the
    // range is kept at full length.
    std::copy_if(before.begin(), before.end(), std::back_inserter(notes), [&](const Note& n) { return !in_range(n.tick); });
    for (Note n : fresh.parts[part].notes)
      if (in_range(n.tick)) n.channel = track, notes.push_back(n);
    std::vector<Note> sorted_before = before;
    std::sort(sorted_before.begin(), sorted_before.end(), note_less);
    std::sort(notes.begin(), notes.end(), note_less);
    // Both lists are in the same order here, so a track whose notes come out unchanged is not
    // written again.
    if (notes != sorted_before) song.set_notes(track, std::move(notes));

    // 2. Performance events of the range.
    song.remove_channel_events(track, [&](const ChannelMessage& m) {
      // Setup events are spared here, because steps 3 and 4 decide on them one by one.
      return m.status >= 0xA0 && in_range(m.tick) && !song_format::ops::is_setup_event(m.status, m.data1);
    });
    std::vector<ChannelMessage> performance, setups;
    for (const ChannelMessage& e : fresh.parts[part].events) {
      if (!in_range(e.tick)) continue;
      (is_setup(e) ? setups : performance).push_back(e);
    }
    song.add_channel_events(track, performance);

    // 3. Setup events the old render had and the new one does not.
    if (old) {
      for (const ChannelMessage& was : old->parts[part].events) {
        if (!in_range(was.tick) || !is_setup(was)) continue;
        const auto& now = fresh.parts[part].events;
        // Only an exact match in tick and values counts as still present. An old program 10 at
        // 1920 is removed when the new render has program 20 there, and step 4 then brings in the
        // new one.
        if (std::find(now.begin(), now.end(), was) != now.end()) continue;
        // Values are not compared, so a setup that was changed by hand on that tick goes too.
        song.remove_channel_events(track, [&](const ChannelMessage& m) {
          return m.tick == was.tick && (m.status & 0xF0) == was.status &&
                 (was.status != 0xB0 || m.data1 == was.data1);
        });
      }
    }
    // 4. Setup events of the new render, unless the track already has that value in effect there.
    for (const ChannelMessage& setup : setups) {
      // The track is read again for each setup, so one just added counts for the next and a
      // repeated value is not written twice.
      const auto current = in_effect(song.channel_events(track), setup);
      const bool same = current && current->data1 == setup.data1 && ((setup.status & 0xF0) == 0xC0 || current->data2 == setup.data2);
      if (!same) song.add_channel_events(track, std::span<const ChannelMessage>(&setup, 1));
    }
  }
  result.changed = true;
  result.start = start;
  result.end = stop;
  return result;
}

std::string report(const Song& song, const Result& result) {
  // The range's end is exclusive, so the last bar is found from the tick before it: 0 to 3840 with
  // bars of 1920 reads as bars 1–2, not 1–3. An empty range names its start bar twice.
  const u64 last = result.end > result.start ? result.end - 1 : result.start;
  std::string text = fmt::format("Аккомпанемент (дорожки 9–16) пересчитан: такты {}–{}", song.bar_beat(result.start).bar + 1,
                                 song.bar_beat(last).bar + 1);
  if (!result.missing.empty()) text += fmt::format("; в стиле нет секций: {}", fmt::join(result.missing, ", "));
  return text;
}

}  // namespace song_engine::arrange

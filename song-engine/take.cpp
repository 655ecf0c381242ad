#include "song-engine/take.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "song-engine/take_passes.h"
#include "song-format/ops.h"

namespace song_engine::take {

namespace {

constexpr u8 XF_CHORD = 0x7F;

// A recorded note-on or press waiting for its release: its time on the passes' time line, its tick and velocity, and
// the pass it began in.
struct Open {
  u64 time = 0;
  u64 tick = 0;
  u8 velocity = 0;
  u32 pass = 0;
};

// The origins of one track's notes, events and closes, item for item.
struct Origins {
  std::vector<Origin> notes, events, closes;
};

// Whether the band left anything `has` asks for on a track it played on: the accompaniment, whatever its tracks.
bool accompaniment(const std::array<TakeTrack, 16>& tracks, bool (*has)(const TakeTrack&)) {
  return std::any_of(tracks.begin(), tracks.end(), [&](const TakeTrack& t) { return t.band && has(t); });
}

// A mark says what plays from its tick on: of two at one tick the later one holds, and one at or after the take's end
// would mark what the take did not play.
template <typename T>
void marks_of_the_take(std::vector<std::pair<u64, T>>& marks, u64 start, u64 end) {
  std::vector<std::pair<u64, T>> kept;
  for (auto& mark : marks) {
    if (mark.first >= end && end > start) continue;
    if (!kept.empty() && kept.back().first == mark.first) kept.pop_back();
    kept.push_back(std::move(mark));
  }
  marks = std::move(kept);
}

// The range of ticks a take covers.
struct Range {
  u64 start = 0;
  u64 end = 0;
  bool contains(u64 tick) const { return tick >= start && tick < end; }
};

// The song's own last message of a control before a tick; none without one.
std::optional<song_format::ChannelMessage> last_before(std::span<const song_format::ChannelMessage> own,
                                                       std::size_t control, u64 tick) {
  std::optional<song_format::ChannelMessage> last;
  for (const auto& m : own)
    if (m.tick < tick && control_of(m) == control) last = m;
  return last;
}

// A control's value as its last message gives it, written at a tick: let go without one.
song_format::ChannelMessage value_as(const std::optional<song_format::ChannelMessage>& last, std::size_t control,
                                     u64 tick) {
  if (!last || depth(*last) == 0) return let_go(control, tick);
  return {tick, u8(last->status & 0xF0), last->data1, last->data2};
}

// The value a control has at a tick, after the messages at that tick: its last message up to it, or the control let
// go where it has none, written at the tick.
song_format::ChannelMessage value_at(std::span<const song_format::ChannelMessage> events, std::size_t control,
                                     u64 tick) {
  return value_as(last_before(events, control, add(tick, 1)), control, tick);
}

// Whether the song holds a control when the range starts and a release inside the range lets go of it: replacing the
// range takes that release away, so the control is let go where the range starts instead.
bool let_go_at_range_start(std::span<const song_format::ChannelMessage> own, std::size_t control, Range range) {
  const auto held = last_before(own, control, range.start);
  const auto lets_go = [&](const song_format::ChannelMessage& m) {
    return range.contains(m.tick) && control_of(m) == control && engine::event::lets_go(m.status, m.data1, m.data2);
  };
  return held && depth(*held) != 0 && std::any_of(own.begin(), own.end(), lets_go);
}

std::vector<song_format::ChannelMessage> lifts_at_range_start(std::span<const song_format::ChannelMessage> own,
                                                              Range range) {
  std::vector<song_format::ChannelMessage> lifts;
  for (std::size_t c = 0; c < CONTROLS; ++c)
    if (let_go_at_range_start(own, c, range)) lifts.push_back(let_go(c, range.start));
  return lifts;
}

// What a close of the take writes: the value the song itself has for that control at its tick, its last message
// before it, or the control let go where it has none or is let go there. Inside a range the take replaces the song
// keeps of its own only what it held over the range start.
song_format::ChannelMessage own_value(std::span<const song_format::ChannelMessage> own,
                                      const song_format::ChannelMessage& close, std::optional<Range> replaced) {
  const std::size_t control = *control_of(close);
  const bool inside = replaced && replaced->contains(close.tick);
  if (inside && let_go_at_range_start(own, control, *replaced)) return let_go(control, close.tick);
  return value_as(last_before(own, control, inside ? replaced->start : close.tick), control, close.tick);
}

// The take's events go in after the song's own, but a close and a release of the take (a pedal's lift, the wheel's
// centre) come before the song's events of that control at their tick, which are written again after them: a pedal
// the take cut off at the punch out must not lift an old pedal put down there.
void add_take_events(song_format::Song& song, u8 track, const std::vector<song_format::ChannelMessage>& events,
                     const std::vector<song_format::ChannelMessage>& closes) {
  std::vector<std::pair<u64, std::size_t>> lifts;  // (tick, control) of the take's releases and closes
  for (const auto& e : events)
    if (const auto control = control_of(e); control && engine::event::lets_go(e.status, e.data1, e.data2))
      lifts.emplace_back(e.tick, *control);
  for (const auto& e : closes) lifts.emplace_back(e.tick, *control_of(e));
  std::sort(lifts.begin(), lifts.end());
  std::vector<song_format::ChannelMessage> after;
  if (!lifts.empty())
    song.remove_channel_events(track, [&](const song_format::ChannelMessage& m) {
      const auto control = control_of(m);
      const bool shared = control && std::binary_search(lifts.begin(), lifts.end(), std::pair{m.tick, *control});
      if (shared) after.push_back(m);
      return shared;
    });
  song.add_channel_events(track, events);
  song.add_channel_events(track, closes);
  song.add_channel_events(track, after);
}

// A pedal or the wheel of one track as the take hears it: the press it keeps while the control is not let go, and
// the press a cut took out of the take, whose messages are not kept until it is let go or pressed again. A pedal
// starts up: the recorder keeps back the rest of a press the take did not see go down.
struct HeldControl {
  std::optional<Open> press;
  u8 last = 0;  // the depth of its last message kept
  engine::event::PedalPress cut_off;
};

}  // namespace

Take Take::from_msgs(std::span<const RecMsg> messages, const Loop& loop, const std::optional<Punch>& punch) {
  Take take;
  take.loop = loop;
  const u64 pass_length = loop.length();
  const u64 clip = punch ? punch->out : MAX;
  const auto time_of = [&](u32 pass, u64 tick) { return add(tick, mul(pass, pass_length)); };

  std::array<Origins, 16> origins;
  std::array<std::vector<ControlItem>, 16> band_controls;
  std::map<std::size_t, std::deque<Open>> open;  // by (who, track, key), oldest first
  // Where the pass of something that began at `on` is cut: at the loop end, or at the punch out when that comes
  // first; never before it began.
  const auto cut_of = [&](const Open& on) {
    const u64 cut = loop.active() && on.tick < loop.end ? std::min(loop.end, clip) : clip;
    return std::max(cut, add(on.tick, 1));
  };
  // Where something that began at `on` and was let go at `off_time` ends: not before it began, at its cut at the
  // latest.
  const auto end_of = [&](const Open& on, u64 off_time) {
    return std::min(add(on.tick, std::max<u64>(1, off_time > on.time ? off_time - on.time : 0)), cut_of(on));
  };
  const auto close = [&](u8 by, u8 track, u8 key, const Open& on, u64 off_time, u8 off_velocity) {
    const u64 end = end_of(on, off_time);
    take.tracks[track].notes.push_back(Note{on.tick, std::max<u64>(1, end - on.tick), key, on.velocity, track, off_velocity});
    origins[track].notes.push_back({on.pass, on.tick, by});
  };
  const auto keep_event = [&](u8 track, const song_format::ChannelMessage& event, Origin at) {
    take.tracks[track].events.push_back(event);
    origins[track].events.push_back(at);
    if (const auto control = control_of(event); control && at.by == rec::BAND)
      band_controls[track].push_back({time_of(at.pass, at.tick), *control, event, false, at});
  };
  // A press the take lets go of at a cut, in the pass it went down in.
  const auto close_press = [&](u8 by, u8 track, std::size_t control, const Open& press, u64 tick) {
    const Origin at{press.pass, tick, by};
    take.tracks[track].closes.push_back(let_go(control, tick));
    origins[track].closes.push_back(at);
    if (by == rec::BAND)
      band_controls[track].push_back({time_of(at.pass, tick), control, let_go(control, tick), true, at});
  };
  // Per who played (rec::PLAYER, rec::BAND) and track.
  std::array<std::array<std::array<HeldControl, CONTROLS>, 16>, 2> controls{};
  for (auto& played : controls)
    for (auto& track : played) track[WHEEL].cut_off = engine::event::PedalPress::wheel();
  std::vector<Mark<u16>> sections;
  std::vector<Mark<song_format::chords::ChordMark>> chords;

  u32 largest_pass = 0;
  std::optional<u64> start;
  std::optional<std::pair<u32, u64>> latest, ended;
  const auto played = [&](const auto& m) {
    const u8 by = m.BY, track = m.track & 0x0F, kind = m.status & 0xF0, key = m.data1 & 0x7F;
    largest_pass = std::max(largest_pass, m.pass);
    latest = {m.pass, m.tick};
    if (by == rec::BAND) take.tracks[track].band = true;
    auto& queue = open[(std::size_t(by) * 16 + track) * 128 + key];
    if (kind == 0x90 && m.data2 > 0) {
      queue.push_back({time_of(m.pass, m.tick), m.tick, m.data2, m.pass});
      return;
    }
    if (kind == 0x80 || kind == 0x90) {
      if (queue.empty()) return;
      close(by, track, key, queue.front(), time_of(m.pass, m.tick), kind == 0x80 ? u8(m.data2 & 0x7F) : 0);
      queue.pop_front();
      return;
    }
    const song_format::ChannelMessage event{m.tick, m.status, m.data1, m.data2};
    const auto control = control_of(event);
    if (!control) {
      keep_event(track, event, {m.pass, m.tick, by});
      return;
    }
    // A pedal or the wheel ends like a note: a press not let go by the loop end or the punch out is let go there, in
    // the pass it went down in, and the rest of it after the cut is not kept.
    HeldControl& held = controls[by][track][*control];
    const u64 time = time_of(m.pass, m.tick);
    if (held.press) {
      const u64 cut = cut_of(*held.press);
      if (cut != MAX && time >= add(held.press->time - held.press->tick, cut)) {
        close_press(by, track, *control, *held.press, cut);
        held.press.reset();
        held.cut_off.begin(held.last);
      }
    }
    const u8 value = depth(event);
    if (held.cut_off.continues(value)) return;
    if (punch && (m.tick < punch->in || m.tick >= punch->out)) {
      // A new press outside the punch range, which the recorder passes while the one before it is not fully up, and
      // the rest of it.
      held.cut_off.begin(value);
      return;
    }
    if (value != 0 && !held.press) held.press = Open{time, m.tick, 0, m.pass};
    keep_event(track, event, {m.pass, m.tick, by});
    held.last = value;
    if (value == 0) held.press.reset();
  };
  for (const RecMsg& message : messages) {
    switch (message.index()) {
      case 0:
        if (!start) start = std::get<rec::TakeStart>(message).tick;
        break;
      case 1: played(std::get<rec::Midi>(message)); break;
      case 8: played(std::get<rec::BandMidi>(message)); break;
      case 2: {
        const auto& m = std::get<rec::Section>(message);
        largest_pass = std::max(largest_pass, m.pass);
        sections.push_back({{m.pass, m.tick, rec::BAND}, m.index});
        break;
      }
      case 3: {
        const auto& m = std::get<rec::Chord>(message);
        largest_pass = std::max(largest_pass, m.pass);
        if ((m.chord >> 24) == 1)
          chords.push_back({{m.pass, m.tick, rec::BAND},
                            song_format::chords::ChordMark{u8((m.chord >> 16 & 0xFF) % 12), u8(m.chord >> 8 & 0xFF),
                                                           u8((m.chord & 0xFF) % 12)}});
        break;
      }
      case 4: {
        const auto& m = std::get<rec::TakeEnd>(message);
        largest_pass = std::max(largest_pass, m.pass);
        ended = {m.pass, m.tick};
        break;
      }
      default: break;
    }
  }
  take.passes = largest_pass == std::numeric_limits<u32>::max() ? largest_pass : largest_pass + 1;

  // Notes still open end with the take.
  const auto [end_pass, end_tick] = ended ? *ended : latest ? *latest : std::pair<u32, u64>{0, 0};
  for (auto& [slot, queue] : open)
    for (const Open& on : queue)
      close(u8(slot / (16 * 128)), u8(slot / 128 % 16), u8(slot % 128), on, time_of(end_pass, end_tick), 0);
  // So do pedals not fully up and a bent wheel: let go where the take cuts the notes.
  for (u8 by = 0; by < 2; ++by)
    for (u8 track = 0; track < 16; ++track)
      for (std::size_t c = 0; c < CONTROLS; ++c)
        if (const auto& press = controls[by][track][c].press)
          close_press(by, track, c, *press, end_of(*press, time_of(end_pass, end_tick)));

  // The style plays the same pattern again in every pass of a loop, where the player chose to play each: what the
  // band played keeps, at each place of the loop, the latest pass that played there; what the player played stays.
  if (loop.active() && end_pass != 0) {
    const LatestPass latest_pass{loop, end_pass, end_tick};
    const auto keeps = [&](Origin at) { return latest_pass.keeps(at); };
    for (u8 track = 0; track < 16; ++track) {
      if (!take.tracks[track].band) continue;
      // Each stretch a pass keeps begins with the band's pedals and wheel as that pass had them there.
      const auto [events, closes] = stretch_starts(band_controls[track], latest_pass, punch);
      TakeTrack& kept = take.tracks[track];
      keep_if(kept.notes, origins[track].notes, keeps);
      keep_if(kept.events, origins[track].events, keeps);
      keep_if(kept.closes, origins[track].closes, keeps);
      kept.events.insert(kept.events.begin(), events.begin(), events.end());
      std::stable_sort(kept.events.begin(), kept.events.end(),
                       [](const auto& a, const auto& b) { return a.tick < b.tick; });
      kept.closes.insert(kept.closes.end(), closes.begin(), closes.end());
    }
    take.sections = latest_marks(sections, latest_pass);
    take.chords = latest_marks(chords, latest_pass);
  } else {
    take.sections = all_marks(sections);
    take.chords = all_marks(chords);
  }

  std::optional<u64> first_note, last_note;
  for (auto& track : take.tracks) {
    std::stable_sort(track.notes.begin(), track.notes.end(),
                     [](const Note& a, const Note& b) { return std::tie(a.tick, a.key) < std::tie(b.tick, b.key); });
    if (track.notes.empty()) continue;
    first_note = std::min(first_note.value_or(MAX), track.notes.front().tick);
    for (const Note& note : track.notes) last_note = std::max(last_note.value_or(0), note.tick);
  }
  take.start = start ? *start : first_note.value_or(0);

  // The range: the whole loop when the take went round it, the punch range at most, every note's start at least.
  u64 range_start = take.start, range_end = end_tick;
  if (end_pass != 0 && loop.active()) {
    range_start = take.start >= loop.start ? loop.start : take.start;
    range_end = loop.end;
  }
  if (punch) {
    range_start = std::max(range_start, punch->in);
    range_end = std::min(range_end, punch->out);
  }
  const u64 notes_end = last_note ? std::min(add(*last_note, 1), clip) : 0;
  take.start = range_start;
  take.end = std::max({range_start, range_end, notes_end});
  return take;
}

u64 AutoQuantize::step(u8 grid, u32 ppq) {
  switch (grid) {
    case 0: return std::max<u64>(ppq, 1);
    case 2: return std::max<u64>(ppq / 4, 1);
    case 3: return std::max<u64>(ppq / 8, 1);
    case 4: return std::max<u64>(u64(ppq) * 2 / 3, 1);
    case 5: return std::max<u64>(ppq / 3, 1);
    case 6: return std::max<u64>(ppq / 6, 1);
    case 7: return std::max<u64>(ppq / 12, 1);
    default: return std::max<u64>(ppq / 2, 1);
  }
}

void Take::quantize(const song_format::Song& song, const AutoQuantize& q) {
  if (q.starts || q.ends) {
    for (auto& track : tracks)
      if (!track.notes.empty() && q.notes) q.notes(track.notes);
    const u64 step = AutoQuantize::step(q.grid, song.ppq);
    if (q.starts)
      for (auto& [tick, chord] : chords) tick = add(tick, step / 2) / step * step;
    // A note quantized a pass past the loop end belongs at the loop's start.
    if (loop.active()) {
      const u64 length = loop.length();
      for (auto& track : tracks) {
        for (Note& note : track.notes) {
          if (note.tick < loop.end || note.tick - loop.end >= length) continue;
          note.tick -= length;
          note.len = std::max<u64>(1, std::min(note.len, loop.end - note.tick));
        }
      }
    }
  }
  for (auto& [tick, index] : sections) {
    const u64 bar = song.bar_beat(tick).bar;
    const u64 before = song.bar_tick(bar), after = song.bar_tick(bar + 1);
    tick = tick - before <= (after > tick ? after - tick : 0) ? before : after;
  }
  marks_of_the_take(sections, start, end);
  marks_of_the_take(chords, start, end);
}



Report Take::apply(song_format::Song& song, bool replace, std::span<const std::string> section_names) const {
  Report report;
  if (std::all_of(tracks.begin(), tracks.end(), [](const TakeTrack& t) { return t.empty(); })) {
    report.message = "Запись: ничего не сыграно, песня не изменилась";
    return report;
  }
  report.played = true;
  const Range range{start, end};

  std::vector<std::string> counts;
  for (u8 t = 0; t < 16; ++t) {
    const TakeTrack& take = tracks[t];
    if (take.empty()) continue;
    counts.push_back(fmt::format("{} — {}", t + 1, take.notes.size()));
    if (replace || !take.notes.empty()) {
      std::vector<Note> notes = song.tracks[t].notes(song.end_tick());
      if (replace) {
        std::erase_if(notes, [&](const Note& n) { return range.contains(n.tick); });
        for (Note& n : notes)
          if (n.tick < start && add(n.tick, n.len) > start) n.len = std::max<u64>(1, start - n.tick);
      }
      notes.insert(notes.end(), take.notes.begin(), take.notes.end());
      song.set_notes(t, std::move(notes));
    }
    // Performance data of the range goes; voice and mixer settings stay. An old pedal that the range's releases
    // would have lifted is lifted where the range starts. Where the take lets go of its own pedal or bend, it gives
    // the song back its own, as the song had it before the range went.
    const std::vector<song_format::ChannelMessage> own = song.channel_events(t);
    std::vector<song_format::ChannelMessage> closes;
    for (const auto& close : take.closes)
      closes.push_back(own_value(own, close, replace ? std::optional(range) : std::nullopt));
    std::vector<song_format::ChannelMessage> events;
    if (replace) {
      events = lifts_at_range_start(own, range);
      song.remove_channel_events(t, [&](const song_format::ChannelMessage& m) {
        return m.status >= 0xA0 && range.contains(m.tick) && !song_format::ops::is_setup_event(m.status, m.data1);
      });
    }
    events.insert(events.end(), take.events.begin(), take.events.end());
    add_take_events(song, t, events, closes);
    // After the range the song plays as it did before the take: a pedal or the wheel that the track now leaves
    // otherwise at the range's end than the song had it there (a press of the song's the range took away, an old
    // pedal the take lifted in overdub) gets the song's own value there.
    const std::vector<song_format::ChannelMessage> written = song.channel_events(t);
    std::vector<song_format::ChannelMessage> back;
    for (std::size_t c = 0; c < CONTROLS; ++c)
      if (const auto was = value_at(own, c, end); !same_value(was, value_at(written, c, end))) back.push_back(was);
    if (!back.empty()) add_take_events(song, t, {}, back);
  }

  if (accompaniment(tracks, [](const TakeTrack& t) { return !t.empty(); })) {
    if (replace) {
      std::erase_if(song.events, [&](const song_format::SongEvent& e) {
        const auto* meta = e.event.meta();
        if (meta == nullptr || !range.contains(e.event.tick)) return false;
        if (meta->meta_type == XF_CHORD) return song_format::parse_xf_chord(meta->data).has_value();
        if (meta->meta_type != sty_format::smf::kMarker) return false;
        const std::string text(meta->data.begin(), meta->data.end());
        return std::find(section_names.begin(), section_names.end(), text) != section_names.end();
      });
    }
    std::optional<u16> previous_section;
    for (const auto& [tick, index] : sections) {
      if (std::exchange(previous_section, index) == index) continue;
      if (index < section_names.size()) song.add_marker(tick, section_names[index]);
    }
    std::optional<song_format::chords::ChordMark> previous_chord;
    for (const auto& [tick, chord] : chords) {
      if (std::exchange(previous_chord, chord) == chord) continue;
      song.add_meta(tick, XF_CHORD, song_format::chords::xf_chord_data(chord));
    }
  }

  report.accompaniment = accompaniment(tracks, [](const TakeTrack& t) { return !t.notes.empty(); });
  report.message = fmt::format("Записано ({}): дорожка — нот: {}", replace ? "Replace" : "Overdub", fmt::join(counts, ", "));
  if (passes >= 2) report.message += fmt::format("; проходов цикла {}", passes);
  if (report.accompaniment)
    report.message += fmt::format("; маркеров секций {}, аккордов {}", sections.size(), chords.size());
  return report;
}

}  // namespace song_engine::take

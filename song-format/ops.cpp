// Range edits of a song (clear, insert and delete time) and single channel events found by identity.

#include "song-format/ops.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <tuple>

#include "song-format/by_tick.h"
#include "song-format/event_kinds.h"

namespace song_format {

namespace smf = sty_format::smf;

namespace ops {

bool is_setup_event(std::uint8_t status, std::uint8_t data1) {
  if (status >= 0xC0 && status <= 0xCF) return true;
  if (status < 0xB0 || status > 0xBF) return false;
  switch (data1) {
    case 0: case 6: case 7: case 10: case 32: case 38: case 71: case 72: case 73: case 74:
    case 91: case 93: case 94: case 96: case 97: case 98: case 99: case 100: case 101:
      return true;
    default:
      return data1 >= 120 && data1 <= 127;
  }
}

std::uint64_t rescaled_ticks(std::uint64_t ticks, std::uint16_t from, std::uint16_t to) {
  const std::uint64_t f = std::max<std::uint16_t>(from, 1), t = std::max<std::uint16_t>(to, 1);
  if (f == t) return ticks;
  // Whole quarters and the rest apart, so that no product overflows.
  const std::uint64_t quarters = ticks / f;
  const std::uint64_t rest = ((ticks % f) * t * 2 + f) / (2 * f);
  if (quarters > (std::numeric_limits<std::uint64_t>::max() - rest) / t) return std::numeric_limits<std::uint64_t>::max();
  return quarters * t + rest;
}

std::vector<Note> rescaled(std::vector<Note> notes, std::uint16_t from, std::uint16_t to) {
  for (Note& note : notes) {
    const std::uint64_t start = rescaled_ticks(note.tick, from, to);
    const std::uint64_t last = note.len > std::numeric_limits<std::uint64_t>::max() - note.tick
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : note.tick + note.len;
    const std::uint64_t end = rescaled_ticks(last, from, to);
    note.tick = start;
    note.len = std::max<std::uint64_t>(end > start ? end - start : 0, 1);
  }
  return notes;
}

BarClip rescaled(BarClip clip, std::uint16_t to) {
  if (clip.ppq == to) return clip;
  for (auto& part : clip.parts) {
    part.notes = rescaled(std::move(part.notes), clip.ppq, to);
    for (auto& event : part.events) event.tick = rescaled_ticks(event.tick, clip.ppq, to);
  }
  clip.len = rescaled_ticks(clip.len, clip.ppq, to);
  clip.ppq = to;
  return clip;
}

}  // namespace ops

namespace {

// A moved event keeps its bytes but its delta, which is written anew.
void move_to(TrackEvent& event, u64 tick) {
  event.tick = tick;
  event.delta_width = 0;
}

bool is_lyric_marker_or_chord_mark(const TrackEvent& event) {
  const auto* meta = event.meta();
  if (meta == nullptr) return false;
  return meta->meta_type == 0x05 || meta->meta_type == smf::kMarker || (meta->meta_type == 0x7F && parse_xf_chord(meta->data));
}

// The kind of a non-note channel message among which only the last one of a range is kept: the status type, with
// data 1 for polyphonic pressure and controllers. -1 for anything else.
std::ptrdiff_t message_kind(const TrackEvent& event) {
  const auto* message = event.channel();
  if (message == nullptr || message->status < 0xA0 || message->status > 0xEF) return -1;
  const std::size_t type = std::size_t((message->status >> 4) - 0xA);
  return std::ptrdiff_t(type * 129 + (message->status < 0xC0 ? message->data1 : 128));
}
constexpr std::size_t kMessageKinds = 5 * 129;

// An event an edit carried onto a tick where it now meets others: where it stood before and which list it is in
// (0 the song-wide events, 1 + n track n), for its order among those carried with it.
struct Carried {
  SongEvent* event;
  u64 from;
  std::size_t list;
};

// How many numbers below the first event at the tick are searched for free ones.
constexpr u64 kSeqWindow = 4096;

// Carried events sort before the events they meet at their new tick: within each home they take free sequence
// numbers just below the first of the others there, in the order they stood in before. Where they meet nobody they
// keep their numbers unless those would change their order; where no numbers are free they keep theirs. One pass
// over the song finds what each (home, tick) group needs, whatever the number of groups.
void sort_before_the_others(Song& song, std::vector<Carried> carried) {
  if (carried.empty()) return;
  const auto each_event = [&](auto&& visit) {
    for (const auto& e : song.events) visit(e);
    for (const auto& track : song.tracks)
      for (const auto& e : track.events) visit(e);
  };
  const auto key = [](const Carried& c) { return std::tuple(c.event->home, c.event->event.tick, c.from, c.event->seq, c.list); };
  std::sort(carried.begin(), carried.end(), [&](const Carried& a, const Carried& b) { return key(a) < key(b); });
  std::vector<const SongEvent*> moved;
  moved.reserve(carried.size());
  for (const auto& c : carried) moved.push_back(c.event);
  std::sort(moved.begin(), moved.end());
  const auto is_moved = [&](const SongEvent& e) { return std::binary_search(moved.begin(), moved.end(), &e); };

  // The groups, each a run of carried events at one home and tick, and the first number of the others there.
  struct Group {
    u16 home;
    u64 tick;
    std::size_t begin, end;            // its carried events
    std::size_t home_begin, home_end;  // those of its home
    std::optional<u64> first;
  };
  std::vector<Group> groups;
  for (std::size_t begin = 0, end = 0; begin < carried.size(); begin = end) {
    const u16 home = carried[begin].event->home;
    const u64 tick = carried[begin].event->event.tick;
    while (end < carried.size() && carried[end].event->home == home && carried[end].event->event.tick == tick) ++end;
    groups.push_back({home, tick, begin, end, begin, end, std::nullopt});
  }
  for (std::size_t i = 1; i < groups.size(); ++i)
    if (groups[i].home == groups[i - 1].home) groups[i].home_begin = groups[i - 1].home_begin;
  for (std::size_t i = groups.size() - 1; i > 0; --i)
    if (groups[i - 1].home == groups[i].home) groups[i - 1].home_end = groups[i].home_end;
  const auto group_at = [&](u16 home, u64 tick) {
    return std::lower_bound(groups.begin(), groups.end(), std::pair(home, tick),
                            [](const Group& g, const std::pair<u16, u64>& at) { return std::pair(g.home, g.tick) < at; });
  };
  each_event([&](const SongEvent& e) {
    const auto g = group_at(e.home, e.event.tick);
    if (g != groups.end() && g->home == e.home && g->tick == e.event.tick && !is_moved(e))
      g->first = std::min(g->first.value_or(e.seq), e.seq);
  });

  // Groups out of order take free numbers from a window below the limit: the first of the others, or past their own.
  const auto ordered = [&](const Group& g) {
    if (g.first && carried[g.end - 1].event->seq >= *g.first) return false;
    for (std::size_t i = g.begin + 1; i < g.end; ++i)
      if (carried[i - 1].event->seq >= carried[i].event->seq) return false;
    return true;
  };
  struct Window {
    u16 home;
    u64 floor, limit;
    bool operator<(const Window& w) const { return std::tie(home, floor) < std::tie(w.home, w.floor); }
  };
  const auto window_of = [&](const Group& g) {
    const std::size_t count = g.end - g.begin;
    u64 most = 0;
    for (std::size_t i = g.begin; i < g.end; ++i) most = std::max(most, carried[i].event->seq);
    const u64 limit = g.first ? *g.first : (most > std::numeric_limits<u64>::max() - count ? most : most + count);
    return Window{g.home, limit > kSeqWindow + count ? limit - kSeqWindow - count : 0, limit};
  };
  std::vector<Window> windows;  // merged where they overlap
  for (const Group& g : groups)
    if (!ordered(g)) windows.push_back(window_of(g));
  if (windows.empty()) return;
  std::sort(windows.begin(), windows.end());
  std::size_t merged = 0;
  for (const Window& w : windows) {
    if (merged > 0 && windows[merged - 1].home == w.home && w.floor <= windows[merged - 1].limit)
      windows[merged - 1].limit = std::max(windows[merged - 1].limit, w.limit);
    else
      windows[merged++] = w;
  }
  windows.resize(merged);
  std::vector<std::pair<u16, u64>> numbers;  // (home, seq) of the others inside the windows
  each_event([&](const SongEvent& e) {
    const auto after = std::upper_bound(windows.begin(), windows.end(), Window{e.home, e.seq, 0});
    if (after != windows.begin() && std::prev(after)->home == e.home && e.seq < std::prev(after)->limit && !is_moved(e))
      numbers.emplace_back(e.home, e.seq);
  });
  std::sort(numbers.begin(), numbers.end());

  for (const Group& g : groups) {
    if (ordered(g)) continue;
    const std::size_t count = g.end - g.begin;
    const auto [home, floor, limit] = window_of(g);
    // Free numbers counted down from the limit, skipping those of other events of the home: the others' and those
    // of events carried to other ticks, as numbered so far.
    std::vector<u64> taken;
    for (auto it = std::lower_bound(numbers.begin(), numbers.end(), std::pair(home, floor));
         it != numbers.end() && it->first == home && it->second < limit; ++it)
      taken.push_back(it->second);
    for (std::size_t i = g.home_begin; i < g.home_end; ++i) {
      const u64 seq = carried[i].event->seq;
      if ((i < g.begin || i >= g.end) && seq >= floor && seq < limit) taken.push_back(seq);
    }
    std::sort(taken.begin(), taken.end());
    std::vector<u64> free;
    for (u64 seq = limit; seq > floor && free.size() < count;) {
      --seq;
      if (!std::binary_search(taken.begin(), taken.end(), seq)) free.push_back(seq);
    }
    if (free.size() == count)
      for (std::size_t i = g.begin; i < g.end; ++i) carried[i].event->seq = free[g.end - 1 - i];
  }
}

}  // namespace

std::vector<ChannelEventId> Song::channel_events_ids(u8 channel) const {
  std::vector<ChannelEventId> out;
  for (const auto& event : tracks[channel & 0x0F].events) {
    const auto* message = event.event.channel();
    if (message != nullptr && message->status >= 0xA0)
      out.push_back({event.home, event.seq, event.event.tick, message->status, message->data1, message->data2});
  }
  return out;
}

void Song::clear_range(u64 from, u64 to, u16 track_mask) {
  if (from >= to) return;
  for (u8 n = 0; n < 16; ++n) {
    if ((track_mask >> n & 1) == 0) continue;
    auto& list = tracks[n].events;
    const auto read = tracks[n].notes(end_tick());
    std::vector<Note> kept;
    std::copy_if(read.begin(), read.end(), std::back_inserter(kept), [&](const Note& note) { return note.tick < from || note.tick >= to; });

    // Per kind of message in the range, the last one moves to the range's end; the others go.
    std::array<std::ptrdiff_t, kMessageKinds> last_of_kind;
    last_of_kind.fill(-1);
    std::vector<std::ptrdiff_t> kind_of(list.size(), -1);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto* message = list[i].event.channel();
      const u64 tick = list[i].event.tick;
      if (message_kind(list[i].event) < 0 || tick < from || tick >= to) continue;
      if (ops::is_setup_event(message->status, message->data1)) continue;
      kind_of[i] = message_kind(list[i].event);
      last_of_kind[std::size_t(kind_of[i])] = std::ptrdiff_t(i);
    }
    std::size_t out = 0;
    std::vector<std::pair<std::size_t, u64>> survivors;  // index after the removals, tick before
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (kind_of[i] >= 0) {
        if (last_of_kind[std::size_t(kind_of[i])] != std::ptrdiff_t(i)) continue;
        survivors.emplace_back(out, list[i].event.tick);
        // To the range's end, or as far as a save holds; never back before where the event is.
        move_to(list[i].event, std::max(std::min(to, kMaxTick), list[i].event.tick));
      }
      if (out != i) list[out] = std::move(list[i]);
      ++out;
    }
    list.resize(out);
    std::vector<Carried> carried;
    for (const auto& [index, tick] : survivors) carried.push_back({&list[index], tick, 1u + n});
    sort_before_the_others(*this, std::move(carried));
    sort_events(list);
    if (kept != read) set_notes(n, std::move(kept));
  }
}

void Song::delete_time(u64 start, u64 end, u16 track_mask, bool global) {
  if (start >= end) return;
  const u64 cut = end - start;
  const u64 until = end_tick();

  // 1. Notes: those starting in the range go, later ones move up, those reaching into it are shortened.
  for (u8 n = 0; n < 16; ++n) {
    if ((track_mask >> n & 1) == 0) continue;
    const auto read = tracks[n].notes(until);
    std::vector<Note> notes;
    notes.reserve(read.size());
    for (Note note : read) {
      if (note.tick >= start && note.tick < end) continue;
      if (note.tick >= end) {
        note.tick -= cut;
      } else if (note.tick + note.len > end) {
        note.len -= cut;
      } else if (note.tick + note.len > start) {
        note.len = start - note.tick;
      }
      note.len = std::max<u64>(note.len, 1);
      notes.push_back(note);
    }
    if (notes != read) set_notes(n, std::move(notes));
  }

  // 2.-3. Other events: later ones move up; of those in the range the last message of each kind (the state in force
  // at the range's end), the last tempo, time signature and chord mark and every other event move to its start.
  std::vector<std::pair<std::size_t, std::size_t>> survivors;  // (list, index after the removals)
  std::vector<u64> survivors_from;
  const auto cut_list = [&](std::vector<SongEvent>& list, std::size_t list_index, bool song_wide) {
    std::array<std::ptrdiff_t, kMessageKinds> last_of_kind;
    last_of_kind.fill(-1);
    std::array<std::ptrdiff_t, 3> last_global{-1, -1, -1};  // tempo, time signature, chord mark
    const auto global_kind = [](const TrackEvent& event) -> int {
      const auto* meta = event.meta();
      if (meta == nullptr) return -1;
      if (meta->meta_type == 0x51) return 0;
      if (meta->meta_type == 0x58) return 1;
      if (meta->meta_type == 0x7F && parse_xf_chord(meta->data)) return 2;
      return -1;
    };
    const auto inside = [&](const SongEvent& e) { return e.event.tick >= start && e.event.tick < end; };
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!inside(list[i]) || is_note(list[i].event)) continue;
      if (const auto kind = message_kind(list[i].event); kind >= 0) last_of_kind[std::size_t(kind)] = std::ptrdiff_t(i);
      if (const int kind = song_wide ? global_kind(list[i].event) : -1; kind >= 0) last_global[std::size_t(kind)] = std::ptrdiff_t(i);
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      SongEvent& e = list[i];
      if (is_note(e.event)) {
        // The notes' own (step 1).
      } else if (e.event.tick >= end) {
        move_to(e.event, e.event.tick - cut);
      } else if (inside(e)) {
        const auto kind = message_kind(e.event);
        const int global_of = song_wide ? global_kind(e.event) : -1;
        const bool lyric_or_marker = song_wide && (meta_of(e.event, 0x05) != nullptr || meta_of(e.event, smf::kMarker) != nullptr);
        const bool superseded = (kind >= 0 && last_of_kind[std::size_t(kind)] != std::ptrdiff_t(i)) ||
                                (global_of >= 0 && last_global[std::size_t(global_of)] != std::ptrdiff_t(i));
        if (lyric_or_marker || superseded) continue;
        survivors.emplace_back(list_index, out);
        survivors_from.push_back(e.event.tick);
        if (e.event.tick != start) move_to(e.event, start);
      }
      if (out != i) list[out] = std::move(list[i]);
      ++out;
    }
    list.resize(out);
  };
  for (u8 n = 0; n < 16; ++n)
    if ((track_mask >> n & 1) != 0) cut_list(tracks[n].events, 1u + n, false);
  if (global) {
    cut_list(events, 0, true);
    for (auto& tail : tails) {
      if (!tail.end_of_track) continue;
      u64& tick = tail.end_of_track->tick;
      if (tick >= end) tick -= cut;
      else if (tick > start) tick = start;
      tail.end_of_track->delta_width = 0;
    }
  }
  std::vector<Carried> carried;
  for (std::size_t i = 0; i < survivors.size(); ++i) {
    const auto [list_index, index] = survivors[i];
    auto& list = list_index == 0 ? events : tracks[list_index - 1].events;
    carried.push_back({&list[index], survivors_from[i], list_index});
  }
  sort_before_the_others(*this, std::move(carried));

  // 4. Every list sorted again.
  for (u8 n = 0; n < 16; ++n)
    if ((track_mask >> n & 1) != 0) sort_events(tracks[n].events);
  if (global) sort_events(events);
}

void Song::insert_time(u64 at, u64 amount, u16 track_mask, bool global) {
  if (amount == 0) return;
  // What moves: at a tick after at, or at at itself when at is not the start.
  const auto moves = [&](u64 tick) { return tick > at || (tick == at && at > 0); };
  for (u8 n = 0; n < 16; ++n) {
    if ((track_mask >> n & 1) == 0) continue;
    const auto read = tracks[n].notes(end_tick());
    auto moved = read;
    for (auto& note : moved)
      if (note.tick >= at) note.tick = shifted(note.tick, amount, kMaxTick);
    for (auto& event : tracks[n].events)
      if (!is_note(event.event) && moves(event.event.tick)) move_to(event.event, shifted(event.event.tick, amount, kMaxTick));
    sort_events(tracks[n].events);
    if (moved != read) set_notes(n, std::move(moved));
  }
  if (!global) return;
  for (auto& event : events) {
    const u64 tick = event.event.tick;
    if (moves(tick) || (at == 0 && tick == 0 && is_lyric_marker_or_chord_mark(event.event)))
      move_to(event.event, shifted(tick, amount, kMaxTick));
  }
  sort_events(events);
  for (auto& tail : tails)
    if (tail.end_of_track && tail.end_of_track->tick >= at)
      move_to(*tail.end_of_track, shifted(tail.end_of_track->tick, amount, kMaxTick));
}

void Song::set_channel_event(u8 channel, u16 home, u64 seq, u64 tick, u8 status, u8 data1, u8 data2) {
  if (status < 0xA0 || status >= 0xF0) return;
  channel &= 0x0F;
  auto& list = tracks[channel].events;
  const auto found = std::find_if(list.begin(), list.end(), [&](const SongEvent& event) {
    const auto* message = event.event.channel();
    return event.home == home && event.seq == seq && message != nullptr && message->status >= 0xA0;
  });
  if (found == list.end()) return;
  const u8 new_status = u8((status & 0xF0) | channel);
  const smf::Channel message{new_status, u8(data1 & 0x7F), smf::has_one_data_byte(new_status) ? u8(0) : u8(data2 & 0x7F)};
  tick = std::min(tick, std::max(kMaxTick, found->event.tick));  // a save holds no further, unless the file did
  if (*found->event.channel() == message && found->event.tick == tick) return;
  if (found->event.tick != tick) move_to(found->event, tick);
  set_message(found->event, message);
  sort_events(list);
}

}  // namespace song_format

/*
 * Turns a song into per-track event lists with their indices and answers questions about a
 * playback position on them. TrackData::from_track orders and filters one track, then groups event
 * indices by key and by chase kind. SongData::from_song reuses or rebuilds those parts and puts
 * the tempo map and bar grid beside them. first_at gives the cursors that next_track compares;
 * moving them on is left to the caller, since no playing position is kept here.
 */
#include "song-engine/song_data.h"

#include <algorithm>
#include <limits>
#include <span>
#include <tuple>

namespace song_engine {

namespace {

// The chase kind of an event, or CHASE_KINDS when a chase does not gather it.
std::size_t chase_kind(const SongEv& e) {
  // Controller numbers were masked to 0-127 in from_track, so they cannot collide with the kinds
  // 128-130.
  switch (e.kind()) {
    case 0xB0: return e.data1;
    case 0xC0: return SongData::PROGRAM;
    case 0xD0: return SongData::PRESSURE;
    case 0xE0: return SongData::BEND;
    default: return SongData::CHASE_KINDS;
  }
}

// Counting sort of event indices into buckets: starts gets one offset per bucket and a last one.
template <typename BucketOf>
void bucket(const std::vector<SongEv>& events, std::size_t buckets, BucketOf bucket_of, std::vector<u32>& starts,
            std::vector<u32>& index) {
  // Each count goes one slot up, so that the running sum turns it into the next bucket's start.
  // Events of buckets 2, 0, 2 out of 3 count as 0, 1, 0, 2 and sum to 0, 1, 1, 3; index becomes 1,
  // 0, 2.
  starts.assign(buckets + 1, 0);
  for (const SongEv& e : events)
    if (const std::size_t b = bucket_of(e); b < buckets) ++starts[b + 1];
  for (std::size_t b = 0; b < buckets; ++b) starts[b + 1] += starts[b];
  index.assign(starts[buckets], 0);
  // The write positions advance on a copy, so starts keeps its offsets. Filling in event order
  // leaves each bucket ascending.
  std::vector<u32> fill(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < events.size(); ++i)
    if (const std::size_t b = bucket_of(events[i]); b < buckets) index[fill[b]++] = u32(i);
}

std::span<const u32> bucket_of(const std::vector<u32>& starts, const std::vector<u32>& index, std::size_t b) {
  // The empty starts of kNoEvents and a bucket past the last one both give an empty span.
  if (b + 1 >= starts.size()) return {};
  return std::span<const u32>(index).subspan(starts[b], starts[b + 1] - starts[b]);
}

const TrackData kNoEvents;

}  // namespace

TrackData TrackData::from_track(const song_format::SongTrack& track, u8 index) {
  using song_format::SongEvent;
  const auto earlier = [](const SongEvent& a, const SongEvent& b) {
    return std::tie(a.event.tick, a.home, a.seq) < std::tie(b.event.tick, b.home, b.seq);
  };
  // Edits keep a track in order; one that is not is put in order on a copy.
  std::vector<SongEvent> resorted;
  std::span<const SongEvent> events = track.events;
  if (!std::is_sorted(events.begin(), events.end(), earlier)) {
    resorted.assign(events.begin(), events.end());
    std::stable_sort(resorted.begin(), resorted.end(), earlier);
    events = resorted;
  }
  TrackData data;
  data.events.reserve(events.size());
  data.order.reserve(events.size());
  for (const SongEvent& event : events) {
    const auto* channel = event.event.channel();
    // Both lists grow only past this filter, so one index serves events and order alike.
    if (channel == nullptr || channel->status < 0x80 || channel->status >= 0xF0) continue;
    data.events.push_back(
        SongEv{event.event.tick, index, channel->status, u8(channel->data1 & 0x7F), u8(channel->data2 & 0x7F)});
    data.order.push_back(Order{event.seq, event.home});
  }
  // The indices are positions in events, so they are built once that list is complete. Bucket 128
  // is out of range and leaves an event out.
  bucket(data.events, 128, [](const SongEv& e) -> std::size_t {
    return e.kind() == 0x80 || e.kind() == 0x90 ? e.data1 & 0x7F : 128;
  }, data.note_starts_, data.note_index_);
  bucket(data.events, CHASE_KINDS, chase_kind, data.chase_starts_, data.chase_index_);
  return data;
}

u32 TrackData::first_at(double position) const {
  // A position between ticks skips the tick below it: 10.5 passes an event at 10 and finds one at
  // 11.
  return u32(std::lower_bound(events.begin(), events.end(), position,
                              [](const SongEv& e, double p) { return double(e.tick) < p; }) -
             events.begin());
}

std::span<const u32> TrackData::note_events(u8 key) const { return bucket_of(note_starts_, note_index_, key & 0x7F); }

std::span<const u32> TrackData::chase_events(std::size_t kind) const {
  return bucket_of(chase_starts_, chase_index_, kind);
}

SongData SongData::from_song(const song_format::Song& song) { return from_song(song, TrackParts{}, 0xFFFF); }

SongData SongData::from_song(const song_format::Song& song, const TrackParts& kept, u16 rebuild) {
  SongData data;
  for (u8 index = 0; index < 16; ++index) {
    // A clear bit reuses a part only if there is one: with rebuild 0x0004, track 2 is built, and
    // so is each track whose kept part is null.
    if ((rebuild >> index & 1) == 0 && kept[index]) {
      data.tracks[index] = kept[index];
      continue;
    }
    TrackData part = TrackData::from_track(song.tracks[index], index);
    if (!part.events.empty()) data.tracks[index] = std::make_shared<const TrackData>(std::move(part));
  }
  data.tempo_map = song.tempo_map();
  const u64 ppq = song.ppq;
  for (const auto& signature : song.time_signatures()) {
    // 6/8 at 480 PPQ gives a bar of 6 * 4 * 480 / 8 = 1440 ticks and a beat of 240. The lower
    // bounds prevent division by zero and zero-length bars.
    const u64 bar = std::max<u64>(1, signature.numerator * 4 * ppq / std::max<u64>(1, signature.denominator));
    const u64 beat = std::max<u64>(1, bar / std::max<u64>(1, signature.numerator));
    data.bar_grid.push_back({signature.tick, bar, beat});
  }
  data.end_tick = song.end_tick();
  data.ppq = song.ppq;
  return data;
}

const TrackData& SongData::track(u8 index) const {
  const TrackPart& part = tracks[index & 0x0F];
  return part ? *part : kNoEvents;
}

u32 SongData::tempo_at(double position) const {
  if (tempo_map.empty()) return 500000;
  auto after = std::upper_bound(tempo_map.begin(), tempo_map.end(), position,
                                [](double p, const song_format::TempoChange& t) { return p < double(t.tick); });
  // The entry before the first later one is in force, which includes a change exactly at the
  // position.
  const auto& in = after == tempo_map.begin() ? *after : *(after - 1);
  return std::max<u32>(in.micros, 1);
}

u64 SongData::next_tempo_change(double position) const {
  // The search is strict: at a change's own tick it gives the one after it.
  auto after = std::upper_bound(tempo_map.begin(), tempo_map.end(), position,
                                [](double p, const song_format::TempoChange& t) { return p < double(t.tick); });
  return after == tempo_map.end() ? std::numeric_limits<u64>::max() : after->tick;
}

BarGrid SongData::grid_at(double position) const {
  BarGrid grid{0, 4 * u64(ppq), ppq};
  if (!bar_grid.empty()) {
    auto after = std::upper_bound(bar_grid.begin(), bar_grid.end(), position,
                                  [](double p, const BarGrid& g) { return p < double(g.tick); });
    grid = after == bar_grid.begin() ? *after : *(after - 1);
  }
  // Holds for stored grids and the default alike, so a caller can divide by either length.
  grid.bar = std::max<u64>(grid.bar, 1);
  grid.beat = std::max<u64>(grid.beat, 1);
  return grid;
}

SongData::Cursors SongData::first_at(double position) const {
  Cursors at{};
  for (u8 index = 0; index < 16; ++index) at[index] = track(index).first_at(position);
  return at;
}

u8 SongData::next_track(const Cursors& at) const {
  u8 best = 16;
  u64 best_tick = 0;
  for (u8 index = 0; index < 16; ++index) {
    const TrackData* part = tracks[index].get();
    if (part == nullptr || at[index] >= part->events.size()) continue;
    const u64 tick = part->events[at[index]].tick;
    // best_tick means something only once best is below 16.
    if (best < 16 && tick >= best_tick) {
      // The order among the tracks' events of one tick is looked at only on such a tie.
      if (tick > best_tick) continue;
      const TrackData::Order& o = part->order[at[index]];
      const TrackData::Order& b = tracks[best]->order[at[best]];
      // Equal keys keep the earlier find, which is the lower track. tracks[best] is not null here,
      // because a track without a part never becomes best.
      if (std::tie(b.home, b.seq) <= std::tie(o.home, o.seq)) continue;
    }
    best = index;
    best_tick = tick;
  }
  return best;
}

}  // namespace song_engine

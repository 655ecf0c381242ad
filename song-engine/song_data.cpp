#include "song-engine/song_data.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <tuple>

namespace song_engine {

namespace {

// The chase kind of an event, or CHASE_KINDS when a chase does not gather it.
std::size_t chase_kind(const SongEv& e) {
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
  starts.assign(buckets + 1, 0);
  for (const SongEv& e : events)
    if (const std::size_t b = bucket_of(e); b < buckets) ++starts[b + 1];
  for (std::size_t b = 0; b < buckets; ++b) starts[b + 1] += starts[b];
  index.assign(starts[buckets], 0);
  std::vector<u32> fill(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < events.size(); ++i)
    if (const std::size_t b = bucket_of(events[i]); b < buckets) index[fill[b]++] = u32(i);
}

}  // namespace

SongData SongData::from_song(const song_format::Song& song) {
  // Each track's events are in (tick, home, seq) order (a track that is not is sorted on a copy): the 16 lists are
  // merged straight into the player's list, the earlier track first on equal keys.
  using song_format::SongEvent;
  const auto earlier = [](const SongEvent& a, const SongEvent& b) {
    return std::tie(a.event.tick, a.home, a.seq) < std::tie(b.event.tick, b.home, b.seq);
  };
  const auto playable = [](const SongEvent& e) {
    const auto* channel = e.event.channel();
    return channel != nullptr && channel->status >= 0x80 && channel->status < 0xF0;
  };
  std::array<std::vector<SongEvent>, 16> resorted;
  std::array<std::span<const SongEvent>, 16> rest;
  std::size_t count = 0;
  for (u8 track = 0; track < 16; ++track) {
    const auto& events = song.tracks[track].events;
    rest[track] = events;
    if (!std::is_sorted(events.begin(), events.end(), earlier)) {
      resorted[track] = events;
      std::stable_sort(resorted[track].begin(), resorted[track].end(), earlier);
      rest[track] = resorted[track];
    }
    count += events.size();
  }
  // The tracks by their next playable event in a heap, the earliest on top.
  const auto skip = [&](u8 track) {
    auto& list = rest[track];
    while (!list.empty() && !playable(list.front())) list = list.subspan(1);
    return !list.empty();
  };
  const auto later = [&](u8 a, u8 b) {
    return earlier(rest[b].front(), rest[a].front()) || (!earlier(rest[a].front(), rest[b].front()) && a > b);
  };
  std::array<u8, 16> heap{};
  std::size_t size = 0;
  for (u8 track = 0; track < 16; ++track)
    if (skip(track)) heap[size++] = track;
  std::make_heap(heap.begin(), heap.begin() + std::ptrdiff_t(size), later);
  // The top track's next event takes its place and sinks: one pass down the heap per event.
  const auto sink = [&] {
    std::size_t at = 0;
    for (;;) {
      std::size_t next = at;
      for (const std::size_t child : {2 * at + 1, 2 * at + 2})
        if (child < size && later(heap[next], heap[child])) next = child;
      if (next == at) return;
      std::swap(heap[at], heap[next]);
      at = next;
    }
  };
  SongData data;
  data.events.reserve(count);
  while (size > 0) {
    const u8 track = heap[0];
    const SongEvent& event = rest[track].front();
    const auto* channel = event.event.channel();
    data.events.push_back(SongEv{event.event.tick, track, channel->status, u8(channel->data1 & 0x7F),
                                 u8(channel->data2 & 0x7F)});
    rest[track] = rest[track].subspan(1);
    if (!skip(track)) heap[0] = heap[--size];
    sink();
  }
  data.tempo_map = song.tempo_map();
  const u64 ppq = song.ppq;
  for (const auto& signature : song.time_signatures()) {
    const u64 bar = std::max<u64>(1, signature.numerator * 4 * ppq / std::max<u64>(1, signature.denominator));
    const u64 beat = std::max<u64>(1, bar / std::max<u64>(1, signature.numerator));
    data.bar_grid.push_back({signature.tick, bar, beat});
  }
  data.end_tick = song.end_tick();
  data.ppq = song.ppq;
  data.index();
  return data;
}

void SongData::index() {
  bucket(events, 16 * 128, [](const SongEv& e) -> std::size_t {
    return e.kind() == 0x80 || e.kind() == 0x90 ? std::size_t(e.track & 0x0F) * 128 + (e.data1 & 0x7F) : 16 * 128;
  }, note_starts_, note_index_);
  bucket(events, 16 * CHASE_KINDS, [](const SongEv& e) -> std::size_t {
    const std::size_t kind = chase_kind(e);
    return kind < CHASE_KINDS ? std::size_t(e.track & 0x0F) * CHASE_KINDS + kind : 16 * CHASE_KINDS;
  }, chase_starts_, chase_index_);
}

u32 SongData::tempo_at(double position) const {
  if (tempo_map.empty()) return 500000;
  auto after = std::upper_bound(tempo_map.begin(), tempo_map.end(), position,
                                [](double p, const song_format::TempoChange& t) { return p < double(t.tick); });
  const auto& in = after == tempo_map.begin() ? *after : *(after - 1);
  return std::max<u32>(in.micros, 1);
}

u64 SongData::next_tempo_change(double position) const {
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
  grid.bar = std::max<u64>(grid.bar, 1);
  grid.beat = std::max<u64>(grid.beat, 1);
  return grid;
}

std::size_t SongData::first_at(double position) const {
  return std::size_t(std::lower_bound(events.begin(), events.end(), position,
                                      [](const SongEv& e, double p) { return double(e.tick) < p; }) -
                     events.begin());
}

std::span<const u32> SongData::note_events(u8 track, u8 key) const {
  if (note_starts_.empty()) return {};
  const std::size_t b = std::size_t(track & 0x0F) * 128 + (key & 0x7F);
  return std::span<const u32>(note_index_).subspan(note_starts_[b], note_starts_[b + 1] - note_starts_[b]);
}

std::span<const u32> SongData::chase_events(u8 track, std::size_t kind) const {
  if (chase_starts_.empty() || kind >= CHASE_KINDS) return {};
  const std::size_t b = std::size_t(track & 0x0F) * CHASE_KINDS + kind;
  return std::span<const u32>(chase_index_).subspan(chase_starts_[b], chase_starts_[b + 1] - chase_starts_[b]);
}

}  // namespace song_engine

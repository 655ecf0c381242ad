// Conversion between format 0 (one MTrk) and format 1 (a conductor MTrk and one MTrk per channel).

#include <algorithm>
#include <array>
#include <tuple>

#include "song-format/runs.h"
#include "song-format/song.h"

namespace song_format {

namespace smf = sty_format::smf;

namespace {

// Metas that name or route a channel's own MTrk; they mean nothing once it is merged into one.
bool names_its_mtrk(const TrackEvent& event) {
  const auto* meta = event.meta();
  return meta != nullptr && (meta->meta_type == 0x03 || meta->meta_type == 0x04 || meta->meta_type == 0x20 || meta->meta_type == 0x21);
}

// Numbers the events of one new MTrk in their new order and gives them its home. A channel event keeps
// running status only right after a channel event of the same status: never across a meta or SysEx
// event, which the standard says ends it.
class Renumbering {
 public:
  explicit Renumbering(u16 home) : home_(home) {}

  void operator()(SongEvent& event) {
    event.seq = seq_ += kReadStep;
    event.home = home_;
    const auto* channel = event.event.channel();
    if (channel != nullptr && previous_status_ != channel->status) event.event.running_status = false;
    previous_status_ = channel != nullptr ? channel->status : -1;
  }

 private:
  u16 home_;
  u64 seq_ = 0;
  int previous_status_ = -1;
};

}  // namespace

Song Song::to_format(u16 target) const {
  target = target == 0 ? 0 : 1;
  if (format == target) return *this;

  Song result;
  result.format = target;
  result.ppq = ppq;
  result.header_extra = header_extra;
  result.tails.clear();
  result.items.clear();
  for (auto& track : result.tracks) track.home.reset();
  const u64 end = end_tick();
  const auto make_mtrk = [&] {
    result.items.emplace_back(Mtrk{u16(result.tails.size())});
    result.tails.push_back(TrackTail{TrackEvent{end, smf::Meta{smf::kEndOfTrack, {}}}, {}});
  };

  if (target == 0) {
    std::vector<const SongEvent*> order;
    for (const auto& event : events) order.push_back(&event);
    for (const auto& track : tracks)
      for (const auto& event : track.events)
        if (!names_its_mtrk(event.event)) order.push_back(&event);
    merge_runs(order.begin(), order.end(), [](const SongEvent* a, const SongEvent* b) {
      return std::tie(a->event.tick, a->home, a->seq) < std::tie(b->event.tick, b->home, b->seq);
    });
    std::array<std::size_t, 17> sizes{};  // per channel, then the global list
    for (const SongEvent* event : order) {
      const auto* channel = event->event.channel();
      ++sizes[channel != nullptr ? channel->status & 0x0F : 16];
    }
    for (std::size_t c = 0; c < 16; ++c) result.tracks[c].events.reserve(sizes[c]);
    result.events.reserve(sizes[16]);
    Renumbering renumber(0);
    for (const SongEvent* event : order) {
      const auto* channel = event->event.channel();
      auto& list = channel != nullptr ? result.tracks[channel->status & 0x0F].events : result.events;
      renumber(list.emplace_back(*event));
    }
    for (auto& track : result.tracks) track.home = 0;
    make_mtrk();
  } else {
    const auto rebuild = [&](const std::vector<SongEvent>& from, std::vector<SongEvent>& to, u16 home) {
      to = from;
      sort_events(to);
      std::for_each(to.begin(), to.end(), Renumbering(home));
      make_mtrk();
    };
    rebuild(events, result.events, 0);
    for (std::size_t c = 0; c < 16; ++c) {
      if (tracks[c].events.empty()) continue;
      const auto home = u16(result.tails.size());
      rebuild(tracks[c].events, result.tracks[c].events, home);
      result.tracks[c].home = home;
    }
  }

  for (const auto& item : items)
    if (!std::holds_alternative<Mtrk>(item)) result.items.push_back(item);
  result.track_count = u16(result.tails.size());
  result.read_tracks = result.tails.size();
  result.added = 0;
  return result;
}

}  // namespace song_format

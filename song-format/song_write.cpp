// Writing a song: its events go back to their MTrks, chunks and trailing bytes in file order.

#include <algorithm>
#include <tuple>

#include "song-format/runs.h"
#include "song-format/song.h"

namespace song_format {

namespace chunk = sty_format::chunk;
namespace smf = sty_format::smf;

namespace {

using chunk::kMThd;
using chunk::kMTrk;
constexpr u64 kMaxDelta = 0x0FFFFFFF;

using Bucket = std::vector<const SongEvent*>;

constexpr auto tick_seq_less = [](const SongEvent* a, const SongEvent* b) {
  return std::tie(a->event.tick, a->seq) < std::tie(b->event.tick, b->seq);
};

// True when b directly followed a in the MTrk they were read from (or converted into).
bool follows_in_file(const SongEvent* a, const SongEvent& b) {
  const auto read = [](u64 seq) { return seq != 0 && seq % kReadStep == 0 && seq < kSeqMeta - 1; };
  return a != nullptr && a->home == b.home && read(a->seq) && read(b.seq) && b.seq == a->seq + kReadStep;
}

// Writes one MTrk body. Running status is used after a meta or SysEx event only where the file had it:
// when every event since the last status byte is written right after the event it followed in the file.
// Gaps the track writer cannot hold in one delta are bridged with empty text events; the End of Track stands at most
// one delta past the last event, so that an MTrk whose end an edit moved far out costs no bridges.
class MtrkWriter {
 public:
  explicit MtrkWriter(std::vector<u8>& out) : writer_(out) {}

  void write(const SongEvent& event) {
    bridge(event.event.tick);
    const bool follows = follows_in_file(previous_, event);
    previous_ = &event;
    if (const auto* channel = event.event.channel()) {
      const bool same_status = last_status_ == channel->status;
      if (event.event.running_status && same_status && (!cancelled_ || (file_run_ && follows))) {
        writer_.write(event.event);
        file_run_ = file_run_ && follows;
        return;
      }
      if (event.event.running_status && same_status) {
        TrackEvent explicit_status = event.event;
        explicit_status.running_status = false;
        writer_.write(explicit_status);
      } else {
        writer_.write(event.event);
      }
      last_status_ = channel->status;
      cancelled_ = false;
      file_run_ = true;
      return;
    }
    writer_.write(event.event);
    cancelled_ = true;
    file_run_ = file_run_ && follows;
  }

  void finish(TrackEvent end_of_track, std::span<const u8> trailing) {
    end_of_track.tick = std::min(end_of_track.tick, last_tick_ + kMaxDelta);
    writer_.finish(end_of_track, trailing);
  }

 private:
  void bridge(u64 tick) {
    while (tick > last_tick_ && tick - last_tick_ > kMaxDelta) {
      last_tick_ += kMaxDelta;
      writer_.write(TrackEvent{last_tick_, smf::Meta{0x01, {}}});
      cancelled_ = true;
      previous_ = nullptr;
    }
    last_tick_ = std::max(last_tick_, tick);
  }

  smf::TrackWriter writer_;
  u64 last_tick_ = 0;
  int last_status_ = -1;
  bool cancelled_ = false;
  bool file_run_ = true;
  const SongEvent* previous_ = nullptr;
};

void put16(std::vector<u8>& out, u16 value) {
  out.push_back(u8(value >> 8));
  out.push_back(u8(value));
}

}  // namespace

std::vector<u8> Song::write() const {
  // A song always has an MTrk; one made by hand without any still writes its events into one.
  const std::size_t m = std::max<std::size_t>(tails.size(), 1);
  std::vector<Bucket> buckets(m);
  std::size_t total = events.size();
  for (const auto& track : tracks) total += track.events.size();
  if (m == 1) buckets[0].reserve(total);

  // A bucket that one list fills, with its own home, is in order already; any other gets sorted.
  std::vector<const std::vector<SongEvent>*> fed_by(m, nullptr);
  std::vector<bool> mixed(m, false);
  const auto distribute = [&](const std::vector<SongEvent>& list) {
    for (const auto& event : list) {
      const std::size_t b = std::min<std::size_t>(event.home, m - 1);
      if (fed_by[b] != &list || event.home != b) {
        mixed[b] = mixed[b] || fed_by[b] != nullptr || event.home != b;
        fed_by[b] = &list;
      }
      buckets[b].push_back(&event);
    }
  };
  distribute(events);
  for (const auto& track : tracks) distribute(track.events);

  std::vector<u8> out;
  out.reserve(total * 4 + 64);
  std::vector<u8> header;
  put16(header, format);
  put16(header, m == read_tracks ? track_count : u16(m));
  put16(header, ppq);
  header.insert(header.end(), header_extra.begin(), header_extra.end());
  chunk::write_chunk(out, kMThd, header);

  const auto write_mtrk = [&](std::size_t index) {
    // Each list's part of the bucket is sorted already: merged, global events first on ties.
    Bucket& bucket = buckets[index];
    if (mixed[index]) merge_runs(bucket.begin(), bucket.end(), tick_seq_less);
    const std::size_t at = out.size();
    chunk::write_chunk(out, kMTrk, {});
    MtrkWriter writer(out);
    for (const SongEvent* event : bucket) writer.write(*event);

    const TrackTail empty;
    const TrackTail& tail = index < tails.size() ? tails[index] : empty;
    const u64 last = bucket.empty() ? 0 : bucket.back()->event.tick;
    TrackEvent end = tail.end_of_track.value_or(TrackEvent{last, smf::Meta{smf::kEndOfTrack, {}}});
    end.tick = std::max(end.tick, last);
    writer.finish(end, tail.trailing);

    const auto length = u32(out.size() - at - 8);
    for (int i = 0; i < 4; ++i) out[at + 4 + std::size_t(i)] = u8(length >> (24 - 8 * i));
  };

  std::vector<bool> written(m, false);
  for (const auto& item : items) {
    if (const auto* mtrk = std::get_if<Mtrk>(&item)) {
      if (mtrk->index < m && !written[mtrk->index]) {
        write_mtrk(mtrk->index);
        written[mtrk->index] = true;
      }
    } else if (const auto* raw = std::get_if<Chunk>(&item)) {
      chunk::write_chunk(out, raw->tag, raw->data);
    }
  }
  for (std::size_t i = 0; i < m; ++i)
    if (!written[i]) write_mtrk(i);
  for (const auto& item : items)
    if (const auto* trailing = std::get_if<Trailing>(&item)) out.insert(out.end(), trailing->data.begin(), trailing->data.end());
  return out;
}

}  // namespace song_format

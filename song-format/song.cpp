#include "song-format/song.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include <fmt/format.h>

#include "song-format/event_kinds.h"
#include "song-format/runs.h"

namespace song_format {

namespace chunk = sty_format::chunk;
namespace smf = sty_format::smf;

namespace {

using chunk::kMThd;
using chunk::kMTrk;
constexpr std::size_t kMaxMtrks = 65535;

constexpr auto key_less = [](const SongEvent& a, const SongEvent& b) {
  return std::tie(a.event.tick, a.home, a.seq) < std::tie(b.event.tick, b.home, b.seq);
};

bool printable_tag(const u8* tag) {
  return std::all_of(tag, tag + 4, [](u8 b) { return b >= 0x20 && b <= 0x7E; });
}

// MTrks a file cut short lost: when the walk ran into the file's end, those announced and not read, at least one
// when it stopped at an MTrk running past the end. Bytes that form no chunk before the end cut nothing.
u64 unread(u64 announced, u64 read, const std::vector<Item>& items) {
  const auto* rest = items.empty() ? nullptr : std::get_if<Trailing>(&items.back());
  const bool whole_header = rest != nullptr && rest->data.size() >= 8;
  if (whole_header && !printable_tag(rest->data.data())) return 0;
  const bool cut_mtrk = whole_header && std::equal(kMTrk.begin(), kMTrk.end(), rest->data.begin());
  return std::max<u64>(announced > read ? announced - read : 0, cut_mtrk ? 1 : 0);
}

// Per MTrk: its channel events counted by channel.
using ChannelCounts = std::array<u64, 16>;

// The channel of a one-channel MTrk: every channel event on one channel, at least one.
std::optional<u8> only_channel(const ChannelCounts& counts) {
  std::optional<u8> found;
  for (u8 c = 0; c < 16; ++c) {
    if (counts[c] == 0) continue;
    if (found) return std::nullopt;
    found = c;
  }
  return found;
}

}  // namespace

std::string cut_short_text(u64 unread_tracks) { return fmt::format("файл обрезан: не прочитано дорожек: {}", unread_tracks); }

u64 Song::unread_tracks() const { return unread(track_count, read_tracks, items); }

void sort_events(std::vector<SongEvent>& events) { merge_runs(events.begin(), events.end(), key_less); }

std::array<SongTrack, 16> Song::numbered_tracks() {
  std::array<SongTrack, 16> tracks;
  for (u8 c = 0; c < 16; ++c) tracks[c].channel = c;
  return tracks;
}

Result<Song> Song::parse(std::span<const u8> bytes) {
  const u64 n = bytes.size();
  if (n < 8 || 8 + u64(chunk::be32(&bytes[4])) > n) return sty_format::error_at("нет заголовка MThd", 0);
  const u64 header_length = chunk::be32(&bytes[4]);
  if (!std::equal(kMThd.begin(), kMThd.end(), bytes.begin()) || header_length < 6)
    return sty_format::error_at("файл не начинается с MThd — это не MIDI-файл", 0);

  Song song;
  song.tails.clear();
  song.items.clear();
  song.format = chunk::be16(&bytes[8]);
  if (song.format > 1)
    return sty_format::error_at(fmt::format("MIDI-файл формата {} не поддерживается (только 0 и 1)", song.format), 8);
  const u16 division = chunk::be16(&bytes[12]);
  if (division == 0 || (division & 0x8000) != 0)
    return sty_format::error_at("SMPTE-время в заголовке MIDI не поддерживается", 12);
  song.ppq = division;
  song.track_count = chunk::be16(&bytes[10]);
  song.header_extra.assign(bytes.begin() + 14, bytes.begin() + std::ptrdiff_t(8 + header_length));

  // The chunk walk: MTrks are read, other chunks kept raw, bytes that form no chunk kept as they are.
  std::vector<smf::Track> mtrks;
  std::size_t mtrk_count = 0;
  u64 stop = n;  // where the walk ended
  for (u64 p = 8 + header_length; p < n;) {
    const u64 left = n - p;
    if (left < 8 || chunk::be32(&bytes[p + 4]) > left - 8 || !printable_tag(&bytes[p])) {
      song.items.emplace_back(Trailing{{bytes.begin() + std::ptrdiff_t(p), bytes.end()}});
      stop = p;
      break;
    }
    const auto body = bytes.subspan(p + 8, chunk::be32(&bytes[p + 4]));
    if (std::equal(kMTrk.begin(), kMTrk.end(), bytes.begin() + std::ptrdiff_t(p))) {
      auto track = smf::read_track(body, p + 8);
      if (!track) return std::move(track).error();
      // Past the limit the bodies are still read, for their errors, but not kept.
      if (mtrk_count++ < kMaxMtrks) {
        song.items.emplace_back(Mtrk{u16(mtrks.size())});
        mtrks.push_back(std::move(track).value());
      }
    } else {
      Chunk raw;
      std::copy_n(&bytes[p], 4, raw.tag.begin());
      raw.data.assign(body.begin(), body.end());
      song.items.emplace_back(std::move(raw));
    }
    p += 8 + body.size();
  }
  if (mtrk_count == 0) {
    if (const u64 lost = unread(song.track_count, 0, song.items); lost > 0)
      return sty_format::error_at(cut_short_text(lost), stop);
    return sty_format::error_at("в файле нет дорожек MTrk", 8 + header_length);
  }
  if (mtrk_count > kMaxMtrks) return Error{"слишком много дорожек", std::nullopt};

  // Where each MTrk's events go: channel events to their channel's track; the rest of a one-channel
  // MTrk of format 1 to that channel's track, everything else to the global list.
  std::vector<ChannelCounts> counts(mtrks.size(), ChannelCounts{});
  std::vector<std::optional<u8>> owner(mtrks.size());
  std::array<std::size_t, 17> sizes{};  // per track, then the global list
  for (std::size_t i = 0; i < mtrks.size(); ++i) {
    for (const auto& event : mtrks[i].events)
      if (const auto* channel = event.channel()) ++counts[i][channel->status & 0x0F];
    if (song.format == 1 && i > 0) owner[i] = only_channel(counts[i]);
    const u64 channel_events = std::accumulate(counts[i].begin(), counts[i].end(), u64(0));
    for (u8 c = 0; c < 16; ++c) sizes[c] += counts[i][c];
    sizes[owner[i] ? *owner[i] : 16] += mtrks[i].events.size() - channel_events;
  }
  for (u8 c = 0; c < 16; ++c) song.tracks[c].events.reserve(sizes[c]);
  song.events.reserve(sizes[16]);

  // Each MTrk's events are in order; a list fed by one MTrk needs no sorting.
  std::array<std::optional<std::size_t>, 17> fed_by{};  // per track, then the global list
  std::array<bool, 17> mixed{};
  for (std::size_t i = 0; i < mtrks.size(); ++i) {
    u64 seq = 0;
    for (auto& event : mtrks[i].events) {
      seq += kReadStep;
      const auto* channel = event.channel();
      const std::size_t to = channel != nullptr ? channel->status & 0x0F : owner[i] ? *owner[i] : 16;
      if (fed_by[to] != i) {
        mixed[to] = mixed[to] || fed_by[to].has_value();
        fed_by[to] = i;
      }
      (to < 16 ? song.tracks[to].events : song.events).emplace_back(seq, std::move(event), u16(i));
    }
    song.tails.push_back(TrackTail{std::move(mtrks[i].end_of_track), std::move(mtrks[i].trailing)});
    mtrks[i] = {};
  }

  // Homes: MTrk 0 in format 0; in format 1 the MTrk with most of the channel's events, the first on ties.
  for (u8 c = 0; c < 16; ++c) {
    auto& track = song.tracks[c];
    if (song.format == 0) {
      track.home = 0;
      continue;
    }
    u64 most = 0;
    for (std::size_t i = 0; i < mtrks.size(); ++i) {
      if (counts[i][c] > most) {
        most = counts[i][c];
        track.home = u16(i);
      }
    }
  }

  if (mixed[16]) sort_events(song.events);
  for (u8 c = 0; c < 16; ++c)
    if (mixed[c]) sort_events(song.tracks[c].events);
  song.read_tracks = mtrks.size();
  song.added = 0;
  return song;
}

u16 Song::home_of(u8 channel) {
  auto& track = tracks[channel & 0x0F];
  if (track.home && *track.home < tails.size()) return *track.home;
  u16 home = 0;
  if (format != 0 && !tails.empty()) {
    if (tails.size() <= kMaxMtrks) {
      home = u16(tails.size());
      tails.emplace_back();
      auto last = std::find_if(items.rbegin(), items.rend(), [](const Item& item) { return std::holds_alternative<Mtrk>(item); });
      items.insert(last.base(), Mtrk{home});
    } else {
      home = u16(tails.size() - 1);
    }
  }
  track.home = home;
  return home;
}

void Song::add_channel_events(u8 channel, std::span<const ChannelMessage> messages) {
  if (messages.empty()) return;
  channel &= 0x0F;
  const u16 home = home_of(channel);
  auto& list = tracks[channel].events;
  for (const auto& message : messages)
    if (const auto written = channel_message(channel, message))
      list.push_back(SongEvent{kSeqChannel + added++, TrackEvent{std::min(message.tick, kMaxTick), *written}, home});
  sort_events(list);
}

void Song::remove_channel_events(u8 channel, const std::function<bool(const ChannelMessage&)>& remove) {
  std::erase_if(tracks[channel & 0x0F].events, [&](const SongEvent& event) {
    const auto* message = event.event.channel();
    return message != nullptr && remove({event.event.tick, message->status, message->data1, message->data2});
  });
}

void Song::add_meta(u64 tick, u8 meta_type, std::vector<u8> data) {
  SongEvent event{kSeqMeta + added++, TrackEvent{std::min(tick, kMaxTick), smf::Meta{meta_type, std::move(data)}}, 0};
  events.insert(std::upper_bound(events.begin(), events.end(), event, key_less), std::move(event));
}

}  // namespace song_format

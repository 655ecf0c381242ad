// Queries of a song and its tracks: channel messages, notes, setup, names, meter, tempo and markers.

#include <algorithm>

#include "song-format/bar_map.h"
#include "song-format/by_tick.h"
#include "song-format/event_kinds.h"
#include "song-format/song.h"
#include "sty-format/note_pairing.h"
#include "sty-format/text.h"

namespace song_format {

namespace smf = sty_format::smf;

// Reads musical facts out of the sorted event lists without changing the song. Each query scans
// the events afresh and caches nothing, so its result reflects the lists as they are at the call.
// Meter and markers come from the global events alone, while tempo and the end of the song also
// take in the channel tracks. Malformed meter and tempo events are skipped, and those two maps
// start at tick 0 even for an empty song.
std::vector<ChannelMessage> Song::channel_events(u8 channel) const {
  std::vector<ChannelMessage> out;
  for (const auto& event : tracks[channel & 0x0F].events) {
    const auto* message = event.event.channel();
    if (message != nullptr && message->status >= 0xA0)
      out.push_back({event.event.tick, message->status, message->data1, message->data2});
  }
  return out;
}

std::vector<TimeSignature> Song::time_signatures() const {
  std::vector<TimeSignature> out;
  for (const auto& event : events) {
    const auto* meta = meta_of(event.event, 0x58);
    // The second byte is a power of two: {6, 3} gives 6/8. An exponent of 8 would be 256, which
    // does not fit the u8 denominator, and a numerator of 0 would make bars without length.
    if (meta == nullptr || meta->data.size() < 2 || meta->data[0] == 0 || meta->data[1] >= 8) continue;
    out.push_back({event.event.tick, meta->data[0], u8(1u << meta->data[1])});
  }
  keep_last_per_tick(out, [](const TimeSignature& s) { return s.tick; });
  // Inserted after the filtering, so a song whose first valid signature comes later is in 4/4
  // until then.
  if (out.empty() || out.front().tick != 0) out.insert(out.begin(), TimeSignature{0, 4, 4});
  return out;
}

u64 Song::end_tick() const {
  u64 end = 0;
  // Every list is sorted by tick: its last event is its latest.
  if (!events.empty()) end = events.back().event.tick;
  for (const auto& track : tracks)
    if (!track.events.empty()) end = std::max(end, track.events.back().event.tick);
  // An End of Track can lie beyond the last event and lengthen the song, but one that lies earlier
  // does not shorten it.
  for (const auto& tail : tails)
    if (tail.end_of_track) end = std::max(end, tail.end_of_track->tick);
  return end;
}

// Builds a BarMap from the song at every call; a loop over many ticks is cheaper with one BarMap
// of its own.
BarBeat Song::bar_beat(u64 tick) const { return BarMap(*this).bar_beat(tick); }

u64 Song::bar_tick(u64 bar) const { return BarMap(*this).bar_tick(bar); }

// Markers sharing a tick are all returned, in list order, unlike signatures and tempos.
std::vector<std::pair<u64, std::string>> Song::markers() const {
  std::vector<std::pair<u64, std::string>> out;
  for (const auto& event : events)
    if (const auto* meta = meta_of(event.event, smf::kMarker))
      out.emplace_back(event.event.tick, sty_format::text::decode_lossy(meta->data));
  return out;
}

std::vector<TempoChange> Song::tempo_map() const {
  std::vector<TempoChange> out;
  const auto collect = [&](const std::vector<SongEvent>& list) {
    for (const auto& event : list) {
      const auto* meta = meta_of(event.event, 0x51);
      if (meta == nullptr || meta->data.size() != 3) continue;
      // Microseconds per quarter note, high byte first: 07 A1 20 gives 500000, which is 120 beats
      // per minute. Zero is skipped, as it would mean an infinite tempo.
      const u32 micros = u32(meta->data[0]) << 16 | u32(meta->data[1]) << 8 | meta->data[2];
      if (micros != 0) out.push_back({event.event.tick, micros});
    }
  };
  // Global events are collected before the tracks, which settles what counts as last when several
  // tempos share a tick.
  collect(events);
  for (const auto& track : tracks) collect(track.events);
  keep_last_per_tick(out, [](const TempoChange& t) { return t.tick; });
  if (out.empty() || out.front().tick != 0) out.insert(out.begin(), TempoChange{0, 500000});
  return out;
}

std::vector<Note> SongTrack::notes(u64 until) const {
  std::vector<Note> out;
  sty_format::NotePairing pairing(out, 0, true);
  for (const auto& event : events) pairing.add(event.event);
  // Must run before the sort, so that notes still open at the end of the list are put in order
  // too.
  pairing.close_all(until);
  std::stable_sort(out.begin(), out.end(),
                   [](const Note& a, const Note& b) { return std::tie(a.tick, a.key) < std::tie(b.tick, b.key); });
  return out;
}

// The first name event decides, even if its text is empty; nullopt means there is none.
std::optional<std::string> SongTrack::name() const {
  for (const auto& event : events)
    if (const auto* meta = meta_of(event.event, 0x03)) return sty_format::text::decode_trimmed(meta->data);
  return std::nullopt;
}

ChannelSetup SongTrack::setup() const {
  std::optional<u64> limit;
  for (const auto& event : events) {
    // The list is sorted by tick, so the first note-on found is the earliest.
    if (is_note_on(event.event)) {
      limit = event.event.tick;
      break;
    }
  }
  ChannelSetup setup;
  // Bank bytes are only remembered here and become part of the voice at the next program change.
  // Controller 0 = 8, controller 32 = 1, then program 5 gives {8, 1, 5}; a program change without
  // bank selects gives bank 0, 0.
  u8 msb = 0, lsb = 0;
  for (const auto& event : events) {
    // Events on the first note's own tick are still read.
    if (limit && event.event.tick > *limit) break;
    const auto* message = event.event.channel();
    if (message == nullptr) continue;
    if ((message->status & 0xF0) == 0xC0) {
      setup.voice = sty_format::edit::Voice{msb, lsb, message->data1};
      continue;
    }
    if ((message->status & 0xF0) != 0xB0) continue;
    if (message->data1 == 0) msb = message->data2;
    if (message->data1 == 32) lsb = message->data2;
    // A later value overwrites an earlier one, so each field ends with the last value before the
    // notes; controllers not met stay empty.
    for (const auto& [number, field] : sty_format::edit::kSetupControllers)
      if (message->data1 == number) setup.*field = u8(message->data2 & 0x7F);
  }
  return setup;
}

}  // namespace song_format

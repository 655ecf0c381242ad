// Range edits of a song (clear, insert time, paste) and single channel events found by identity.

#include "song-format/ops.h"

#include <algorithm>
#include <array>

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
    constexpr std::size_t kNoData1 = 128;
    std::array<std::ptrdiff_t, 5 * 129> last_of_kind;
    last_of_kind.fill(-1);
    std::vector<std::ptrdiff_t> kind_of(list.size(), -1);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto* message = list[i].event.channel();
      const u64 tick = list[i].event.tick;
      if (message == nullptr || message->status < 0xA0 || tick < from || tick >= to) continue;
      if (ops::is_setup_event(message->status, message->data1)) continue;
      const std::size_t kind = std::size_t((message->status >> 4) - 0xA);
      const std::size_t slot = kind * 129 + (message->status < 0xC0 ? message->data1 : kNoData1);
      kind_of[i] = std::ptrdiff_t(slot);
      last_of_kind[slot] = std::ptrdiff_t(i);
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (kind_of[i] >= 0) {
        if (last_of_kind[std::size_t(kind_of[i])] != std::ptrdiff_t(i)) continue;
        // To the range's end, or as far as a save holds; never back before where the event is.
        move_to(list[i].event, std::max(std::min(to, kMaxTick), list[i].event.tick));
      }
      if (out != i) list[out] = std::move(list[i]);
      ++out;
    }
    list.resize(out);
    sort_events(list);
    if (kept != read) set_notes(n, std::move(kept));
  }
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

void Song::paste(const ops::BarClip& clip, u64 at, u32 times, bool replace, bool retarget, u64 target) {
  if (clip.len == 0 || clip.parts.empty()) return;
  const bool one_target = retarget && clip.parts.size() == 1 && target < 16;
  for (u32 copy = 0; copy < std::max<u32>(times, 1); ++copy) {
    const u64 offset = copy > 0 && clip.len > kMaxTick / copy ? kMaxTick : clip.len * copy;
    const u64 start = shifted(at, offset, kMaxTick);
    if (copy > 0 && start >= kMaxTick) break;  // further copies would all land on the last tick
    for (const auto& part : clip.parts) {
      if (!one_target && part.track >= 16) continue;
      const u8 track = u8(one_target ? target : part.track);
      if (replace) clear_range(start, shifted(start, clip.len, kMaxTick), u16(1u << track));
      if (!part.notes.empty()) {
        auto notes = tracks[track].notes(end_tick());
        for (Note note : part.notes) {
          note.tick = shifted(note.tick, start, kMaxTick);
          note.channel = track;
          notes.push_back(note);
        }
        set_notes(track, std::move(notes));
      }
      if (!part.events.empty()) {
        std::vector<ChannelMessage> messages = part.events;
        for (auto& message : messages) message.tick = shifted(message.tick, start, kMaxTick);
        add_channel_events(track, messages);
      }
    }
  }
}

}  // namespace song_format

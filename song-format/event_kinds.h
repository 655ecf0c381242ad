#pragma once
// What kind of event a song event is, the channel messages add_channel_events writes, and changing a channel message
// in place.

#include <optional>

#include "song-format/song.h"

namespace song_format {

// Note-off or note-on (0x80-0x9F).
inline bool is_note(const TrackEvent& event) {
  const auto* channel = event.channel();
  return channel != nullptr && channel->status >= 0x80 && channel->status <= 0x9F;
}

// A note-on with a velocity above 0.
inline bool is_note_on(const TrackEvent& event) {
  const auto* channel = event.channel();
  return channel != nullptr && (channel->status & 0xF0) == 0x90 && channel->data2 > 0;
}

inline const sty_format::smf::Meta* meta_of(const TrackEvent& event, u8 type) {
  const auto* meta = event.meta();
  return meta != nullptr && meta->meta_type == type ? meta : nullptr;
}

// A message of the list add_channel_events takes as the channel's track holds it; none for notes and system statuses.
inline std::optional<sty_format::smf::Channel> channel_message(u8 channel, const ChannelMessage& message) {
  if (message.status < 0xA0 || message.status > 0xEF) return std::nullopt;
  const u8 status = u8((message.status & 0xF0) | (channel & 0x0F));
  const u8 data2 = sty_format::smf::has_one_data_byte(status) ? 0 : u8(message.data2 & 0x7F);
  return sty_format::smf::Channel{status, u8(message.data1 & 0x7F), data2};
}

// A message changed in place is encoded anew: it carries its status byte.
inline void set_message(TrackEvent& event, const sty_format::smf::Channel& message) {
  event.kind = message;
  event.running_status = false;
}

}  // namespace song_format

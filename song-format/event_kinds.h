#pragma once
// What kind of event a song event is, and changing a channel message in place.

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

// A message changed in place is encoded anew: it carries its status byte.
inline void set_message(TrackEvent& event, const sty_format::smf::Channel& message) {
  event.kind = message;
  event.running_status = false;
}

}  // namespace song_format

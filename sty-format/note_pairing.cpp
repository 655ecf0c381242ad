/*
 * Turns channel events into notes by keeping a linked queue of open notes for each channel and
 * key. head_ and tail_ hold the ends of the queues and next_ the links, as indexes counted from
 * first_, so they survive reallocation of the output vector. Feed events in tick order, then call
 * close_all.
 */
#include "sty-format/note_pairing.h"

#include <algorithm>

namespace sty_format {

void NotePairing::add(const smf::TrackEvent& event) {
  const auto* channel = event.channel();
  if (channel == nullptr) return;
  const std::uint8_t kind = channel->status & 0xF0;
  if (kind != 0x80 && kind != 0x90) return;
  const std::size_t queue = std::size_t(channel->status & 0x0F) * 128 + (channel->data1 & 0x7F);
  const std::uint64_t offset = event.tick > start_ ? event.tick - start_ : 0;

  // A note-on with velocity 0 falls through and closes a note, but leaves off_vel alone.
  if (kind == 0x90 && channel->data2 > 0) {
    const auto index = std::int64_t(out_.size() - first_);
    out_.push_back({offset, 0, channel->data1, channel->data2, std::uint8_t(channel->status & 0x0F)});
    next_.push_back(-1);
    if (tail_[queue] >= 0) next_[std::size_t(tail_[queue])] = index;
    else head_[queue] = index;
    tail_[queue] = index;
    return;
  }
  const std::int64_t oldest = head_[queue];
  if (oldest < 0) return;
  head_[queue] = next_[std::size_t(oldest)];
  if (head_[queue] < 0) tail_[queue] = -1;
  auto& note = out_[first_ + std::size_t(oldest)];
  // On and off at the same tick still give length 1.
  note.len = std::max<std::uint64_t>(offset > note.tick ? offset - note.tick : 0, 1);
  if (keep_release_ && kind == 0x80) note.off_vel = channel->data2;
}

void NotePairing::close_all(std::uint64_t end) {
  for (std::int64_t index : head_) {
    for (; index >= 0; index = next_[std::size_t(index)]) {
      auto& note = out_[first_ + std::size_t(index)];
      note.len = std::max<std::uint64_t>(end > note.tick ? end - note.tick : 0, 1);
    }
  }
  head_.fill(-1);
  tail_.fill(-1);
}

}  // namespace sty_format

// Pasting a bar clip: copy by copy, each copy's range cleared first when replacing, then its notes written after the
// track's notes as they read back and its events added. The same song is reached writing each track once: per key the
// notes are followed as note-ons and note-offs the way every copy would read them back, and the sequence numbers are
// those the copies would have taken one after another. Clips and tracks where that cannot be followed exactly (two
// parts for one track, copies reaching the last tick, clip content past the clip's length, notes left open,
// performance events in the ranges a paste replaces) are pasted copy by copy.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "song-format/by_tick.h"
#include "song-format/event_kinds.h"
#include "song-format/ops.h"
#include "song-format/song.h"

namespace song_format {

void ops::paste_copy_by_copy(Song& song, const BarClip& clip, u64 at, u32 times, bool replace, bool retarget, u64 target) {
  if (clip.len == 0 || clip.parts.empty()) return;
  const bool one_target = retarget && clip.parts.size() == 1 && target < 16;
  for (u32 copy = 0; copy < std::max<u32>(times, 1); ++copy) {
    const u64 offset = copy > 0 && clip.len > kMaxTick / copy ? kMaxTick : clip.len * copy;
    const u64 start = shifted(at, offset, kMaxTick);
    if (copy > 0 && start >= kMaxTick) break;  // further copies would all land on the last tick
    for (const auto& part : clip.parts) {
      if (!one_target && part.track >= 16) continue;
      const u8 track = u8(one_target ? target : part.track);
      if (replace) song.clear_range(start, shifted(start, clip.len, kMaxTick), u16(1u << track));
      if (!part.notes.empty()) {
        auto notes = song.tracks[track].notes(song.end_tick());
        for (Note note : part.notes) {
          note.tick = shifted(note.tick, start, kMaxTick);
          note.channel = track;
          notes.push_back(note);
        }
        song.set_notes(track, std::move(notes));
      }
      if (!part.events.empty()) {
        std::vector<ChannelMessage> messages = part.events;
        for (auto& message : messages) message.tick = shifted(message.tick, start, kMaxTick);
        song.add_channel_events(track, messages);
      }
    }
  }
}

namespace {

// A note as set_notes writes it and SongTrack::notes reads it back.
Note as_written(Note note, u8 channel) {
  note.len = std::max<u64>(note.len, 1);
  note.key &= 0x7F;
  note.vel = std::clamp<u8>(note.vel, 1, 127);
  note.off_vel &= 0x7F;
  note.channel = channel;
  return note;
}

// Note-ons left open at the track's end.
bool has_open_notes(const SongTrack& track) {
  std::array<u64, 16 * 128> open{};
  for (const auto& event : track.events) {
    if (!is_note(event.event)) continue;
    const auto* message = event.event.channel();
    u64& count = open[std::size_t(message->status & 0x0F) * 128 + (message->data1 & 0x7F)];
    if (is_note_on(event.event)) ++count;
    else if (count > 0) --count;
  }
  return std::any_of(open.begin(), open.end(), [](u64 count) { return count > 0; });
}

// One track's notes between the copies of a paste, as set_notes writes them and SongTrack::notes reads them back:
// per key the note-ons and the note-offs in the order they are stored, the n-th note-on ending at the n-th note-off.
// Notes as they read are written back in that order, so a copy costs what lies from its range on, not the whole track.
class TrackNotes {
 public:
  TrackNotes(const std::vector<Note>& read, u8 channel) : channel_(channel) {
    for (const Note& note : read) {
      keys_[note.key & 0x7F].ons.push_back({note.tick, note.vel});
      keys_[note.key & 0x7F].offs.push_back({note.tick + note.len, note.off_vel});
    }
    size_ = read.size();
  }

  std::size_t size() const { return size_; }

  // The notes as they read now.
  std::vector<Note> read() const {
    std::vector<Note> notes;
    notes.reserve(size_);
    for (std::size_t key = 0; key < keys_.size(); ++key) {
      const Key& k = keys_[key];
      for (std::size_t n = 0; n < k.ons.size(); ++n) {
        const u64 on = k.ons[n].tick, off = k.offs[n].tick;
        notes.push_back({on, std::max<u64>(off > on ? off - on : 0, 1), u8(key), k.ons[n].vel, channel_, k.offs[n].vel});
      }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.tick < b.tick; });
    return notes;
  }

  // Writes the notes less those starting in [from, to); false, writing nothing, when none starts there.
  bool clear(u64 from, u64 to) {
    bool cleared = false;
    for (Key& k : keys_) {
      const auto begin = std::lower_bound(k.ons.begin(), k.ons.end(), from, [](const Edge& on, u64 t) { return on.tick < t; });
      const auto end = std::lower_bound(begin, k.ons.end(), to, [](const Edge& on, u64 t) { return on.tick < t; });
      if (begin == end) continue;
      const auto rank = begin - k.ons.begin(), count = end - begin;
      k.ons.erase(begin, end);
      k.offs.erase(k.offs.begin() + rank, k.offs.begin() + rank + count);
      size_ -= std::size_t(count);
      cleared = true;
    }
    return cleared;
  }

  // Writes the notes as they read followed by these.
  void add(const std::vector<Note>& added) {
    added_.clear();
    for (const Note& note : added) added_.push_back(as_written(note, channel_));
    // Key by key, each in the order set_notes stores them.
    std::stable_sort(added_.begin(), added_.end(),
                     [](const Note& a, const Note& b) { return std::tie(a.key, a.tick) < std::tie(b.key, b.tick); });
    for (auto first = added_.begin(); first != added_.end();) {
      const auto last = std::find_if(first, added_.end(), [&](const Note& note) { return note.key != first->key; });
      merge(keys_[first->key], std::span<const Note>(first, last));
      first = last;
    }
    size_ += added_.size();
  }

 private:
  // A note-on or a note-off of one key.
  struct Edge {
    u64 tick;
    u8 vel;
  };
  struct Key {
    std::vector<Edge> ons;
    std::vector<Edge> offs;
  };

  // Notes of one key written after the key's notes as they read: a new note-on after the stored ones of its tick, a
  // new note-off after the stored ones of its tick whose notes start no later than its own. Only what lies from the
  // first new event on is moved.
  void merge(Key& k, std::span<const Note> notes) {
    by_end_.clear();
    for (std::size_t n = 0; n < notes.size(); ++n) by_end_.emplace_back(notes[n].tick + notes[n].len, n);
    std::sort(by_end_.begin(), by_end_.end());
    std::size_t from = std::size_t(std::lower_bound(k.offs.begin(), k.offs.end(), by_end_.front().first,
                                                    [](const Edge& off, u64 t) { return off.tick < t; }) -
                                   k.offs.begin());
    offs_.assign(k.offs.begin() + std::ptrdiff_t(from), k.offs.end());
    k.offs.resize(from);
    std::size_t next = 0;
    for (const auto& [end, n] : by_end_) {
      // A stored note-off's note is the stored note-on of the same rank.
      while (next < offs_.size() &&
             (offs_[next].tick < end || (offs_[next].tick == end && k.ons[from + next].tick <= notes[n].tick)))
        k.offs.push_back(offs_[next++]);
      k.offs.push_back({end, notes[n].off_vel});
    }
    k.offs.insert(k.offs.end(), offs_.begin() + std::ptrdiff_t(next), offs_.end());

    from = std::size_t(std::upper_bound(k.ons.begin(), k.ons.end(), notes.front().tick,
                                        [](u64 t, const Edge& on) { return t < on.tick; }) -
                       k.ons.begin());
    ons_.assign(k.ons.begin() + std::ptrdiff_t(from), k.ons.end());
    k.ons.resize(from);
    next = 0;
    for (const Note& note : notes) {
      while (next < ons_.size() && ons_[next].tick <= note.tick) k.ons.push_back(ons_[next++]);
      k.ons.push_back({note.tick, note.vel});
    }
    k.ons.insert(k.ons.end(), ons_.begin() + std::ptrdiff_t(next), ons_.end());
  }

  std::array<Key, 128> keys_;
  std::size_t size_ = 0;
  u8 channel_;
  // Kept between copies for their memory.
  std::vector<Note> added_;
  std::vector<std::pair<u64, std::size_t>> by_end_;  // end, note
  std::vector<Edge> offs_;
  std::vector<Edge> ons_;
};

}  // namespace

bool ops::paste_tracks_once(Song& song, const BarClip& clip, u64 at, u32 times, bool replace, bool retarget, u64 target) {
  if (clip.len == 0 || clip.parts.empty()) return true;
  const bool one_target = retarget && clip.parts.size() == 1 && target < 16;
  const u64 copies = std::max<u32>(times, 1);
  if (clip.len > (kMaxTick - 1) / copies || at >= kMaxTick - clip.len * copies) return false;
  const u64 last_start = at + clip.len * (copies - 1);
  const u64 span_end = at + clip.len * copies;
  const auto reaches_the_end = [](const Note& note, u64 start) {
    return note.tick >= kMaxTick - start || std::max<u64>(note.len, 1) > kMaxTick - start - note.tick;
  };

  struct Target {
    const ops::BarClip::Part* part;
    u8 track;
  };
  std::vector<Target> targets;
  std::vector<TrackNotes> notes;
  u16 taken = 0;
  for (const auto& part : clip.parts) {
    if (!one_target && part.track >= 16) continue;
    const u8 track = u8(one_target ? target : part.track);
    if ((taken >> track & 1) != 0) return false;
    taken |= u16(1u << track);
    for (const Note& note : part.notes)
      if (note.tick >= clip.len || reaches_the_end(note, last_start)) return false;
    for (const auto& event : part.events)
      if (event.tick >= clip.len) return false;
    const SongTrack& song_track = song.tracks[track];
    if (has_open_notes(song_track)) return false;
    if (replace && std::any_of(song_track.events.begin(), song_track.events.end(), [&](const SongEvent& event) {
          const auto* message = event.event.channel();
          return message != nullptr && message->status >= 0xA0 && message->status <= 0xEF && event.event.tick >= at &&
                 event.event.tick < span_end && !ops::is_setup_event(message->status, message->data1);
        }))
      return false;
    auto read = song_track.notes(song.end_tick());
    if (std::any_of(read.begin(), read.end(), [&](const Note& note) { return reaches_the_end(note, 0); })) return false;
    targets.push_back({&part, track});
    notes.emplace_back(read, track);
    // Notes that would not read back as they read now (another channel's, out of order) are pasted copy by copy.
    if (notes.back().read() != read) return false;
  }

  // The copies one after another as far as homes, counts and sequence numbers go; each track's last write kept.
  struct Write {
    u64 copy;
    u64 added;                                // the song's count before it
    std::optional<std::vector<Note>> notes;   // none: what the clear left
  };
  std::vector<std::optional<Write>> last(targets.size());
  std::vector<std::vector<u64>> event_counts(targets.size());  // per copy: the song's count before its events
  for (u64 copy = 0; copy < copies; ++copy) {
    const u64 start = at + clip.len * copy;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const auto& [part, track] = targets[i];
      if (replace && notes[i].clear(start, start + clip.len)) {
        song.home_of(track);
        last[i] = Write{copy, song.added, std::nullopt};
        song.added += 2 * notes[i].size();
      }
      if (!part->notes.empty()) {
        song.home_of(track);
        std::vector<Note> pasted = part->notes;
        for (Note& note : pasted) {
          note.tick += start;
          note.channel = track;
        }
        const u64 written = notes[i].size() + pasted.size();
        if (copy + 1 == copies) {
          std::vector<Note> all = notes[i].read();
          all.insert(all.end(), pasted.begin(), pasted.end());
          last[i] = Write{copy, song.added, std::move(all)};
        } else {
          notes[i].add(pasted);
        }
        song.added += 2 * written;
      }
      if (!part->events.empty()) {
        song.home_of(track);
        event_counts[i].push_back(song.added);
        song.added += u64(std::count_if(part->events.begin(), part->events.end(),
                                        [&](const ChannelMessage& message) { return channel_message(track, message).has_value(); }));
      }
    }
  }

  // Each track written once: its other events with the copies' events before its last note write, the notes, the
  // copies' events after it.
  const u64 added = song.added;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& [part, track] = targets[i];
    auto& list = song.tracks[track].events;
    const auto add_events = [&](u64 from, u64 to) {
      for (u64 copy = from; copy < to; ++copy) {
        u64 seq = kSeqChannel + event_counts[i][copy];
        for (const auto& message : part->events)
          if (const auto written = channel_message(track, message))
            list.push_back(SongEvent{seq++, TrackEvent{message.tick + at + clip.len * copy, *written}, *song.tracks[track].home});
      }
    };
    const u64 with_events = part->events.empty() ? 0 : copies;
    if (auto& write = last[i]) {
      std::erase_if(list, [](const SongEvent& event) { return is_note(event.event); });
      add_events(0, std::min(write->copy, with_events));
      sort_events(list);
      song.added = write->added;
      song.set_notes(track, write->notes ? std::move(*write->notes) : notes[i].read());
      add_events(std::min(write->copy, with_events), with_events);
    } else {
      add_events(0, with_events);
    }
    sort_events(list);
  }
  song.added = added;
  return true;
}

void Song::paste(const ops::BarClip& clip, u64 at, u32 times, bool replace, bool retarget, u64 target) {
  if (!ops::paste_tracks_once(*this, clip, at, times, replace, retarget, target))
    ops::paste_copy_by_copy(*this, clip, at, times, replace, retarget, target);
}

}  // namespace song_format

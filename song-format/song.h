#pragma once
// A song: a Standard MIDI File (format 0 or 1) held as 16 channel tracks and global events, each event
// remembering the MTrk it is written to. Everything the editors do not touch is kept, so an unchanged
// song writes back byte for byte.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "song-format/chords.h"
#include "sty-format/chunk.h"
#include "sty-format/edit.h"
#include "sty-format/error.h"
#include "sty-format/smf.h"
#include "sty-format/style.h"

namespace song_format {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

using sty_format::Error;
using sty_format::Result;
using sty_format::edit::ChannelSetup;
using sty_format::edit::Note;
using sty_format::smf::TrackEvent;

namespace ops {
struct BarClip;
}

// Sequence numbers of added events; read and converted events are n x kReadStep in their MTrk.
constexpr u64 kReadStep = 0x100000;
constexpr u64 kSeqMeta = 0x4001000000000001;
constexpr u64 kSeqChannel = 0x4002000000000001;
constexpr u64 kSeqNoteOff = 0x4003000000000002;
constexpr u64 kSeqNoteOn = 0x4004000000000001;

// Edits keep ticks at or below this (or where a file put them): a save bridges every gap longer than one delta
// with a text event, so an event this far out costs its MTrk 16 of them at most.
constexpr u64 kMaxTick = (u64(1) << 32) - 1;

struct SongEvent {
  u64 seq = 0;  // order among events of the same tick and home
  // The home goes into the event's tail padding: songs hold millions of these.
  [[no_unique_address]] TrackEvent event;
  u16 home = 0;  // the MTrk the event is written to
  bool operator==(const SongEvent&) const = default;
};

// A channel message as the queries list and add_channel_events takes it.
struct ChannelMessage {
  u64 tick = 0;
  u8 status = 0;
  u8 data1 = 0;
  u8 data2 = 0;
  bool operator==(const ChannelMessage&) const = default;
};

// A non-note channel event with its identity (home, seq).
struct ChannelEventId {
  u16 home = 0;
  u64 seq = 0;
  u64 tick = 0;
  u8 status = 0;
  u8 data1 = 0;
  u8 data2 = 0;
  bool operator==(const ChannelEventId&) const = default;
};

struct TimeSignature {
  u64 tick = 0;
  u8 numerator = 4;
  u8 denominator = 4;
  bool operator==(const TimeSignature&) const = default;
};

struct BarBeat {
  u64 bar = 0;
  u64 beat = 0;
  u64 tick = 0;  // tick in the beat
  bool operator==(const BarBeat&) const = default;
};

struct TempoChange {
  u64 tick = 0;
  u32 micros = 500000;  // per quarter note
  bool operator==(const TempoChange&) const = default;
};

struct SongTrack {
  std::vector<SongEvent> events;
  std::optional<u16> home;  // the MTrk that new events of this channel go to
  u8 channel = 0;
  bool operator==(const SongTrack&) const = default;

  // The notes, first in first out per key; notes still open end at until. Sorted by (tick, key).
  std::vector<Note> notes(u64 until) const;
  // The first track name, lossy UTF-8, trimmed.
  std::optional<std::string> name() const;
  // Voice and controllers set before the first note.
  ChannelSetup setup() const;
};

// An MTrk besides its events.
struct TrackTail {
  std::optional<TrackEvent> end_of_track;
  std::vector<u8> trailing;  // the body's bytes after End of Track
  bool operator==(const TrackTail&) const = default;
};

struct Mtrk {
  u16 index = 0;
  bool operator==(const Mtrk&) const = default;
};
using Chunk = sty_format::chunk::Chunk;
using Trailing = sty_format::Trailing;
// The chunks after MThd in file order; Trailing: bytes that form no chunk.
using Item = std::variant<Mtrk, Chunk, Trailing>;

// The chord of an XF chord event's data (43 7B 01 cr ct [bn bt]).
std::optional<chords::ChordMark> parse_xf_chord(std::span<const u8> data);

// A song is a plain value: copied whole for undo, compared field by field. The default is a new
// song: format 0, 480 ticks per quarter, one empty MTrk.
struct Song {
  u16 format = 0;
  u16 track_count = 1;   // the MThd word as read
  u16 ppq = 480;
  std::vector<u8> header_extra;
  std::vector<SongEvent> events;  // global: everything that is not a channel message of a track
  std::array<SongTrack, 16> tracks = numbered_tracks();
  std::vector<TrackTail> tails{TrackTail{}};
  std::vector<Item> items{Mtrk{0}};
  u64 read_tracks = 1;   // MTrks when read or made; decides the track word on writing
  u64 added = 0;         // events added since; feeds new sequence numbers
  bool operator==(const Song&) const = default;

  // A file cut short reads as far as its chunks fit; one cut before its first MTrk is refused (cut_short_text).
  static Result<Song> parse(std::span<const u8> bytes);
  std::vector<u8> write() const;
  // MTrk chunks a file cut short lost: those its header announces beyond the ones read, at least one when the file
  // ends inside an MTrk chunk. Of a song as read; 0 for a whole file.
  u64 unread_tracks() const;

  // Queries.
  std::vector<ChannelMessage> channel_events(u8 channel) const;  // status 0xA0 and above
  std::vector<TimeSignature> time_signatures() const;
  u64 end_tick() const;
  BarBeat bar_beat(u64 tick) const;
  u64 bar_tick(u64 bar) const;
  std::vector<std::pair<u64, std::string>> markers() const;
  std::vector<TempoChange> tempo_map() const;
  std::vector<ChannelEventId> channel_events_ids(u8 channel) const;

  // Small changes.
  u16 home_of(u8 channel);
  void add_channel_events(u8 channel, std::span<const ChannelMessage> messages);
  // Removes the track's channel messages that the predicate picks; the other events keep their order.
  void remove_channel_events(u8 channel, const std::function<bool(const ChannelMessage&)>& remove);
  void add_meta(u64 tick, u8 meta_type, std::vector<u8> data);

  // Marks.
  chords::StyleMarks style_marks(const SectionTest& is_section) const;
  void set_style_marks(const chords::StyleMarks& marks, const SectionTest& is_section);
  void add_marker(u64 tick, std::string_view text);

  // Edits.
  void set_notes(u8 channel, std::vector<Note> notes);
  void set_setup(u8 channel, const ChannelSetup& setup);
  u64 seq_before_notes(u16 home, u64 tick);
  void clear_range(u64 from, u64 to, u16 track_mask);
  void insert_time(u64 at, u64 amount, u16 track_mask, bool global);
  // Removes the time [start, end) from the tracks of the mask and, with global, from the song-wide events and the
  // stored ends of track: later events move up; of the performance events, tempi, time signatures and chord marks
  // in the range the last of each kind moves to start (the state in force at the range's end), lyrics and markers
  // go, other events move to start. Events carried onto start (and by clear_range onto its end) sort before those
  // they meet there.
  void delete_time(u64 start, u64 end, u16 track_mask, bool global);
  void set_channel_event(u8 channel, u16 home, u64 seq, u64 tick, u8 status, u8 data1, u8 data2);
  void paste(const ops::BarClip& clip, u64 at, u32 times, bool replace, bool retarget, u64 target);

  // A new song in the given format (0 or 1); this one is unchanged.
  Song to_format(u16 target) const;

 private:
  static std::array<SongTrack, 16> numbered_tracks();
  // A sequence number s for an event at (home, tick) so that s .. s + span - 1 sort before the notes there.
  u64 seq_before_notes(u16 home, u64 tick, u64 span);
};

// "файл обрезан: не прочитано дорожек: {}".
std::string cut_short_text(u64 unread_tracks);

// Sorts by (tick, home, seq), stably.
void sort_events(std::vector<SongEvent>& events);

}  // namespace song_format

#pragma once
// A take: one recording over possibly several loop passes, built from the recording messages of the player and
// the band (TakeStart, Midi, Section, Chord, TakeEnd), quantized and folded as the song settings ask, and
// written into the song: played tracks, the accompaniment on tracks 9-16, and section and chord marks.
//
//   auto take = Take::from_msgs(messages, loop, punch);
//   take.quantize(song, {grid, starts, ends, [&](auto& notes) { auto_quantize(notes, grid, ppq, -1, starts, ends); }});
//   history.edit(song, "запись", [&](Song& s) { report = take.apply(s, replace, section_names); });

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "song-engine/messages.h"
#include "song-format/song.h"

namespace song_engine::take {

using sty_format::edit::Note;

struct Punch {
  u64 in = 0;
  u64 out = 0;
};

struct TakeTrack {
  std::vector<Note> notes;  // channel byte = the track
  std::vector<song_format::ChannelMessage> events;  // status type with channel nibble 0
  // Where a cut (the loop end, the punch out, the take's end) lets go of a pedal or the wheel the take holds: the
  // lift or the centre, which `apply` writes at the value the song itself has there.
  std::vector<song_format::ChannelMessage> closes;
  bool band = false;  // the band played on it
  bool empty() const { return notes.empty() && events.empty() && closes.empty(); }
  bool operator==(const TakeTrack&) const = default;
};

// Automatic quantizing as the song settings ask for it: the grid index (0 quarter .. 7 thirty-second triplet),
// the two switches, and the note quantizer (the editing kit's auto-quantize with that grid and the song's PPQ).
struct AutoQuantize {
  u8 grid = 2;
  bool starts = false;
  bool ends = false;
  std::function<void(std::vector<Note>&)> notes;

  // The grid's step in ticks: PPQ, PPQ/2, PPQ/4, PPQ/8, PPQ x 2/3, PPQ/3, PPQ/6, PPQ/12; at least 1.
  static u64 step(u8 grid, u32 ppq);
};

// What writing a take did, for the editor.
struct Report {
  std::string message;
  bool played = false;          // the take had notes or events: the song was written
  bool accompaniment = false;   // tracks 9-16 got notes
};

struct Take {
  Loop loop;
  std::array<TakeTrack, 16> tracks;
  std::vector<std::pair<u64, u16>> sections;  // (tick, section index)
  std::vector<std::pair<u64, song_format::chords::ChordMark>> chords;
  u64 start = 0;  // the range the take covers
  u64 end = 0;
  u32 passes = 1;
  bool operator==(const Take&) const = default;

  // The take of the messages (tags 0-4, in arrival order; others are ignored). A take without TakeEnd ends
  // at its latest message. Notes keep their release velocity. On the accompaniment tracks 9-16 a looped take keeps,
  // at each place of the loop, what the latest pass played there, with that pass's section and chord marks.
  static Take from_msgs(std::span<const RecMsg> messages, const Loop& loop, const std::optional<Punch>& punch);

  // Quantizes notes and chords when starts or ends are on, then folds notes that landed a pass past the loop
  // end back into the loop; sections move to the nearer bar line in any case. Of two marks at one tick the later
  // holds, and none is kept at or after the take's end.
  void quantize(const song_format::Song& song, const AutoQuantize& quantize);

  // Writes the take into the song, replacing the range or overdubbing it; Section messages index into
  // section_names. A close takes the value the song itself has at its tick, so that the song's own pedal or bend
  // goes on after the take. Nothing changes when nothing was played.
  Report apply(song_format::Song& song, bool replace, std::span<const std::string> section_names) const;
};

}  // namespace song_engine::take

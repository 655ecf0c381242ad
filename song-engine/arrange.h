#pragma once
// Re-rendering the accompaniment: a private style player, driven offline faster than real time, plays the
// style along a song's section and chord marks; `rearrange` writes what it plays onto song tracks 9-16, touching
// only the bars whose accompaniment changed. GUI thread.
//
//   const auto result = arrange::rearrange(song, style_data, new_marks, is_section, false, 0);
//   if (result.changed) say("Аккомпанемент (дорожки 9–16) пересчитан: такты {}–{}", ...);

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song-format/chords.h"
#include "song-format/song.h"
#include "style-engine/style_data.h"

namespace song_engine::arrange {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u64 = std::uint64_t;
using sty_format::edit::Note;

// One entry of the render's time line, sorted by tick.
struct Mark {
  static constexpr u8 MISSING = 0, SECTION = 1, CHORD = 2;
  u64 tick = 0;
  u8 kind = MISSING;
  u16 index = 0;  // MISSING: into the missing names; SECTION: the style's pattern
  u8 root = 0, type = 34, bass = 0;
  bool operator==(const Mark&) const = default;
};

// What one accompaniment part played.
struct PartRender {
  std::vector<Note> notes;  // channel 8 + part
  std::vector<song_format::ChannelMessage> events;  // status type with channel nibble 0
  bool operator==(const PartRender&) const = default;
};

struct Render {
  std::array<PartRender, 8> parts;
  std::vector<std::string> missing;  // section names the style lacks, each once, in the order met
  u64 start = 0;
  u64 end = 0;
  bool operator==(const Render&) const = default;
};

struct Result {
  bool changed = false;
  u64 start = 0;  // the rewritten range, end exclusive
  u64 end = 0;
  std::vector<std::string> missing;
};

// The style played along the marks from the first mark (the first section, else the first chord) to `end`, at a
// song PPQ (0 plays as 1). Each event lands on its nearest song tick. At `end` it lets go of the pedals it holds
// there and centres a wheel it bent.
Render render(const style_engine::StyleData& style, const song_format::chords::StyleMarks& marks, u64 end, u16 ppq);

// How far the accompaniment reaches: the bar line after the notes and after the bar of the latest mark, at least
// `minimum`.
u64 acc_end(const song_format::Song& song, const song_format::chords::StyleMarks& marks, u64 minimum);

// Makes the new marks the song's and renders tracks 9-16 again from them: only the bars that differ from what the
// old marks render when the tracks hold accompaniment and `full` is off, otherwise from the first mark on.
Result rearrange(song_format::Song& song, const style_engine::StyleData& style,
                 const song_format::chords::StyleMarks& marks, const song_format::SectionTest& is_section, bool full,
                 u64 minimum);

// "Аккомпанемент (дорожки 9–16) пересчитан: такты {}–{}" with "; в стиле нет секций: {}" when sections were missing.
std::string report(const song_format::Song& song, const Result& result);

}  // namespace song_engine::arrange

#pragma once
// The Song tab's bar operations without a window: whole bars of chosen tracks inserted, deleted, cleared, copied into
// the bar buffer and pasted (replacing, mixing or spreading), transposed, scaled in velocity and quantized. Each
// change of the song is one undo step and says what it did. GUI thread only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "editing/song_state.h"
#include "song-format/song.h"

namespace style_editor::songedit {

// A track's title: "{number} {Track Name}", or the 1-based number alone without a name.
std::string track_name(const song::SongFacts& facts, std::size_t track);

}  // namespace style_editor::songedit

namespace style_editor::song {

// The chosen bars (from 1) as an operation takes them.
struct BarSpan {
  std::uint64_t start = 0;  // first tick of the first bar
  std::uint64_t end = 0;    // first tick after the last bar
  std::uint64_t count = 1;  // bars
};
BarSpan bar_span(const song_format::BarMap& map, std::pair<std::uint64_t, std::uint64_t> bars);
// "такты {}–{}", or "такт {}" for one bar.
std::string range_text(std::pair<std::uint64_t, std::uint64_t> bars);
// The tracks of the mask from 1, ascending, joined by ", ".
std::string tracks_text(std::uint16_t mask);

// The highest bar the range and paste fields take: the song's bars + 64.
std::uint64_t bar_field_limit(const SongFacts& facts);
// After the range fields: the last bar is raised to the first.
void keep_bar_order(SongState& state);
// "такт позиции": the range becomes the bar where the song stands. "вся песня": bar 1 to the song's last bar.
void bars_at_position(SongState& state);
void bars_whole_song(SongState& state);
// "позиции" of the paste row.
void paste_at_position(SongState& state);

enum class BarOp : std::uint8_t { Insert, Delete, Clear, Copy, Paste, Transpose, Velocity, Quantize };

// Whether the operation's button is enabled: tracks chosen (and for transpose an amount, for velocity a factor
// other than 100 % or an offset, for paste a buffer); nothing while a take records.
bool bar_op_enabled(const SongState& state, BarOp op);

// Runs the operation on the chosen bars and tracks and says what it did; a change of the song is one undo step.
// Nothing without a song or while a take records; paste also nothing without a buffer.
void run_bar_op(SongState& state, BarOp op, std::vector<std::string>& messages);

// The key after transposing: outside 0..127 it is folded back by whole octaves.
std::uint8_t transposed_key(std::uint8_t key, std::int64_t semitones);
// A velocity × per cent (rounded) + offset, within 1..127.
std::uint8_t scaled_velocity(std::uint8_t velocity, std::uint32_t percent, std::int64_t offset);

// The paste row's texts: "В буфере: {}, нот {}"; the paste target's title ("ту же" for its own track).
std::string clip_text(const songedit::BarClip& clip);
std::string paste_target_text(const SongFacts& facts, std::optional<std::uint8_t> target);

}  // namespace style_editor::song

#pragma once
// Style pattern recording takes: the note events the style player captured while looping a section become
// notes of the recorded part, replacing it with the last pass played or overdubbing every pass.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editing/settings_records.h"
#include "editing/style_part.h"
#include "style-engine/player.h"
#include "sty-format/edit.h"

namespace style_editor::doc {

using sty_format::edit::Note;
using CapturedEvent = style_engine::RecordedNote;

enum class RecMode : std::uint8_t { Replace = 0, Overdub = 1 };

// The running pattern recording, present in the editor exactly while one runs.
struct PatternRec {
  std::size_t section_index = 0;  // the recorded section
  std::uint64_t loop_ticks = 0;   // its length
  std::uint8_t part_channel = 8;  // the part's channel, part + 8
  std::uint8_t source_channel = 8;  // the channel byte the recorded notes get
  RecMode merge_mode = RecMode::Replace;
  bool operator==(const PatternRec&) const = default;
};

// A recorded note with the loop pass it was played in.
struct TakeNote {
  std::uint32_t pass = 0;
  Note note;
  bool operator==(const TakeNote&) const = default;
};

// The notes of the captured events over a loop of `loop` ticks, on the channel byte: a note held over the loop
// point ends at the end of its pass, none is longer than the loop. Sorted by pass, then by the note's fields.
std::vector<TakeNote> take_notes(std::span<const CapturedEvent> events, std::uint64_t loop, std::uint8_t channel);

// What stopping a recording touches, borrowed from the editor for one call.
struct Recording {
  std::optional<PatternRec>& pattern_rec;
  std::vector<CapturedEvent>& rec_notes;
  style_engine::StyleControl* style_control;  // none when the style player is not attached
  const AutoQuantConfig& auto_quant;  // the settings' "auto_quant"
  std::optional<OpenStyle> open;  // none: no style is open
  std::vector<Note>& clipboard;
  std::vector<std::string>& messages;
};

// Ends the running recording and writes its take into the recorded section and part as the undo step "запись".
// A take that cannot be written goes to the note clipboard. Nothing happens when no recording runs.
void stop_recording(const Recording& recording);

}  // namespace style_editor::doc

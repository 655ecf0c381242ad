#pragma once
// Chord step entry on the song: the keys of a finished step are read as a chord with the left-hand fingering and
// become a chord mark (and a section mark) at the step's start; the accompaniment is rendered again up to the step
// cursor when a style is loaded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editing/song_state.h"
#include "song-engine/step.h"
#include "style-engine/style_data.h"

namespace style_editor::song {

struct ChordStepInput {
  std::uint8_t fingering = 0;   // the style player's fingering mode 0-3
  std::string section;          // the section to mark at the chord's bar; empty: none
  const style_engine::StyleData* style = nullptr;  // the loaded style's player data
};

// Applies the step (none after a rest) to the chord track and reports to the messages.
void chord_step(SongState& state, const ChordStepInput& input, const std::optional<song_engine::step::StepEdit>& edit,
                std::vector<std::string>& messages);

}  // namespace style_editor::song

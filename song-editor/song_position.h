#pragma once
// Where the song player stands and whether it plays, as the song views read it once per frame from the player's
// shared status.

#include <cstdint>

#include "editing/song_state.h"

namespace style_editor::song {

// The player's position in ticks; 0 without a player.
inline std::uint64_t song_position(const SongState& state) {
  return state.control ? state.control->status().position.load(std::memory_order_relaxed) : 0;
}

// The player plays; false without a player.
inline bool song_playing(const SongState& state) {
  return state.control && state.control->status().playing.load(std::memory_order_relaxed);
}

}  // namespace style_editor::song

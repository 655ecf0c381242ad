#pragma once
// The roll the piano roll's tests share: PPQ 1920, 4/4 bars of 7680 ticks, a snap of 480 (a sixteenth), four bars
// long, notes on channel 11.

#include <cstdint>
#include <optional>
#include <span>

#include "editing/piano_roll.h"

namespace style_editor::piano::testing {

inline constexpr std::uint32_t kPpq = 1920;
inline constexpr std::uint8_t kChannel = 11;

inline Note note(std::uint64_t tick, std::uint64_t len, std::uint8_t key, std::uint8_t vel = 100) {
  return {tick, len, key, vel, kChannel, 0};
}

inline RollInput roll_input(std::span<const Note> notes, std::uint64_t total, std::optional<std::uint64_t> playhead) {
  RollInput in;
  in.notes = notes;
  in.id = "roll";
  in.total_ticks = total;
  in.bar_ticks = 7680;
  in.snap = 480;
  in.view = {0, 2};
  in.ppq = kPpq;
  in.note_channel = kChannel;
  in.playhead = playhead;
  return in;
}

}  // namespace style_editor::piano::testing

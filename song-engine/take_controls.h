#pragma once
// What a take reads of the pedals and the wheel, and its time line: the ticks of a take's passes laid end to end.

#include <cstddef>
#include <limits>
#include <optional>

#include "common/held_controls.h"
#include "song-format/song.h"

namespace song_engine::take {

using u8 = std::uint8_t;
using u64 = std::uint64_t;

// Ticks add and multiply without wrapping: a tick past the end is the end.
inline constexpr u64 MAX = std::numeric_limits<u64>::max();
inline u64 add(u64 a, u64 b) { return a > MAX - b ? MAX : a + b; }
inline u64 mul(u64 a, u64 b) { return b != 0 && a > MAX / b ? MAX : a * b; }

using engine::event::PEDALS;

// The controls that hold sound past a key's release, ended like notes: the pedals, then the wheel.
inline constexpr std::size_t WHEEL = PEDALS.size(), CONTROLS = PEDALS.size() + 1;

// The control a message moves; none for any other message.
inline std::optional<std::size_t> control_of(const song_format::ChannelMessage& m) {
  if ((m.status & 0xF0) == 0xE0) return WHEEL;
  return (m.status & 0xF0) == 0xB0 ? engine::event::pedal_index(m.data1) : std::nullopt;
}

// How far a control is down, as a pedal says it: its value; the wheel 0 at the centre, all the way bent elsewhere.
inline u8 depth(const song_format::ChannelMessage& m) {
  if ((m.status & 0xF0) != 0xE0) return m.data2;
  return engine::event::is_wheel_centre(m.status, m.data1, m.data2) ? 0 : 127;
}

// What lets a control go at a tick: the pedal fully up, the wheel at the centre.
inline song_format::ChannelMessage let_go(std::size_t control, u64 tick) {
  if (control == WHEEL) return {tick, 0xE0, 0x00, 0x40};
  return {tick, 0xB0, PEDALS[control], 0};
}

// Whether two messages leave a control at the same value: both let go, or the same message.
inline bool same_value(const song_format::ChannelMessage& a, const song_format::ChannelMessage& b) {
  return (depth(a) == 0 && depth(b) == 0) || (a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2);
}

}  // namespace song_engine::take

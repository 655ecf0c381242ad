#pragma once
// The MIDI vocabulary of the engine and the router: queued messages, their packed form and events inside an audio
// block. It keeps the engine's namespace, below both.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/function_ref.h"
#include "common/held_controls.h"

namespace engine::event {

// A channel message from one of the 16 MIDI event queues; `port` is the queue index.
struct MidiMessage {
  std::uint8_t port = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  bool operator==(const MidiMessage&) const = default;
};

// A message stamped with microseconds since engine::clock::ORIGIN (16 bytes).
struct alignas(8) TimedMidi {
  std::uint64_t time = 0;
  MidiMessage message;
  bool operator==(const TimedMidi&) const = default;
};
static_assert(sizeof(TimedMidi) == 16);

// An event at a sample offset inside an audio block.
struct BlockEvent {
  std::uint32_t offset = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  bool operator==(const BlockEvent&) const = default;
};

// Packed form: status | data1 << 8 | data2 << 16 (the port travels separately).
constexpr std::uint32_t pack(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(data1) << 8 |
         static_cast<std::uint32_t>(data2) << 16;
}
constexpr std::uint32_t pack(const MidiMessage& m) { return pack(m.status, m.data1, m.data2); }
constexpr std::uint8_t packed_status(std::uint32_t packed) { return packed & 0xFF; }
constexpr std::uint8_t packed_data1(std::uint32_t packed) { return (packed >> 8) & 0xFF; }
constexpr std::uint8_t packed_data2(std::uint32_t packed) { return (packed >> 16) & 0xFF; }

// Whether a message ends sound: note-off, note-on with velocity 0, a sustain, sostenuto or soft pedal
// released (value below 64), all sound off, reset all controllers or all notes off.
constexpr bool is_release(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  switch (status & 0xF0) {
    case 0x80:
      return true;
    case 0x90:
      return data2 == 0;
    case 0xB0:
      if (pedal_index(data1)) return data2 < 64;
      return data1 == 120 || data1 == 121 || data1 == 123;
    default:
      return false;
  }
}
constexpr bool is_release(const BlockEvent& e) { return is_release(e.status, e.data1, e.data2); }

// Whether a crowded path must keep a message all the same: a release, or the wheel's return to the centre.
constexpr bool lets_go(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return is_release(status, data1, data2) || is_wheel_centre(status, data1, data2);
}

// Whether a message chooses a voice: a program change, or a bank select (controllers 0 and 32).
constexpr bool is_voice_select(std::uint8_t status, std::uint8_t data1) {
  return (status & 0xF0) == 0xC0 || ((status & 0xF0) == 0xB0 && (data1 == 0 || data1 == 32));
}

// Where produced events go: (strip index, event).
using EventSink = common::FunctionRef<void(std::size_t, BlockEvent)>;

}  // namespace engine::event

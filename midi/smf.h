#pragma once
// Standard MIDI Files for playback: a small reader that keeps only timed channel
// messages, and a format-0 writer.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

namespace midi::smf {

// A channel message at its time from the start of the file.
struct TimedEvent {
  std::uint64_t time_us = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;

  bool operator==(const TimedEvent&) const = default;
};

struct MidiFile {
  std::vector<TimedEvent> events;  // every channel message of every track, in time order
  std::uint32_t channels = 0;      // bit n: channel n + 1 carries a message
  double duration = 0.0;           // seconds, up to the last event (tempo changes included)

  // Reads format 0 or 1.
  static common::Result<MidiFile> parse(std::span<const std::uint8_t> bytes);
};

// One event to write: an absolute tick and 1-3 message bytes.
struct TickEvent {
  std::uint32_t tick = 0;
  std::array<std::uint8_t, 3> bytes{};
  std::uint8_t size = 3;
};

// A format-0 file at 480 ticks per quarter. Events come in ascending tick order with
// deltas below 2^28.
std::vector<std::uint8_t> write_format0(std::span<const TickEvent> events);

}  // namespace midi::smf

#pragma once
// The console self-test: a chord in every slot with an instrument, an instrument swap while playing, channel
// volume and pan checks, Note Off and Panic checks, and a report with its verdict.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "console/line_commands.h"
#include "engine/queue.h"
#include "host/tick.h"

namespace kelvane::run {

class SelfTest {
 public:
  struct Entry {
    std::size_t slot = 0;
    std::uint8_t channel = 0;  // own channel 0-15
  };

  // Takes the keyboard sender, lists the slots with an instrument and prints the banner; the test starts 3 s
  // after `now`.
  SelfTest(engine::queue::MidiSender sender, LineHost& host, TickClock::time_point now);

  // One pass of the run loop: takes the strip peaks, measures and runs due steps. None while it goes on; the
  // verdict once it has ended.
  std::optional<common::Status> step(LineHost& host, TickClock::time_point now);

  // Plays (or releases) keys 60, 64 and 67 on every own channel.
  void chord(bool on);
  // The lowest channel that no slot under test listens on, by the layers in force, and that is no slot's own
  // channel; none when a slot listens on every channel.
  std::optional<std::uint8_t> free_channel() const;

  const std::vector<Entry>& slots() const { return slots_; }

 private:
  using Peaks = std::array<float, engine::audio::STRIPS>;

  void send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  // Controller to every distinct own channel, ascending.
  void controller_to_own(std::uint8_t controller, std::uint8_t value);
  std::vector<std::uint8_t> own_channels() const;
  std::optional<common::Status> run_step(std::size_t step, LineHost& host);
  common::Status report(LineHost& host);

  engine::queue::MidiSender sender_;
  std::vector<Entry> slots_;
  // Bit c: a slot under test listens on channel c.
  std::uint16_t listened_ = 0;
  TickClock::time_point start_;
  std::size_t step_ = 0;
  std::optional<std::size_t> swapped_;
  std::uint64_t swap_ms_ = 0;
  Peaks chord_peak_{};
  Peaks swap_peak_{};
  Peaks foreign_peak_{};
  Peaks own_peak_{};
  std::array<std::pair<float, float>, engine::audio::STRIPS> pan_peak_{};
  std::optional<std::uint32_t> notes_after_off_;
  std::optional<std::uint32_t> notes_after_panic_;
};

}  // namespace kelvane::run

#pragma once
// MIDI routes and the held-note table: which strips a queued message reaches, and where each sounding
// note, each pressed pedal and the bent wheel went, so that its note-off, pedal-up or centre follows it even after
// the routes changed.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/midi_event.h"

namespace router {

struct Route {
  bool has_port = false;
  std::uint8_t port = 0;
  bool has_channel = false;
  std::uint8_t channel = 0;
  bool has_output_channel = false;
  std::uint8_t output_channel = 0;
  std::uint8_t strip = 0;
  std::uint8_t key_low = 0;
  std::uint8_t key_high = 127;
  std::uint8_t velocity_low = 0;
  std::uint8_t velocity_high = 127;
  // Semitones added to the key, within −48..48.
  std::int8_t transpose = 0;
  bool operator==(const Route&) const = default;
};

using RouteList = std::vector<Route>;

// Held-note table, one entry per (port, channel, key), and the trail of each (port, channel)'s pedals and wheel.
// Audio thread only; allocated once.
class Router {
 public:
  static constexpr std::size_t MAX_DESTINATIONS = 16;

  struct Destination {
    std::uint8_t strip = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    bool operator==(const Destination&) const = default;
  };

  // Where a source's pedals and wheel went: output channels of the 16 strips.
  using Trail = engine::event::ControlTrail<16>;

  Router();

  // Routes one message at a sample offset; every delivery goes to the sink as (strip, event).
  void route(const RouteList& routes, const engine::event::MidiMessage& message, std::uint32_t offset,
             engine::event::EventSink deliver);

  // Forgets where every held note and pedal went (the strips' release of every note lifts the pedals); where the
  // wheel was bent is kept until it comes back to the centre, since that release centres no wheel.
  void clear_held();

  // Lets go of every wheel the inputs left bent, for a release that centres them too (a lost input): returns the
  // channels of each strip they went to, and forgets them.
  Trail::Places centre_wheels();

  // Destinations recorded for a held note (in recorded order).
  std::vector<Destination> held(std::uint8_t port, std::uint8_t channel, std::uint8_t key) const;

 private:
  struct Entry {
    std::uint8_t count = 0;
    // The note-on reached more destinations than the entry records.
    bool overflowed = false;
    std::array<Destination, MAX_DESTINATIONS> destinations;
  };

  Entry& entry(std::uint8_t port, std::uint8_t channel, std::uint8_t key);
  const Entry& entry(std::uint8_t port, std::uint8_t channel, std::uint8_t key) const;
  Trail& trail(const engine::event::MidiMessage& m);

  void note_on(const RouteList& routes, const engine::event::MidiMessage& m, std::uint32_t offset,
               engine::event::EventSink deliver);
  void note_off(const RouteList& routes, const engine::event::MidiMessage& m, std::uint32_t offset,
                engine::event::EventSink deliver);
  void channel_message(const RouteList& routes, const engine::event::MidiMessage& m, std::uint32_t offset,
                       engine::event::EventSink deliver);

  std::unique_ptr<Entry[]> table_;
  std::unique_ptr<Trail[]> trails_;  // per (port, channel)
};

}  // namespace router

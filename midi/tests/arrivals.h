#pragma once
// Judging what a player sent to a JACK test client: the notes in order, spaced as due, none left sounding.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/engine.h"
#include "midi/tests/jack_midi_client.h"
#include "tests/audio/jack_peer.h"

namespace midi::testing {

// An engine on a JACK test device and a client to listen to a player's MIDI output.
struct PlayerOnJack {
  std::unique_ptr<kelvane::testing::JackPeer> device;
  std::unique_ptr<JackMidiClient> listener;
  std::unique_ptr<engine::audio::Engine> engine;
  double period_us = 0;

  // Clients named after `tag`; an error when they do not open or the engine does not start.
  static common::Result<PlayerOnJack> open(const std::string& tag);
};

// A note-on the test expects: its status byte, its key, and when it is due after the first one.
struct ExpectedNote {
  std::uint8_t status = 0;
  std::uint8_t key = 0;
  double after_first_us = 0;
};

// What is wrong with `arrived`, empty when nothing: a key still sounding at the end, fewer note-ons than expected,
// one in the wrong place, or gaps off their due spacing by more than a period (a cycle the server missed stretches
// one gap: as many as `missed` may be off). Only messages on `channel` count, when one is given.
std::string arrival_problems(const std::vector<Arrived>& arrived, const std::vector<ExpectedNote>& expected,
                             double period_us, unsigned missed, std::optional<int> channel = std::nullopt);

// A server without real-time priority on a busy machine misses cycles and may lose MIDI between clients: runs
// `attempt` up to three times while it reports problems, and returns the reports of the failed runs (empty once
// one run is clean).
std::string retried_on_a_busy_server(const std::function<std::string()>& attempt);

}  // namespace midi::testing

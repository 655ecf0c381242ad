#pragma once
// Judging what a player sent to a JACK test client: the notes in order, spaced as due, none left sounding.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "midi/tests/jack_midi_client.h"

namespace midi::testing {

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

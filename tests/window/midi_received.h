#pragma once
// What a test's JACK MIDI client receives from the program, collected until the message looked for has arrived.

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "midi/tests/jack_midi_client.h"

namespace kelvane::testing {

// The three-byte messages with the status byte, and the first data byte unless it is -1; a note-on of velocity 0
// is a note-off and does not count.
inline long messages(const std::vector<midi::testing::Arrived>& arrived, std::uint8_t status, int data1 = -1) {
  return std::count_if(arrived.begin(), arrived.end(), [&](const auto& a) {
    return a.bytes.size() == 3 && a.bytes[0] == status && (data1 < 0 || a.bytes[1] == data1) &&
           (status >> 4 != 9 || a.bytes[2] > 0);
  });
}

// What the listener receives until `done` holds of all of it, or for `limit` at most.
template <std::predicate<const std::vector<midi::testing::Arrived>&> Done>
std::vector<midi::testing::Arrived> received_until(midi::testing::JackMidiClient& listener, Done done,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  using namespace std::chrono_literals;
  std::vector<midi::testing::Arrived> arrived;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done(arrived) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    for (auto& a : listener.take()) arrived.push_back(std::move(a));
  }
  return arrived;
}

// What the listener receives until one such message has arrived, or for 15 s at most.
inline std::vector<midi::testing::Arrived> received_until(midi::testing::JackMidiClient& listener, std::uint8_t status,
                                                          int data1 = -1) {
  return received_until(listener, [&](const auto& arrived) { return messages(arrived, status, data1) > 0; });
}

}  // namespace kelvane::testing

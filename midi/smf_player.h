#pragma once
// The "midi-file" thread: plays a read MIDI file into the file player's queue.

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/result.h"
#include "engine/queue.h"
#include "midi/smf.h"

namespace midi::smf {

// A pass of a looping file lasts at least this long, even when all its events sit at time 0.
inline constexpr std::uint64_t MIN_PASS_US = 5000;

class Player {
 public:
  // Plays `events` into `sender` (port byte 15) on a new thread, from the start again after
  // the last event when `loop` is set. The sender moves into the player only when the thread
  // starts; on failure it stays with the caller. Its ending (a stop, the file's end) lifts the
  // sustain on every channel, the sostenuto and soft pedals and the wheel where the file left
  // them down or bent, and sends all notes off on every channel.
  static common::Result<Player> start(std::vector<TimedEvent> events, engine::queue::MidiSender&& sender, bool loop);

  Player(Player&&) noexcept = default;
  Player& operator=(Player&&) = delete;
  // Stops the thread and waits for it; the sender is dropped.
  ~Player();

  // Stops the thread, waits for it and hands the sender back (none when the thread failed).
  std::optional<engine::queue::MidiSender> stop() &&;

  // Set once the thread has ended (the file ended or it was stopped).
  bool finished() const;

  struct Shared;

 private:
  Player() = default;

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace midi::smf

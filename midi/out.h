#pragma once
// The "midi-out" thread: collects the players' MIDI output rings, sends each message to
// the chosen output port when it is due, and silences what it left sounding when the
// port closes or changes (centring a wheel it left bent there too), and whenever the
// engine releases every note.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/queue.h"

namespace midi::out {

// Release the current port, then open the output port of exactly this name.
struct Open {
  std::string name;
};
// Release the current port.
struct Close {};
// Release the current port and end the thread.
struct Quit {};

using Cmd = std::variant<Open, Close, Quit>;

// A count that grows with every release of all notes (the engine's `releases_done`).
using ReleaseCount = std::shared_ptr<const std::atomic<std::uint64_t>>;

// Entries further ahead than this are taken as bad time stamps and sent at once.
inline constexpr std::uint64_t HORIZON_US = 500000;

// How many entries at the front of a time-sorted list go out at `now`: those due or beyond
// the horizon, up to the first one due within it.
std::size_t due_count(std::span<const engine::event::TimedMidi> pending, std::uint64_t now);

// Names of the MIDI output ports, in the port layer's order.
std::vector<std::string> output_port_names();

class MidiOut {
 public:
  // Starts the thread over these rings (the players' MIDI output, in this order). Each time
  // `releases` grows, the open port is silenced and stays open. When the thread cannot
  // start, the status text says so and nothing is ever sent.
  static MidiOut start_many(std::vector<engine::queue::MidiReceiver> sources, ReleaseCount releases = {});

  MidiOut(MidiOut&&) noexcept = default;
  MidiOut& operator=(MidiOut&&) noexcept;
  // Quits the thread and waits for it.
  ~MidiOut();

  // Never blocks; the thread takes one command per pass.
  void send(Cmd command);
  // Empty when the last command succeeded or no port is chosen.
  std::string status() const;

  struct Shared;

 private:
  MidiOut() = default;
  void stop();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace midi::out

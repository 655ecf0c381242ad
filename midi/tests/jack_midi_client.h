#pragma once
// A JACK MIDI client of the tests' own, straight on libjack: one output port "out" that
// sends what the test gives it (and MIDI Clock when asked), one input port "in" that keeps
// what arrives with its arrival time.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <jack/jack.h>
#include <jack/ringbuffer.h>

namespace midi::testing {

// How long a test waits for the server to do something: one without real-time priority on a
// loaded machine may take seconds. Only a fault uses it up.
inline constexpr std::chrono::milliseconds SERVER_PATIENCE = std::chrono::seconds(20);

struct Arrived {
  std::uint64_t time_us = 0;  // engine clock when the cycle that brought it ran
  std::vector<std::uint8_t> bytes;
};

class JackMidiClient {
 public:
  // A client with a unique name built from `tag`; null when no JACK server runs.
  static std::unique_ptr<JackMidiClient> open(const std::string& tag);
  ~JackMidiClient();

  std::string output_port() const;  // full name of "out"
  std::string input_port() const;   // full name of "in"

  // Sends one message at the start of the next cycle.
  void send(std::vector<std::uint8_t> bytes);
  // Sends MIDI Clock (0xF8) once every `cycles` cycles; 0 stops it.
  void send_clock_every(unsigned cycles) { clock_every_.store(cycles); }
  // Engine clock times at which the clock ticks were sent.
  std::vector<std::uint64_t> clock_times() const;

  // Waits until the input port's connected state is `connected`, at most `limit`.
  bool wait_input_connected(bool connected, std::chrono::milliseconds limit = SERVER_PATIENCE);

  // Everything that arrived so far, taken.
  std::vector<Arrived> take();
  // Waits until `count` messages wait to be taken, at most `limit`.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = SERVER_PATIENCE);

  // For failure messages: cycles the server missed while this client was open. MIDI between
  // clients may be lost then, so a message lost with missed cycles points at the server.
  std::string missed() const { return " (server missed " + std::to_string(xruns_.load()) + " cycles)"; }
  unsigned xruns() const { return xruns_.load(); }

 private:
  JackMidiClient() = default;
  static int process(std::uint32_t frames, void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  jack_port_t* in_ = nullptr;
  jack_ringbuffer_t* outgoing_ = nullptr;  // records: size byte, then the bytes
  jack_ringbuffer_t* incoming_ = nullptr;  // records: u64 time, size byte, bytes
  std::atomic<unsigned> clock_every_{0};
  static constexpr std::size_t MAX_TICKS = 4096;
  std::array<std::uint64_t, MAX_TICKS> tick_times_{};
  std::atomic<std::size_t> ticks_sent_{0};
  std::atomic<std::size_t> arrived_{0};
  std::atomic<unsigned> xruns_{0};
  std::size_t taken_ = 0;
  unsigned cycle_ = 0;
};

}  // namespace midi::testing

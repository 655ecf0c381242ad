#pragma once
// MIDI port layer: the ALSA sequencer over RtMidi, or JACK MIDI on libjack where the machine has
// no sequencer device; on Windows the multimedia MIDI interface (winmm). Under JACK an input port is read by the
// audio output's own client when one plays, so that its messages reach the audio in the cycle they arrive in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/ring.h"

#ifndef _WIN32
class RtMidiIn;
class RtMidiOut;
struct _jack_client;
struct _jack_port;
namespace platform::jack {
class CycleMidi;
class InputTimes;
}
#endif

namespace platform {

// Names of the ports in the layer's device order; a port without a name is left out.
std::vector<std::string> midi_input_names();
std::vector<std::string> midi_output_names();

// Counts the ports that came or went as far as the layer learns of them (the JACK server's port registrations other
// than the program's own, the ALSA sequencer's announcements) while a MidiPortWatch lives; a rescan is due when it
// moved.
std::uint64_t midi_port_changes();

// Keeps the layer listening for ports that come and go. Nothing to listen to on Windows: a rescan is all there is.
class MidiPortWatch {
 public:
  MidiPortWatch();
  ~MidiPortWatch();
  MidiPortWatch(const MidiPortWatch&) = delete;
  MidiPortWatch& operator=(const MidiPortWatch&) = delete;

 private:
#ifndef _WIN32
  bool jack_ = false;
  struct Alsa;
  std::unique_ptr<Alsa> alsa_;
#endif
};

// Outcome of opening a port by its exact name.
template <typename Port>
struct MidiOpen {
  std::unique_ptr<Port> port;  // null unless opened
  // A port of that name was offered. Under JACK an output port that refused the connection is given a moment to
  // leave first (its client going away); an input port is not, its caller looks again later.
  bool found = false;
  std::string error;  // the layer's text when opening failed
  // An input whose own end opened where only the connection was refused (under JACK: the other port's program is not
  // active yet, or is going away): it waits, unconnected, for connect_again. Null otherwise.
  std::unique_ptr<Port> waiting;
};

// Called on the driver's thread for every incoming message. `time_us`: when the message is due, in microseconds on
// std::chrono::steady_clock's epoch, where the layer states it (JACK: the time of the message's frame); else 0.
using MidiInputCallback = void (*)(const std::uint8_t* bytes, std::size_t size, std::uint64_t time_us, void* user);

class MidiInputPort {
 public:
  // With `filter_sysex_and_sensing` the layer drops system-exclusive and active-sensing
  // messages; MIDI Clock always arrives.
  static MidiOpen<MidiInputPort> open(const std::string& name, bool filter_sysex_and_sensing,
                                      MidiInputCallback callback, void* user);
  // Closes the port; the callback is not called any more once this returns.
  ~MidiInputPort();

  // Whether the port still receives from the port it was opened on: false once that went away (it may have come
  // back under the same name as a new port, which this one is not connected to).
  bool connected() const;
  // A port that opened as `waiting` tries its connection once more, on the same end of ours: true when it is
  // connected now. A refusal is the server's answer to one request; nothing is waited for.
  bool connect_again();

  MidiInputPort(const MidiInputPort&) = delete;
  MidiInputPort& operator=(const MidiInputPort&) = delete;

 private:
  MidiInputPort() = default;
#ifdef _WIN32
  struct Winmm;
  std::unique_ptr<Winmm> winmm_;
#else
  static void deliver(double stamp, std::vector<unsigned char>* message, void* self);
  bool open_jack(const std::string& name, std::string& error);
  static int jack_process(std::uint32_t frames, void* self);

  std::string source_;                        // the port it is opened for
  std::unique_ptr<RtMidiIn> in_;              // ALSA
  std::shared_ptr<jack::CycleMidi> cycle_;    // JACK, on the audio output's client
  _jack_client* jack_client_ = nullptr;       // JACK, on a client of its own when no output plays
  _jack_port* jack_port_ = nullptr;
  std::unique_ptr<jack::InputTimes> jack_times_;
#endif
  MidiInputCallback callback_ = nullptr;
  void* user_ = nullptr;
  bool filter_ = false;
};

class MidiOutputPort {
 public:
  static MidiOpen<MidiOutputPort> open(const std::string& name);
  // Closes the port after what was sent has left.
  ~MidiOutputPort();

  MidiOutputPort(const MidiOutputPort&) = delete;
  MidiOutputPort& operator=(const MidiOutputPort&) = delete;

  // One short message (at most 3 bytes under JACK); false when the layer refused it.
  bool send(std::span<const std::uint8_t> bytes);
  // Silences the device: all sound off on every channel.
  void reset();

 private:
  struct Short {
    std::uint8_t size = 0;
    std::array<std::uint8_t, 3> bytes{};
  };

  MidiOutputPort() = default;
#ifdef _WIN32
  void* handle_ = nullptr;  // HMIDIOUT
#else
  bool open_jack(const std::string& name, std::string& error);
  static int jack_process(std::uint32_t frames, void* self);

  std::string last_error_;  // the layer's text for the last failed call
  std::unique_ptr<RtMidiOut> out_;         // ALSA
  _jack_client* jack_client_ = nullptr;    // JACK
  _jack_port* jack_port_ = nullptr;
  std::unique_ptr<common::Ring<Short>> outgoing_;  // to the process callback
#endif
};

}  // namespace platform

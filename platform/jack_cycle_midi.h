#pragma once
// MIDI input ports on the audio client itself, read at the start of its own process callback, before its audio is
// rendered: what arrives at frame f of a cycle is handed on in that cycle and sounds at frame f of its output, a
// period earlier than through a client of its own, which the audio client would hear from only in its next cycle.
// The output stream offers its client here while it plays; the MIDI port layer puts its input ports on it.

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/jack_clients.h"

namespace platform::jack {

class CycleMidi {
 public:
  // Called in the process callback for every message of an attached port, with when it arrived (InputTimes).
  using Callback = MidiTaker;
  static constexpr std::size_t PORTS = 16;

  explicit CycleMidi(jack_client_t* client);

  // Control side: a MIDI input port of the client's, read every cycle from now on. With `filter` system-exclusive
  // and active-sensing messages are left out. Null when the client is gone, its ports are all taken or the server
  // refuses.
  jack_port_t* attach(Callback callback, void* user, bool filter);
  // Control side: stops reading `port` (the process callback no longer uses it once this returns) and takes it off
  // the client.
  void detach(jack_port_t* port);
  // Control side: whether `port` is connected to anything; false once the client is gone.
  bool connected(jack_port_t* port) const;
  // Control side: connects `source` to `port` (one connected already counts), and waits (within reason) until the
  // server runs it. False when the server refused it.
  bool connect(const std::string& source, jack_port_t* port) const;
  // Whether a port of this full name is one of the client's.
  bool owns(const std::string& port_name) const;
  // The client to ask the server through; null once it is gone. Control side, while no other thread closes it.
  jack_client_t* client() const;

  // The client goes (the stream closes, or the server went): nothing is read or taken off any more.
  void close();

  // Process callback: hands on what every attached port brought this cycle.
  void read(jack_nframes_t frames);

 private:
  struct Place {
    std::atomic<jack_port_t*> port{nullptr};
    Callback callback = nullptr;
    void* user = nullptr;
    bool filter = false;
    bool taken = false;  // control side
  };

  jack_client_t* const process_client_;  // the process callback's, for its whole life
  std::string prefix_;                   // "client:"
  mutable std::mutex mutex_;
  jack_client_t* client_;  // under mutex_; null once closed
  unsigned named_ = 0;     // under mutex_
  std::array<Place, PORTS> places_;
  // Set by the process callback while it reads the places: a port taken away is not in use once it is clear.
  std::atomic<bool> reading_{false};
  InputTimes times_;  // process callback only
};

// The output stream playing now, whose client the MIDI inputs go on; null when none plays. A later offer replaces
// an earlier one.
std::shared_ptr<CycleMidi> cycle_midi();
void offer_cycle_midi(std::shared_ptr<CycleMidi> midi);
void withdraw_cycle_midi(const CycleMidi* midi);

}  // namespace platform::jack

#pragma once
// Every JACK client this process opens, counted. Once the server has gone, libjack's next jack_client_open closes
// and frees all clients the process still holds, leaving their handles dangling. So after a loss no client is
// opened until every client opened before it has been closed; the lost ones may then only be closed.

#include <jack/jack.h>

#include <cstddef>
#include <cstdint>

namespace platform::jack {

// A client on a running server (none is started); null when the server does not answer, refuses it again and again,
// or after a loss. Clients are opened and closed one at a time: libjack's own threads may deadlock when a close meets
// an open.
jack_client_t* open_client(const char* name);
// Closes a client from open_client, lost or not.
void close_client(jack_client_t* client);

// Waits, within reason (5 s), until the server runs its graph with `port` connected to the port named `other`:
// jack_connect returns before that, and what is sent until then is lost.
void wait_connected(jack_port_t* port, const char* other);

// Connects the port named `source` to `destination` through `client` (a connection that is there already counts) and
// waits for it as wait_connected does. False when the server refused it.
bool connect_from(jack_client_t* client, const char* source, jack_port_t* destination);

// From a shutdown callback: only sets a flag.
void note_server_lost();
bool server_lost();

// From a process callback: when frame `offset` of the current cycle is due, in microseconds on
// std::chrono::steady_clock's epoch, from the server's cycle times (the same for every client of the server).
std::uint64_t cycle_frame_time_us(jack_client_t* client, jack_nframes_t offset);

// When the frames of a cycle's input arrived: what a cycle brings came in between the previous cycle's start and
// its own, so frame f of it is stamped f frames into that stretch. The audio render maps the stretch between two
// of its callbacks onto its buffer the same way, so an input at frame f of a cycle sounds at frame f of the cycle's
// output. Kept by one process callback across its cycles.
class InputTimes {
 public:
  // At the start of each process callback.
  void start_cycle(jack_client_t* client, jack_nframes_t frames);
  // When frame `offset` of this cycle's input arrived, in microseconds on steady_clock's epoch.
  std::uint64_t at(jack_nframes_t offset) const { return start_ + span_ * offset / frames_; }

 private:
  std::uint64_t previous_ = 0;  // the previous cycle's start, 0 before the first
  std::uint64_t start_ = 0;
  std::uint64_t span_ = 0;
  std::uint64_t frames_ = 1;
};

// Takes one MIDI message: its bytes, and when it arrived in microseconds on steady_clock's epoch.
using MidiTaker = void (*)(const std::uint8_t* bytes, std::size_t size, std::uint64_t time_us, void* user);

// From a process callback: hands every message `port` brought this cycle to `take`, stamped by `times` (started for
// this cycle), in the order they came. With `filter` system-exclusive and active-sensing messages are left out.
void hand_on_midi(jack_port_t* port, jack_nframes_t frames, const InputTimes& times, bool filter, MidiTaker take,
                  void* user);

}  // namespace platform::jack

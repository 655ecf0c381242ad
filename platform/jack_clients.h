#pragma once
// Every JACK client this process opens, counted. Once the server has gone, libjack's next jack_client_open closes
// and frees all clients the process still holds, leaving their handles dangling. So after a loss no client is
// opened until every client opened before it has been closed; the lost ones may then only be closed.

#include <jack/jack.h>

#include <cstdint>

namespace platform::jack {

// A client on a running server (none is started); null when the server does not answer or after a loss.
jack_client_t* open_client(const char* name);
// Closes a client from open_client, lost or not.
void close_client(jack_client_t* client);

// From a shutdown callback: only sets a flag.
void note_server_lost();
bool server_lost();

// From a process callback: when frame `offset` of the current cycle is due, in microseconds on
// std::chrono::steady_clock's epoch, from the server's cycle times (the same for every client of the server).
std::uint64_t cycle_frame_time_us(jack_client_t* client, jack_nframes_t offset);

}  // namespace platform::jack

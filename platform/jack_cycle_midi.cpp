/*
 * Keeps MIDI input ports on an audio client and reads them inside its process callback. Control
 * threads change the places under mutex_, while read takes no lock: a place goes live through its
 * atomic port, and detach and close clear that port, then wait until reading_ is false. The
 * playing stream's object is shared through one global slot.
 */
#include "platform/jack_cycle_midi.h"

#include <thread>

#include <fmt/format.h>

namespace platform::jack {
namespace {

std::mutex offered_mutex;
std::shared_ptr<CycleMidi> offered;  // under offered_mutex

}  // namespace

CycleMidi::CycleMidi(jack_client_t* client)
    : process_client_(client), prefix_(std::string(jack_get_client_name(client)) + ":"), client_(client) {}

jack_port_t* CycleMidi::attach(Callback callback, void* user, bool filter) {
  std::lock_guard lock(mutex_);
  if (client_ == nullptr) return nullptr;
  Place* free = nullptr;
  for (Place& place : places_) {
    if (!place.taken) {
      free = &place;
      break;
    }
  }
  if (free == nullptr) return nullptr;
  // Numbers are not reused: after midi_in_1 is detached, the next port is midi_in_2.
  const std::string name = fmt::format("midi_in_{}", ++named_);
  jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (port == nullptr) return nullptr;
  free->taken = true;
  free->callback = callback;
  free->user = user;
  free->filter = filter;
  // Stored last, so that a callback that sees the port also sees the fields set above.
  free->port.store(port, std::memory_order_seq_cst);
  return port;
}

void CycleMidi::detach(jack_port_t* port) {
  std::lock_guard lock(mutex_);
  for (Place& place : places_) {
    if (!place.taken || place.port.load(std::memory_order_relaxed) != port) continue;
    // With sequentially consistent order, either read finds null here or this thread sees reading_
    // set and waits. Calling this from the process callback would wait for itself.
    place.port.store(nullptr, std::memory_order_seq_cst);
    while (reading_.load(std::memory_order_seq_cst)) std::this_thread::yield();
    // Freed only after the wait, so attach cannot overwrite a callback still in use.
    place.taken = false;
    if (client_ != nullptr && !server_lost()) jack_port_unregister(client_, port);
    return;
  }
}

bool CycleMidi::connected(jack_port_t* port) const {
  std::lock_guard lock(mutex_);
  return client_ != nullptr && !server_lost() && jack_port_connected(port) > 0;
}

bool CycleMidi::connect(const std::string& source, jack_port_t* port) const {
  std::lock_guard lock(mutex_);
  return client_ != nullptr && connect_from(client_, source.c_str(), port);
}

// The colon in the prefix keeps "synth" from owning "synth2:midi_in_1".
bool CycleMidi::owns(const std::string& port_name) const { return port_name.starts_with(prefix_); }

jack_client_t* CycleMidi::client() const {
  std::lock_guard lock(mutex_);
  return client_;
}

void CycleMidi::close() {
  std::lock_guard lock(mutex_);
  for (Place& place : places_) place.port.store(nullptr, std::memory_order_seq_cst);
  while (reading_.load(std::memory_order_seq_cst)) std::this_thread::yield();
  client_ = nullptr;
}

void CycleMidi::read(jack_nframes_t frames) {
  // Raised before any port is loaded and lowered after the last callback returns.
  reading_.store(true, std::memory_order_seq_cst);
  times_.start_cycle(process_client_, frames);
  for (Place& place : places_) {
    jack_port_t* port = place.port.load(std::memory_order_seq_cst);
    if (port == nullptr) continue;
    hand_on_midi(port, frames, times_, place.filter, place.callback, place.user);
  }
  reading_.store(false, std::memory_order_release);
}

std::shared_ptr<CycleMidi> cycle_midi() {
  std::lock_guard lock(offered_mutex);
  return offered;
}

void offer_cycle_midi(std::shared_ptr<CycleMidi> midi) {
  std::lock_guard lock(offered_mutex);
  offered = std::move(midi);
}

void withdraw_cycle_midi(const CycleMidi* midi) {
  std::lock_guard lock(offered_mutex);
  // A stream that ends after another has made its offer leaves the newer one in place.
  if (offered.get() == midi) offered.reset();
}

}  // namespace platform::jack

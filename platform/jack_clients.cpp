#include "platform/jack_clients.h"

#include <atomic>
#include <mutex>

namespace platform::jack {
namespace {

std::mutex gate;
unsigned held = 0;  // under gate
std::atomic<bool> lost{false};

// A place for one more client; none after a loss while a client from before it is open.
bool acquire() {
  std::lock_guard lock(gate);
  if (held == 0) lost.store(false);  // with no client left, libjack starts afresh
  else if (lost.load()) return false;
  ++held;
  return true;
}

void release() {
  std::lock_guard lock(gate);
  --held;
}

}  // namespace

jack_client_t* open_client(const char* name) {
  if (!acquire()) return nullptr;
  jack_client_t* client = jack_client_open(name, JackNoStartServer, nullptr);
  if (client == nullptr) release();
  return client;
}

void close_client(jack_client_t* client) {
  if (client == nullptr) return;
  jack_client_close(client);
  release();
}

void note_server_lost() { lost.store(true); }

bool server_lost() { return lost.load(); }

}  // namespace platform::jack

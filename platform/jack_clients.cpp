#include "platform/jack_clients.h"

#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform::jack {
namespace {

std::mutex gate;
unsigned held = 0;  // under gate
std::atomic<bool> lost{false};
// Held while a client opens or closes.
std::mutex opening;
// How often, and how far apart, an open the running server refused is tried.
constexpr int OPEN_TRIES = 5;
constexpr auto OPEN_RETRY_PAUSE = std::chrono::milliseconds(20);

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

std::int64_t steady_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// libjack's clock against steady_clock (both the monotonic clock on Linux, so about 0), taken once: a reading of
// libjack's clock between two steady readings close together, the closest of a few, so that a thread preempted
// between the readings does not skew it.
std::int64_t steady_minus_jack_us() {
  static std::atomic<std::int64_t> shift{INT64_MIN};
  std::int64_t known = shift.load(std::memory_order_relaxed);
  if (known != INT64_MIN) return known;
  std::int64_t best_width = INT64_MAX;
  for (int i = 0; i < 16 && best_width > 1; ++i) {
    const std::int64_t before = steady_us();
    const auto jack = static_cast<std::int64_t>(jack_get_time());
    const std::int64_t after = steady_us();
    if (after - before < best_width) {
      best_width = after - before;
      known = before + (after - before) / 2 - jack;
    }
  }
  shift.store(known, std::memory_order_relaxed);
  return known;
}

}  // namespace

jack_client_t* open_client(const char* name) {
  std::lock_guard one_at_a_time(opening);
  if (!acquire()) return nullptr;
  // A server that answers may still refuse a client that opens while another client of it closes (the new client
  // meets the closing one's half-removed semaphore): such an open is tried again a few times.
  jack_client_t* client = nullptr;
  for (int tries = 0; tries < OPEN_TRIES; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(OPEN_RETRY_PAUSE);
    jack_status_t status{};
    client = jack_client_open(name, JackNoStartServer, &status);
    if (client != nullptr || (status & JackServerFailed) != 0) break;
  }
  if (client == nullptr) release();
  return client;
}

void close_client(jack_client_t* client) {
  if (client == nullptr) return;
  std::lock_guard one_at_a_time(opening);
  jack_client_close(client);
  release();
}

void wait_connected(jack_port_t* port, const char* other) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (port != nullptr && jack_port_connected_to(port, other) <= 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool connect_from(jack_client_t* client, const char* source, jack_port_t* destination) {
  const int failed = jack_connect(client, source, jack_port_name(destination));
  if (failed != 0 && failed != EEXIST) return false;
  wait_connected(destination, source);
  return true;
}

void note_server_lost() { lost.store(true); }

bool server_lost() { return lost.load(); }

std::uint64_t cycle_frame_time_us(jack_client_t* client, jack_nframes_t offset) {
  jack_nframes_t cycle_frames = 0;
  jack_time_t cycle_start = 0, next_start = 0;
  float period = 0;
  jack_time_t due = 0;
  if (jack_get_cycle_times(client, &cycle_frames, &cycle_start, &next_start, &period) == 0 && next_start > cycle_start) {
    const jack_nframes_t size = jack_get_buffer_size(client);
    due = cycle_start + (size > 0 ? (next_start - cycle_start) * offset / size : 0);
  } else {
    due = jack_frames_to_time(client, jack_last_frame_time(client) + offset);
  }
  const std::int64_t time = static_cast<std::int64_t>(due) + steady_minus_jack_us();
  return time > 0 ? static_cast<std::uint64_t>(time) : 1;
}

void InputTimes::start_cycle(jack_client_t* client, jack_nframes_t frames) {
  const std::uint64_t start = cycle_frame_time_us(client, 0);
  const jack_nframes_t rate = jack_get_sample_rate(client);
  const std::uint64_t nominal =
      std::max<std::uint64_t>(1, rate > 0 ? static_cast<std::uint64_t>(frames) * 1'000'000 / rate : 1);
  // The render's own rule: the stretch since its previous buffer, unless that is implausibly short.
  if (previous_ != 0 && start > previous_ && 2 * (start - previous_) >= nominal) {
    start_ = previous_;
    span_ = start - previous_;
  } else {
    start_ = start > nominal ? start - nominal : 0;
    span_ = nominal;
  }
  previous_ = start;
  frames_ = std::max<std::uint64_t>(frames, 1);
}

void hand_on_midi(jack_port_t* port, jack_nframes_t frames, const InputTimes& times, bool filter, MidiTaker take,
                  void* user) {
  void* buffer = jack_port_get_buffer(port, frames);
  const std::uint32_t count = jack_midi_get_event_count(buffer);
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
    if (filter && (event.buffer[0] == 0xF0 || event.buffer[0] == 0xFE)) continue;
    take(event.buffer, event.size, times.at(event.time), user);
  }
}

}  // namespace platform::jack

/*
 * Sends raw MIDI messages and clock ticks through a JACK output port and records what arrives at
 * an input port. The test's thread and the process callback trade data through two ring buffers:
 * send fills one that process empties into the port, and process fills the other for take to read.
 * Counters raised after the data is written tell the test's side how much it may read. The ports,
 * rings and callbacks must exist before the client is activated.
 */
#include "midi/tests/jack_midi_client.h"

#include <unistd.h>

#include <thread>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include "engine/clock.h"

namespace midi::testing {

namespace {
constexpr std::size_t RING_BYTES = 1 << 16;
// Keeps the names of several clients in one process apart.
std::atomic<int> g_clients{0};
}  // namespace

// Gives null when no server is running, since JackNoStartServer forbids launching one, or when a
// port or the activation fails.
std::unique_ptr<JackMidiClient> JackMidiClient::open(const std::string& tag) {
  const std::string name = "kvtest-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(g_clients++);
  jack_status_t status;
  jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (client == nullptr) return nullptr;
  std::unique_ptr<JackMidiClient> self(new JackMidiClient());
  self->client_ = client;
  self->out_ = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  self->in_ = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  self->outgoing_ = jack_ringbuffer_create(RING_BYTES);
  self->incoming_ = jack_ringbuffer_create(RING_BYTES);
  // The callback keeps this raw pointer. Moving the unique_ptr later does not move the object, so
  // it stays valid.
  jack_set_process_callback(client, &JackMidiClient::process, self.get());
  jack_set_xrun_callback(
      client,
      [](void* data) {
        static_cast<JackMidiClient*>(data)->xruns_.fetch_add(1);
        return 0;
      },
      self.get());
  if (self->out_ == nullptr || self->in_ == nullptr || jack_activate(client) != 0) return nullptr;
  return self;
}

// The client is closed before the rings are freed, because process uses them until then.
JackMidiClient::~JackMidiClient() {
  if (client_ != nullptr) {
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  if (outgoing_ != nullptr) jack_ringbuffer_free(outgoing_);
  if (incoming_ != nullptr) jack_ringbuffer_free(incoming_);
}

std::string JackMidiClient::output_port() const { return jack_port_name(out_); }
std::string JackMidiClient::input_port() const { return jack_port_name(in_); }

std::vector<std::uint64_t> JackMidiClient::clock_times() const {
  return {tick_times_.begin(), tick_times_.begin() + static_cast<std::ptrdiff_t>(ticks_sent_.load())};
}

// Puts a length byte before the message so process can tell where it ends. A JACK ring allows one
// writer, so call this from one thread at a time.
void JackMidiClient::send(std::vector<std::uint8_t> bytes) {
  const auto size = static_cast<char>(bytes.size());
  jack_ringbuffer_write(outgoing_, &size, 1);
  jack_ringbuffer_write(outgoing_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int JackMidiClient::process(std::uint32_t frames, void* data) {
  auto* self = static_cast<JackMidiClient*>(data);
  // One time serves the whole cycle, so messages arriving in the same cycle get equal times.
  const std::uint64_t now = engine::clock::now_us();

  void* out = jack_port_get_buffer(self->out_, frames);
  // JACK requires the output buffer to be cleared in each cycle before events are written.
  jack_midi_clear_buffer(out);
  const unsigned every = self->clock_every_.load();
  // The cycle count moves only while the clock is on; with 6, ticks go out on counts 0, 6, 12 and
  // so on.
  if (every != 0 && self->cycle_++ % every == 0) {
    const unsigned char tick = 0xF8;
    if (jack_midi_event_write(out, 0, &tick, 1) == 0) {
      const std::size_t n = self->ticks_sent_.load();
      if (n < MAX_TICKS) {
        // The time is stored before the count, so clock_times reads filled entries. Past
        // MAX_TICKS, ticks are still sent but not recorded.
        self->tick_times_[n] = now;
        self->ticks_sent_.store(n + 1);
      }
    }
  }
  char size = 0;
  // The length is peeked, not read, so a message whose bytes are not all there stays for the next
  // cycle: three bytes need four readable.
  while (jack_ringbuffer_read_space(self->outgoing_) > 0 && jack_ringbuffer_peek(self->outgoing_, &size, 1) == 1 &&
         jack_ringbuffer_read_space(self->outgoing_) >= 1 + static_cast<std::size_t>(size)) {
    unsigned char bytes[256];
    jack_ringbuffer_read_advance(self->outgoing_, 1);
    jack_ringbuffer_read(self->outgoing_, reinterpret_cast<char*>(bytes), static_cast<std::size_t>(size));
    jack_midi_event_write(out, 0, bytes, static_cast<std::size_t>(size));
  }

  void* in = jack_port_get_buffer(self->in_, frames);
  const std::uint32_t count = jack_midi_get_event_count(in);
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    // The record has one byte for the length, so longer events are skipped.
    if (jack_midi_event_get(&event, in, i) != 0 || event.size > 255) continue;
    const auto length = static_cast<unsigned char>(event.size);
    jack_ringbuffer_write(self->incoming_, reinterpret_cast<const char*>(&now), sizeof now);
    jack_ringbuffer_write(self->incoming_, reinterpret_cast<const char*>(&length), 1);
    jack_ringbuffer_write(self->incoming_, reinterpret_cast<const char*>(event.buffer), length);
    self->arrived_.fetch_add(1);
  }
  return 0;
}

// Reads the fields in the order process wrote them; a different order or size would shift the
// records that follow.
std::vector<Arrived> JackMidiClient::take() {
  std::vector<Arrived> out;
  // Only whole records: the count is raised after a record is written.
  while (taken_ < arrived_.load()) {
    Arrived a;
    unsigned char length = 0;
    jack_ringbuffer_read(incoming_, reinterpret_cast<char*>(&a.time_us), sizeof a.time_us);
    jack_ringbuffer_read(incoming_, reinterpret_cast<char*>(&length), 1);
    a.bytes.resize(length);
    jack_ringbuffer_read(incoming_, reinterpret_cast<char*>(a.bytes.data()), length);
    out.push_back(std::move(a));
    ++taken_;
  }
  return out;
}

// Comparing with the flag lets one loop wait for either a connection or its end.
bool JackMidiClient::wait_input_connected(bool connected, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while ((jack_port_connected(in_) > 0) != connected) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Counts messages not yet taken and leaves them in the ring: with 5 arrived and 3 taken, a count
// of 2 is met.
bool JackMidiClient::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (arrived_.load() - taken_ < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace midi::testing

#include "platform/midi_ports.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include "platform/jack_clients.h"
#include "platform/jack_cycle_midi.h"
#include "platform/posix/alsa_seq.h"

namespace platform {

namespace {

// Names of our own ports. Under JACK every client of ours gets a name of its own, so that
// ports are connected by name; under ALSA they all share one client name.
constexpr const char* kAlsaClient = "kelvane";
constexpr const char* kInPort = "in";
constexpr const char* kOutPort = "out";

// The ALSA sequencer when this machine has one we may use, else JACK MIDI.
RtMidi::Api layer_api() {
  return ::access("/dev/snd/seq", R_OK | W_OK) == 0 ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

std::string jack_client_prefix() { return fmt::format("kelvane-{}-", ::getpid()); }

std::string new_client_name(RtMidi::Api api) {
  static std::atomic<unsigned> clients{0};
  return api == RtMidi::UNIX_JACK ? jack_client_prefix() + std::to_string(clients++) : kAlsaClient;
}

// A port this program opened itself: never offered, so that no output feeds back into an input.
bool is_own_port(RtMidi::Api api, const std::string& name) {
  if (api == RtMidi::UNIX_JACK) {
    if (name.starts_with(jack_client_prefix())) return true;
    const auto cycle = jack::cycle_midi();
    return cycle && cycle->owns(name);
  }
  return name.starts_with(std::string(kAlsaClient) + ":");
}

// Ports that came or went, counted by the watches.
std::atomic<std::uint64_t> port_changes{0};
void count_port_change() { port_changes.fetch_add(1, std::memory_order_relaxed); }

// The server's news of a port that came or went: counted unless the port is one of ours (an attempt to open a port
// registers one and may take it away again, which is no news of the ports offered). `client` asks by the id.
void jack_port_news(jack_port_id_t id, int, void* client) {
  jack_port_t* port = jack_port_by_id(static_cast<jack_client_t*>(client), id);
  const char* name = port != nullptr ? jack_port_name(port) : nullptr;
  if (name != nullptr && is_own_port(RtMidi::UNIX_JACK, name)) return;
  count_port_change();
}

// How long a new connection may take to go live, or the server to run the cycles asked
// for; a server that takes longer is not waited for.
constexpr auto LIVE_LIMIT = std::chrono::seconds(5);
// Cycles an output port stays after its last message.
constexpr unsigned CLOSE_CYCLES = 8;
// How long a port that refused a connection to an output port of ours is given to leave the server's listing: one
// whose client is going away refuses while the client closes and leaves a few cycles later. (The output opens on
// its own thread; an input's caller looks again at its next rescan instead of waiting.)
constexpr auto LEAVING_LIMIT = std::chrono::milliseconds(200);
// Messages an output port holds for the server's next cycles.
constexpr std::size_t JACK_OUT_RING = 4096;

void quiet(const char*) {}

// The program's one JACK client for questions to the server, shared by its users: opened by the first, without
// libjack's complaints on the standard error stream when no server runs, and closed when the last one ends (a
// client left open holds the server up when the program exits, and may leave its semaphore behind). It is active
// without a process callback, so that the server tells it of ports that come and go while it takes no part in the
// server's cycles.
class AskClient {
 public:
  // One more user; null when the server does not answer.
  static jack_client_t* acquire() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.client == nullptr) s.client = open();
    if (s.client != nullptr) ++s.users;
    return s.client;
  }
  static void release() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.users == 0 || --s.users > 0) return;
    jack::close_client(s.client);
    s.client = nullptr;
  }

 private:
  struct State {
    std::mutex mutex;
    jack_client_t* client = nullptr;  // under mutex
    unsigned users = 0;
    // At exit: a user that never ended does not keep the client open.
    ~State() { jack::close_client(client); }
  };
  static State& state() {
    static State s;
    return s;
  }

  static jack_client_t* open() {
    auto* const error_output = jack_error_callback;
    auto* const info_output = jack_info_callback;
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_client_t* client = jack::open_client((jack_client_prefix() + "ask").c_str());
    jack_set_error_function(error_output);
    jack_set_info_function(info_output);
    if (client == nullptr) return nullptr;
    jack_on_shutdown(client, [](void*) { jack::note_server_lost(); }, nullptr);
    jack_set_port_registration_callback(client, jack_port_news, client);
    jack_activate(client);
    return client;
  }
};

// The ask client, held for one question at a time.
class JackAsk {
 public:
  JackAsk() : lock_(mutex()), client_(AskClient::acquire()) {}
  ~JackAsk() {
    if (client_ != nullptr) AskClient::release();
  }
  JackAsk(const JackAsk&) = delete;
  JackAsk& operator=(const JackAsk&) = delete;

  explicit operator bool() const { return client_ != nullptr && !jack::server_lost(); }
  jack_client_t* get() const { return client_; }

  // Waits, within reason, until the server runs its graph with `a` connected to `b`:
  // jack_connect returns before that, and what is sent until then is lost.
  void wait_live(const std::string& a, const std::string& b) const {
    jack::wait_connected(jack_port_by_name(client_, a.c_str()), b.c_str());
  }

  // Waits, within reason, until the server has started `cycles` more cycles.
  void wait_cycles(unsigned cycles) const {
    const jack_nframes_t start = jack_last_frame_time(client_);
    const jack_nframes_t frames = cycles * jack_get_buffer_size(client_);
    const auto end = std::chrono::steady_clock::now() + LIVE_LIMIT;
    while (jack_last_frame_time(client_) - start < frames && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Whether `name` is a MIDI port with these flags.
  bool has_midi_port(const std::string& name, unsigned long flags) const { return is_midi_port(client_, name, flags); }

  // Full names of the MIDI ports with these flags, in the server's order.
  std::vector<std::string> midi_ports(unsigned long flags) const {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (ports == nullptr) return names;
    for (const char** port = ports; *port != nullptr; ++port) names.emplace_back(*port);
    jack_free(static_cast<void*>(ports));
    return names;
  }

  static bool is_midi_port(jack_client_t* client, const std::string& name, unsigned long flags) {
    jack_port_t* port = jack_port_by_name(client, name.c_str());
    return port != nullptr && (jack_port_flags(port) & flags) == flags &&
           std::strcmp(jack_port_type(port), JACK_DEFAULT_MIDI_TYPE) == 0;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }

  std::unique_lock<std::mutex> lock_;
  jack_client_t* client_ = nullptr;
};

// The sequencer's announcements, listened to while a watch lives; shared by the watches, and asked by the ports
// whether their source still feeds them.
class AlsaNews {
 public:
  static std::shared_ptr<alsa::Watch> hold() {
    std::lock_guard lock(mutex());
    auto watch = current().lock();
    if (!watch) {
      watch = std::shared_ptr<alsa::Watch>(alsa::Watch::start(count_port_change));
      current() = watch;
    }
    return watch;
  }
  // Null while no watch lives (or the sequencer could not be watched).
  static std::shared_ptr<alsa::Watch> find() {
    std::lock_guard lock(mutex());
    return current().lock();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::weak_ptr<alsa::Watch>& current() {
    static std::weak_ptr<alsa::Watch> w;
    return w;
  }
};

// After the port named `name` refused a connection: whether it left the listing within a short moment, its client
// going away.
bool port_left(jack_client_t* client, const std::string& name) {
  const auto end = std::chrono::steady_clock::now() + LEAVING_LIMIT;
  while (jack_port_by_name(client, name.c_str()) != nullptr) {
    if (jack::server_lost() || std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Keeps the layer's last error text instead of letting it throw or print; warnings are
// dropped (they may come from the driver's thread).
void keep_error(RtMidiError::Type type, const std::string& text, void* last_error) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  *static_cast<std::string*>(last_error) = text;
}

void ignore_error(RtMidiError::Type, const std::string&, void*) {}

// Under JACK: the server's MIDI ports with these flags. Without a JACK server, libjack and
// RtMidi would each complain, so the layer is only asked under ALSA.
template <typename Layer>
std::vector<std::string> list_ports(unsigned long jack_flags) {
  const RtMidi::Api api = layer_api();
  std::vector<std::string> names;
  if (api == RtMidi::UNIX_JACK) {
    JackAsk ask;
    if (ask) names = ask.midi_ports(jack_flags);
  } else {
    try {
      Layer layer(api, new_client_name(api));
      layer.setErrorCallback(ignore_error, nullptr);
      const unsigned count = layer.getPortCount();
      for (unsigned i = 0; i < count; ++i) names.push_back(layer.getPortName(i));
    } catch (const RtMidiError&) {
    }
  }
  std::erase_if(names, [&](const std::string& name) { return name.empty() || is_own_port(api, name); });
  return names;
}

// Under ALSA: opens our end on a new client in `slot`, errors kept in `error`, and ties it to
// the port named `name` (a source when `own_is_input`, else a destination); `prepare` runs
// before the port opens.
template <typename Layer, typename Prepare>
bool open_named(std::unique_ptr<Layer>& slot, std::string& error, const std::string& name, bool own_is_input,
                Prepare prepare) {
  const RtMidi::Api api = layer_api();
  const char* own_port = own_is_input ? kInPort : kOutPort;
  if (is_own_port(api, name)) return false;
  try {
    slot = std::make_unique<Layer>(api, new_client_name(api));
    slot->setErrorCallback(keep_error, &error);
    const unsigned count = slot->getPortCount();
    unsigned index = 0;
    while (index < count && slot->getPortName(index) != name) ++index;
    if (index == count) return false;
    prepare(*slot);
    slot->openPort(index, own_port);
    if (error.empty() && !slot->isPortOpen()) error = "invalid port";
  } catch (const RtMidiError& e) {
    error = e.getMessage();
  }
  return true;
}

// Opens a client of ours in `client` with one MIDI port in `port` (an input when `own_is_input`), running
// `process`, for the port named `name`, unconnected; false when no such port is offered, else the error, if any, in
// `error`.
bool open_jack_end(const JackAsk& ask, const std::string& name, bool own_is_input, JackProcessCallback process,
                   void* self, jack_client_t*& client, jack_port_t*& port, std::string& error) {
  if (is_own_port(RtMidi::UNIX_JACK, name) || !ask ||
      !ask.has_midi_port(name, own_is_input ? JackPortIsOutput : JackPortIsInput)) {
    return false;
  }
  const std::string client_name = new_client_name(RtMidi::UNIX_JACK);
  client = jack::open_client(client_name.c_str());
  if (client == nullptr) {
    error = fmt::format("JACK refused the client {}", client_name);
    return true;
  }
  port = jack_port_register(client, own_is_input ? kInPort : kOutPort, JACK_DEFAULT_MIDI_TYPE,
                            own_is_input ? JackPortIsInput : JackPortIsOutput, 0);
  if (port == nullptr || jack_set_process_callback(client, process, self) != 0 || jack_activate(client) != 0) {
    error = fmt::format("JACK could not open a MIDI port on {}", client_name);
  }
  return true;
}

// Stops the client's process callback, then closes it with its port. A client the server
// dropped may only be closed.
void close_jack_client(jack_client_t* client) {
  if (client == nullptr) return;
  if (!jack::server_lost()) jack_deactivate(client);
  jack::close_client(client);
}

template <typename Port>
MidiOpen<Port> outcome(std::unique_ptr<Port> port, bool found, const std::string& error) {
  MidiOpen<Port> result;
  result.found = found;
  if (!found) return result;
  if (!error.empty()) {
    result.error = error;
    return result;
  }
  result.port = std::move(port);
  return result;
}

}  // namespace

std::uint64_t midi_port_changes() { return port_changes.load(std::memory_order_relaxed); }

struct MidiPortWatch::Alsa {
  std::shared_ptr<alsa::Watch> watch;
};

MidiPortWatch::MidiPortWatch() {
  if (layer_api() == RtMidi::UNIX_JACK) {
    jack_ = AskClient::acquire() != nullptr;
  } else {
    alsa_ = std::make_unique<Alsa>(Alsa{AlsaNews::hold()});
  }
}

MidiPortWatch::~MidiPortWatch() {
  if (jack_) AskClient::release();
}

std::vector<std::string> midi_input_names() { return list_ports<RtMidiIn>(JackPortIsOutput); }

std::vector<std::string> midi_output_names() { return list_ports<RtMidiOut>(JackPortIsInput); }

MidiOpen<MidiInputPort> MidiInputPort::open(const std::string& name, bool filter_sysex_and_sensing,
                                            MidiInputCallback callback, void* user) {
  std::unique_ptr<MidiInputPort> port(new MidiInputPort());
  port->callback_ = callback;
  port->user_ = user;
  port->filter_ = filter_sysex_and_sensing;
  port->source_ = name;
  std::string error;
  if (layer_api() == RtMidi::UNIX_JACK) {
    const bool found = port->open_jack(name, error);
    if (found && error.empty() && !port->connect_again()) {
      MidiOpen<MidiInputPort> waiting;
      waiting.found = true;
      waiting.error = fmt::format("JACK could not connect {} and {}", name, jack_port_name(port->jack_port_));
      waiting.waiting = std::move(port);
      return waiting;
    }
    return outcome(std::move(port), found, error);
  }
  const bool found = open_named(port->in_, error, name, true, [&](RtMidiIn& in) {
    in.ignoreTypes(filter_sysex_and_sensing, false, filter_sysex_and_sensing);
    in.setCallback(&MidiInputPort::deliver, port.get());
  });
  // Errors may now come from the driver's thread: nothing is kept there.
  if (port->in_) port->in_->setErrorCallback(ignore_error, nullptr);
  return outcome(std::move(port), found, error);
}

// Under JACK the ports are our own on libjack: RtMidi unregisters its port while the client's process callback may
// still be using it. On the audio output's client when one plays, else on a client of their own. Only our end opens
// here; connect_again connects it.
bool MidiInputPort::open_jack(const std::string& name, std::string& error) {
  if (auto cycle = jack::cycle_midi()) {
    jack_client_t* client = cycle->client();
    if (client == nullptr || is_own_port(RtMidi::UNIX_JACK, name) ||
        !JackAsk::is_midi_port(client, name, JackPortIsOutput)) {
      return false;
    }
    jack_port_t* port = cycle->attach(callback_, user_, filter_);
    if (port == nullptr) {
      error = "JACK could not open a MIDI port on the audio client";
      return true;
    }
    cycle_ = std::move(cycle);
    jack_port_ = port;
    return true;
  }
  jack_times_ = std::make_unique<jack::InputTimes>();
  JackAsk ask;
  return open_jack_end(ask, name, true, &MidiInputPort::jack_process, this, jack_client_, jack_port_, error);
}

bool MidiInputPort::connect_again() {
  if (jack_port_ == nullptr) return false;
  // From the client that holds our end: a try opens no client of ours.
  if (cycle_) return cycle_->connect(source_, jack_port_);
  return !jack::server_lost() && jack::connect_from(jack_client_, source_.c_str(), jack_port_);
}

int MidiInputPort::jack_process(std::uint32_t frames, void* self) {
  auto* port = static_cast<MidiInputPort*>(self);
  port->jack_times_->start_cycle(port->jack_client_, frames);
  jack::hand_on_midi(port->jack_port_, frames, *port->jack_times_, port->filter_, port->callback_, port->user_);
  return 0;
}

bool MidiInputPort::connected() const {
  if (cycle_) return cycle_->connected(jack_port_);
  if (jack_client_ != nullptr) return !jack::server_lost() && jack_port_connected(jack_port_) > 0;
  if (in_) {
    const auto news = AlsaNews::find();
    return !news || news->feeds_us(source_);
  }
  return true;
}

MidiInputPort::~MidiInputPort() {
  if (cycle_) cycle_->detach(jack_port_);
  close_jack_client(jack_client_);
  if (!in_) return;
  try {
    in_->closePort();
    in_.reset();  // closes the client: the driver's thread is done with the callback after this
  } catch (const RtMidiError&) {
  }
}

void MidiInputPort::deliver(double, std::vector<unsigned char>* message, void* self) {
  auto* port = static_cast<MidiInputPort*>(self);
  port->callback_(message->data(), message->size(), 0, port->user_);
}

MidiOpen<MidiOutputPort> MidiOutputPort::open(const std::string& name) {
  std::unique_ptr<MidiOutputPort> port(new MidiOutputPort());
  if (layer_api() == RtMidi::UNIX_JACK) {
    std::string error;
    const bool found = port->open_jack(name, error);
    return outcome(std::move(port), found, error);
  }
  const bool found = open_named(port->out_, port->last_error_, name, false, [](RtMidiOut&) {});
  const std::string error = port->last_error_;
  return outcome(std::move(port), found, error);
}

bool MidiOutputPort::open_jack(const std::string& name, std::string& error) {
  outgoing_ = std::make_unique<common::Ring<Short>>(JACK_OUT_RING);
  JackAsk ask;
  if (!open_jack_end(ask, name, false, &MidiOutputPort::jack_process, this, jack_client_, jack_port_, error)) {
    return false;
  }
  if (!error.empty()) return true;
  const std::string mine = jack_port_name(jack_port_);
  if (jack_connect(ask.get(), mine.c_str(), name.c_str()) != 0) {
    if (port_left(ask.get(), name)) return false;
    error = fmt::format("JACK could not connect {} and {}", mine, name);
    return true;
  }
  ask.wait_live(mine, name);
  return true;
}

int MidiOutputPort::jack_process(std::uint32_t frames, void* self) {
  auto* port = static_cast<MidiOutputPort*>(self);
  void* buffer = jack_port_get_buffer(port->jack_port_, frames);
  jack_midi_clear_buffer(buffer);
  // What does not fit into this cycle waits for the next.
  while (const Short* message = port->outgoing_->peek()) {
    if (jack_midi_event_write(buffer, 0, message->bytes.data(), message->size) != 0) break;
    port->outgoing_->pop();
  }
  return 0;
}

MidiOutputPort::~MidiOutputPort() {
  if (jack_client_ != nullptr) {
    // What was sent leaves in the next cycles, and the other end reads it from our port in
    // the cycle it left in, late when the server is busy: a port closed at once may be gone
    // by then, and the last note-offs with it.
    const auto end = std::chrono::steady_clock::now() + LIVE_LIMIT;
    while (!outgoing_->empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    JackAsk ask;
    if (ask) ask.wait_cycles(CLOSE_CYCLES);
  }
  close_jack_client(jack_client_);
  if (!out_) return;
  try {
    out_->closePort();
    out_.reset();
  } catch (const RtMidiError&) {
  }
}

bool MidiOutputPort::send(std::span<const std::uint8_t> bytes) {
  if (outgoing_) {
    Short message;
    if (bytes.empty() || bytes.size() > message.bytes.size()) return false;
    message.size = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), message.bytes.begin());
    return outgoing_->push(message);
  }
  last_error_.clear();
  try {
    out_->sendMessage(bytes.data(), bytes.size());
  } catch (const RtMidiError&) {
    return false;
  }
  return last_error_.empty();
}

void MidiOutputPort::reset() {
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const std::uint8_t all_sound_off[] = {static_cast<std::uint8_t>(0xB0 | channel), 120, 0};
    send(all_sound_off);
  }
}

}  // namespace platform

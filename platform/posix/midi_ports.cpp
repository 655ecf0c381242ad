#include "platform/midi_ports.h"

#include <unistd.h>

#include <optional>

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

namespace platform {

namespace {

constexpr const char* kClientName = "kelvane";

// The ALSA sequencer when this machine has one we may use, else JACK MIDI.
RtMidi::Api layer_api() {
  return ::access("/dev/snd/seq", R_OK | W_OK) == 0 ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

void quiet(const char*) {}

// Whether the layer can be used at all. Without a JACK server, libjack and RtMidi would
// each complain on the standard error stream; ask the server quietly first.
bool layer_available(RtMidi::Api api) {
  if (api != RtMidi::UNIX_JACK) return true;
  auto* const error_output = jack_error_callback;
  auto* const info_output = jack_info_callback;
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_client_t* probe = jack_client_open("kelvane-probe", JackNoStartServer, nullptr);
  if (probe != nullptr) jack_client_close(probe);
  jack_set_error_function(error_output);
  jack_set_info_function(info_output);
  return probe != nullptr;
}

// Keeps the layer's last error text instead of letting it throw or print; warnings are
// dropped (they may come from the driver's thread).
void keep_error(RtMidiError::Type type, const std::string& text, void* last_error) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  *static_cast<std::string*>(last_error) = text;
}

void ignore_error(RtMidiError::Type, const std::string&, void*) {}

template <typename Layer>
std::vector<std::string> port_names_of(Layer& layer) {
  std::vector<std::string> names;
  const unsigned count = layer.getPortCount();
  for (unsigned i = 0; i < count; ++i) {
    std::string name = layer.getPortName(i);
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

template <typename Layer>
std::vector<std::string> list_ports() {
  if (!layer_available(layer_api())) return {};
  try {
    Layer layer(layer_api(), kClientName);
    layer.setErrorCallback(ignore_error, nullptr);
    return port_names_of(layer);
  } catch (const RtMidiError&) {
    return {};
  }
}

// Index of the first port named exactly `name`.
template <typename Layer>
std::optional<unsigned> find_port(Layer& layer, const std::string& name) {
  const unsigned count = layer.getPortCount();
  for (unsigned i = 0; i < count; ++i) {
    if (layer.getPortName(i) == name) return i;
  }
  return std::nullopt;
}

// Opens the port named `name` on a new client in `slot`, keeping errors in `error`;
// `prepare` runs between finding the port and opening it.
template <typename Port, typename Layer, typename Prepare>
MidiOpen<Port> open_named(std::unique_ptr<Port> port, std::unique_ptr<Layer>& slot, std::string& error,
                          const std::string& name, const char* own_port, Prepare prepare) {
  MidiOpen<Port> result;
  if (!layer_available(layer_api())) return result;
  try {
    slot = std::make_unique<Layer>(layer_api(), kClientName);
    slot->setErrorCallback(keep_error, &error);
    const std::optional<unsigned> index = find_port(*slot, name);
    if (!index) return result;
    result.found = true;
    prepare(*slot);
    slot->openPort(*index, own_port);
    if (error.empty() && !slot->isPortOpen()) error = "invalid port";
  } catch (const RtMidiError& e) {
    error = e.getMessage();
  }
  if (!error.empty()) {
    result.error = error;
    return result;
  }
  result.port = std::move(port);
  return result;
}

}  // namespace

std::vector<std::string> midi_input_names() { return list_ports<RtMidiIn>(); }

std::vector<std::string> midi_output_names() { return list_ports<RtMidiOut>(); }

MidiOpen<MidiInputPort> MidiInputPort::open(const std::string& name, bool filter_sysex_and_sensing,
                                            MidiInputCallback callback, void* user) {
  std::unique_ptr<MidiInputPort> port(new MidiInputPort());
  port->callback_ = callback;
  port->user_ = user;
  MidiInputPort* self = port.get();
  auto& slot = port->in_;
  std::string error;
  MidiOpen<MidiInputPort> result =
      open_named(std::move(port), slot, error, name, "in", [&](RtMidiIn& in) {
        in.ignoreTypes(filter_sysex_and_sensing, false, filter_sysex_and_sensing);
        in.setCallback(&MidiInputPort::deliver, self);
      });
  // Errors may now come from the driver's thread: nothing is kept there.
  if (result.port) result.port->in_->setErrorCallback(ignore_error, nullptr);
  return result;
}

MidiInputPort::~MidiInputPort() {
  if (!in_) return;
  try {
    in_->closePort();
    in_.reset();  // closes the client: the driver's thread is done with the callback after this
  } catch (const RtMidiError&) {
  }
}

void MidiInputPort::deliver(double, std::vector<unsigned char>* message, void* self) {
  auto* port = static_cast<MidiInputPort*>(self);
  port->callback_(message->data(), message->size(), port->user_);
}

MidiOpen<MidiOutputPort> MidiOutputPort::open(const std::string& name) {
  std::unique_ptr<MidiOutputPort> port(new MidiOutputPort());
  auto& slot = port->out_;
  std::string& error = port->last_error_;
  return open_named(std::move(port), slot, error, name, "out", [](RtMidiOut&) {});
}

MidiOutputPort::~MidiOutputPort() {
  if (!out_) return;
  try {
    out_->closePort();
    out_.reset();
  } catch (const RtMidiError&) {
  }
}

bool MidiOutputPort::send(std::span<const std::uint8_t> bytes) {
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

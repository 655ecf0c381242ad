// The JACK host. A device is a JACK client with audio ports: its input ports are the device's output channels, its
// output ports the input channels. The server fixes the sample rate and the buffer size, so each device states one
// rate and a buffer range of one size. Streams are JACK clients of their own whose ports are connected to the
// device's ports in order.

#include <jack/jack.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>

#include "platform/audio_hosts.h"
#include "platform/jack_clients.h"
#include "platform/jack_cycle_midi.h"

namespace platform::audio {
namespace {

using common::Error;
using common::Result;
using common::Status;

// The probe registers no ports, so it does not show up in the device list it gathers.
constexpr const char* kProbeClient = "kelvane-probe";
constexpr const char* kOutputClient = "kelvane";
constexpr const char* kInputClient = "kelvane-in";
// Frames interleaved per pass; longer server cycles are handled in several passes.
constexpr std::size_t kChunkFrames = 4096;

// What one look at the server found. Ports are kept under their full names, client and port, as
// jack_connect takes them; the rate and buffer size are the server's, the same for every device of
// one listing.
struct JackDeviceInfo {
  std::string name;
  std::vector<std::string> playback;  // the device's input ports: where our output goes
  std::vector<std::string> capture;   // its output ports: where our input comes from
  std::uint32_t sample_rate = 0;
  std::uint32_t buffer_frames = 0;
};

// Runs only for a non-null client, since unique_ptr skips its deleter for null.
struct ClientCloser {
  void operator()(jack_client_t* client) const { jack::close_client(client); }
};
using Client = std::unique_ptr<jack_client_t, ClientCloser>;

Result<Client> open_client(const char* name) {
  Client client(jack::open_client(name));
  if (!client) return Error("сервер JACK не отвечает");
  return client;
}

// Every client with audio ports, in the order the server first lists them; each one's ports in natural order.
Result<std::vector<JackDeviceInfo>> list_devices() {
  const auto client = KV_TRY(open_client(kProbeClient));
  const auto rate = jack_get_sample_rate(client.get());
  const auto buffer = jack_get_buffer_size(client.get());
  std::vector<JackDeviceInfo> devices;
  // No name pattern and no flags: this asks for every audio port in either direction. The result
  // is null when there are none, hence the checks in the loop and before jack_free.
  const char** ports = jack_get_ports(client.get(), nullptr, JACK_DEFAULT_AUDIO_TYPE, 0);
  for (const char** port = ports; port != nullptr && *port != nullptr; ++port) {
    const std::string full(*port);
    const auto colon = full.find(':');
    if (colon == std::string::npos) continue;
    // "system:playback_1" belongs to the client "system"; the first colon ends the client's name.
    const std::string owner = full.substr(0, colon);
    auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.name == owner; });
    if (device == devices.end()) device = devices.insert(devices.end(), JackDeviceInfo{owner, {}, {}, rate, buffer});
    const int flags = jack_port_flags(jack_port_by_name(client.get(), *port));
    (flags & JackPortIsInput ? device->playback : device->capture).push_back(full);
  }
  // Frees the server's array; the names needed later were copied into strings.
  if (ports != nullptr) jack_free(ports);
  for (auto& device : devices) {
    // The order decides the channels: a stream connects its channel i to the i-th port of this
    // list.
    std::sort(device.playback.begin(), device.playback.end(), natural_less);
    std::sort(device.capture.begin(), device.capture.end(), natural_less);
  }
  return devices;
}

// Two ports on a server running at 48000 Hz with 256 frames give 2 channels, 48000 Hz and the
// buffer range 256 to 256. The port count is capped at 65535 to fit the channel field.
Result<Config> config_of(const JackDeviceInfo& info, const std::vector<std::string>& ports) {
  if (ports.empty()) return Error("у клиента JACK нет таких портов");
  return Config{static_cast<std::uint16_t>(std::min<std::size_t>(ports.size(), UINT16_MAX)), info.sample_rate,
                BufferRange{info.buffer_frames, info.buffer_frames}, SampleFormat::F32};
}

// A direction without ports gives an empty list here, where config_of gives an error.
std::vector<ConfigRange> ranges_of(const JackDeviceInfo& info, const std::vector<std::string>& ports) {
  if (ports.empty()) return {};
  return {{static_cast<std::uint16_t>(std::min<std::size_t>(ports.size(), UINT16_MAX)), info.sample_rate,
           info.sample_rate, BufferRange{info.buffer_frames, info.buffer_frames}, SampleFormat::F32}};
}

// A stream is built inactive: build opens the client, registers one port per channel and sets the
// callbacks; play activates and connects it. From then on process runs on JACK's thread, while
// play, pause and the destructor belong to the caller's side. The ports are fixed before
// activation, so process reads them without a lock; lost_ is atomic because libjack's thread sets
// it.
class JackStream final : public Stream {
 public:
  // Output: our ports feed `targets`; input: `targets` feed our ports.
  static Result<std::unique_ptr<Stream>> build(bool output, const std::vector<std::string>& targets,
                                               const StreamConfig& config, std::variant<OutputCallback, InputCallback> data,
                                               ErrorCallback error) {
    // The flag must match the alternative held in data, as std::get throws on the other one.
    const bool is_float = output ? std::holds_alternative<DataCallback<float>>(std::get<OutputCallback>(data))
                                 : std::holds_alternative<DataCallback<const float>>(std::get<InputCallback>(data));
    // JACK's default audio type is 32-bit float and nothing here converts.
    if (!is_float) return Error("JACK передаёт только сэмплы F32");
    if (config.channels == 0) return Error("поток без каналов");
    // Created on the heap before anything is opened: the callbacks get its address, which must not
    // change, and each early return below closes the client through the destructor.
    std::unique_ptr<JackStream> stream(new JackStream(output, targets, config.channels, std::move(data), std::move(error)));
    stream->client_ = KV_TRY(open_client(output ? kOutputClient : kInputClient));
    jack_client_t* client = stream->client_.get();
    // The rate belongs to the server, so a stream wanting another one is refused rather than
    // played at the wrong speed.
    if (jack_get_sample_rate(client) != config.sample_rate)
      return Error::format("сервер JACK работает на {} Гц, не на {} Гц", jack_get_sample_rate(client), config.sample_rate);
    for (unsigned i = 1; i <= config.channels; ++i) {
      const auto name = fmt::format("{}_{}", output ? "out" : "in", i);
      jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                             output ? JackPortIsOutput : JackPortIsInput, 0);
      if (port == nullptr) return Error::format("не удалось создать порт JACK {}", name);
      stream->ports_.push_back(port);
    }
    // The output's client reads the MIDI inputs in its own cycle.
    if (output) stream->midi_ = std::make_shared<jack::CycleMidi>(client);
    // JACK wants its callbacks set before the client is activated. By now the ports and the MIDI
    // reader that process uses are in place.
    jack_set_process_callback(client, &JackStream::process, stream.get());
    jack_on_info_shutdown(client, &JackStream::shutdown, stream.get());
    return std::unique_ptr<Stream>(std::move(stream));
  }

  ~JackStream() override {
    if (midi_) {
      // The MIDI reader is built on this client and may be shared, so it is withdrawn and closed
      // while the client still exists.
      jack::withdraw_cycle_midi(midi_.get());
      midi_->close();
    }
    // Closed here by hand to end the callbacks while all members are alive. Left to member
    // destruction, ports_ and midi_ would go first, as they are declared after client_, and
    // process could still be using them.
    client_.reset();
  }

  Status play() override {
    if (lost_.load()) return Error("сервер JACK закрыл соединение");
    if (active_) return common::ok();
    // Activation comes before connecting, since JACK does not connect the ports of an inactive
    // client.
    if (jack_activate(client_.get()) != 0) return Error("клиент JACK не запустился");
    active_ = true;
    // Pairs ports up to the shorter list: a stereo stream on an eight-port device uses its first
    // two ports, and surplus ports of ours stay unconnected.
    for (std::size_t i = 0; i < ports_.size() && i < targets_.size(); ++i) {
      const char* ours = jack_port_name(ports_[i]);
      // jack_connect takes the sending port first: ours for output, the device's for input.
      const char* source = output_ ? ours : targets_[i].c_str();
      const char* destination = output_ ? targets_[i].c_str() : ours;
      const int result = jack_connect(client_.get(), source, destination);
      // EEXIST means that the connection is already there, which is what is wanted.
      if (result != 0 && result != EEXIST)
        return Error::format("не удалось соединить порты JACK {} → {}", source, destination);
    }
    if (midi_) jack::offer_cycle_midi(midi_);
    return common::ok();
  }

  Status pause() override {
    if (midi_) jack::withdraw_cycle_midi(midi_.get());
    // With the server lost, the client may only be closed, so deactivation is skipped.
    if (!active_ || lost_.load()) return common::ok();
    // Deactivating also drops the client's connections, which is why play makes them anew each
    // time it activates.
    jack_deactivate(client_.get());
    active_ = false;
    return common::ok();
  }

 private:
  // The scratch buffer gets its full size here, 8192 floats for two channels, so that process need
  // not allocate on the audio thread.
  JackStream(bool output, std::vector<std::string> targets, unsigned channels,
             std::variant<OutputCallback, InputCallback> data, ErrorCallback error)
      : output_(output),
        targets_(std::move(targets)),
        channels_(channels),
        data_(std::move(data)),
        error_(std::move(error)),
        scratch_(kChunkFrames * channels) {}

  static int process(jack_nframes_t frames, void* user) {
    auto* self = static_cast<JackStream*>(user);
    // Read once per cycle and before the audio, so that the data callback runs after this cycle's
    // MIDI has been taken in.
    if (self->midi_) self->midi_->read(frames);
    const std::size_t channels = self->ports_.size();
    // A cycle of 10000 frames is handled as 4096, 4096 and 1808; a cycle of up to 4096 takes one
    // pass.
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min<std::size_t>(frames - done, kChunkFrames);
      const std::span<float> slice(self->scratch_.data(), n * channels);
      // Set for each pass before the callback runs: the second pass of a long cycle starts 4096
      // frames later than the first.
      set_slice_time_us(jack::cycle_frame_time_us(self->client_.get(), static_cast<jack_nframes_t>(done)));
      if (self->output_) {
        // The slice still holds the samples of an earlier pass, so the callback must write every
        // one of them, silence included.
        std::get<DataCallback<float>>(std::get<OutputCallback>(self->data_))(slice);
        for (std::size_t c = 0; c < channels; ++c) {
          // The buffer is asked for anew in each cycle, as JACK's pointers hold only for the
          // current one. It spans the whole cycle, so done moves to this pass's part.
          auto* out = static_cast<float*>(jack_port_get_buffer(self->ports_[c], frames)) + done;
          // With two channels, frame 3 of channel 1 is slice[7].
          for (std::size_t f = 0; f < n; ++f) out[f] = slice[f * channels + c];
        }
      } else {
        for (std::size_t c = 0; c < channels; ++c) {
          const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports_[c], frames)) + done;
          for (std::size_t f = 0; f < n; ++f) slice[f * channels + c] = in[f];
        }
        // Input runs the other way round: the slice is filled from the ports first, then handed
        // over.
        std::get<DataCallback<const float>>(std::get<InputCallback>(self->data_))(slice);
      }
      done += n;
    }
    // Leaves no old time behind for other code that later runs on this thread.
    set_slice_time_us(0);
    return 0;
  }

  // On libjack's thread, once per client: from here on only jack_client_close may touch the client.
  static void shutdown(jack_status_t, const char* reason, void* user) {
    auto* self = static_cast<JackStream*>(user);
    jack::note_server_lost();
    // The flag is raised before the error callback runs, so a play that follows the report already
    // sees the loss; a repeated call reports nothing.
    if (self->lost_.exchange(true)) return;
    if (self->error_) self->error_(reason != nullptr && *reason != '\0' ? reason : "сервер JACK закрыл соединение");
  }

  bool output_;
  std::vector<std::string> targets_;
  unsigned channels_;
  std::variant<OutputCallback, InputCallback> data_;
  ErrorCallback error_;
  std::vector<float> scratch_;
  Client client_;
  // One per channel, in channel order; its size is the channel count process works with.
  std::vector<jack_port_t*> ports_;
  std::shared_ptr<jack::CycleMidi> midi_;  // output streams
  // Not atomic: play and pause must not run at the same time on two threads.
  bool active_ = false;
  std::atomic<bool> lost_{false};
};

// Works from the snapshot it was made with and does not ask the server again. A port that has
// vanished since then shows only when play tries to connect to it.
class JackDevice final : public Device {
 public:
  explicit JackDevice(JackDeviceInfo info) : info_(std::move(info)) {}

  Result<std::string> name() const override { return info_.name; }
  Result<Config> default_output_config() const override { return config_of(info_, info_.playback); }
  Result<std::vector<ConfigRange>> supported_output_configs() const override {
    return ranges_of(info_, info_.playback);
  }
  Result<Config> default_input_config() const override { return config_of(info_, info_.capture); }
  Result<std::vector<ConfigRange>> supported_input_configs() const override { return ranges_of(info_, info_.capture); }

  Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config, OutputCallback data,
                                                      ErrorCallback error) const override {
    return JackStream::build(true, info_.playback, config, std::move(data), std::move(error));
  }
  Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                     ErrorCallback error) const override {
    return JackStream::build(false, info_.capture, config, std::move(data), std::move(error));
  }

 private:
  JackDeviceInfo info_;
};

// Each call lists the server's clients afresh, so devices that come or go appear in the next list.
class JackHost final : public Host {
 public:
  Result<DeviceList> devices() const override {
    DeviceList list;
    for (auto& info : KV_TRY(list_devices())) list.push_back(std::make_unique<JackDevice>(std::move(info)));
    return list;
  }
  // JACK has no default device: the first with the wanted ports.
  std::unique_ptr<Device> default_output_device() const override {
    return first([](const JackDeviceInfo& info) { return !info.playback.empty(); });
  }
  std::unique_ptr<Device> default_input_device() const override {
    return first([](const JackDeviceInfo& info) { return !info.capture.empty(); });
  }

 private:
  template <typename Has>
  static std::unique_ptr<Device> first(Has has) {
    auto devices = list_devices();
    // A server that does not answer looks the same here as one without a fitting device: null.
    if (!devices.ok()) return nullptr;
    for (auto& info : *devices)
      if (has(info)) return std::make_unique<JackDevice>(std::move(info));
    return nullptr;
  }
};

}  // namespace

// Walks both names together, comparing digit runs by value and other characters one by one. Runs
// are never converted to integers, so their length cannot cause an overflow.
bool natural_less(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      const auto a_end = std::find_if_not(a.begin() + i, a.end(), digit) - a.begin();
      const auto b_end = std::find_if_not(b.begin() + j, b.end(), digit) - b.begin();
      const auto a_run = a.substr(i, a_end - i), b_run = b.substr(j, b_end - j);
      // Leading zeros do not count: "007" becomes "7". A run of zeros alone finds no other digit,
      // and the min turns npos into the run's length, leaving an empty string, so "0" and "00" are
      // equal.
      const auto a_trim = a_run.substr(std::min(a_run.find_first_not_of('0'), a_run.size()));
      const auto b_trim = b_run.substr(std::min(b_run.find_first_not_of('0'), b_run.size()));
      // Without leading zeros the longer run is the larger number: "2" comes before "10". At equal
      // length, comparing characters gives the numeric order.
      if (a_trim.size() != b_trim.size()) return a_trim.size() < b_trim.size();
      if (a_trim != b_trim) return a_trim < b_trim;
      i = a_end;
      j = b_end;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name has ended: the one with nothing left comes first, as "in" before "in_1". Equal names
  // give false, which std::sort requires of its comparison.
  return a.size() - i < b.size() - j;
}

std::unique_ptr<Host> jack_host() { return std::make_unique<JackHost>(); }

// An unreachable server comes back as an error, not as an empty list.
Result<std::vector<std::string>> jack_device_names() {
  std::vector<std::string> names;
  for (auto& info : KV_TRY(list_devices())) names.push_back(std::move(info.name));
  return names;
}

}  // namespace platform::audio

// The ALSA host over RtAudio.
//
// RtAudio knows less than the layer's interface offers: it states no buffer-size range (none is reported) and lists
// discrete sample rates (each is a range of one). It converts between the stream's sample type and the device's,
// so a device's format is the best of its native ones we can drive.

#include <RtAudio.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "platform/audio_hosts.h"

namespace platform::audio {
namespace {

using common::Error;
using common::Result;
using common::Status;

// ALSA's period when the user leaves the buffer to the device: RtAudio would take the smallest the card allows.
constexpr unsigned kAlsaDefaultFrames = 512;

// --- Error routing -----------------------------------------------------------------------------------------------
// RtAudio's error callback carries no user data. An error is delivered to the stream whose callback last ran on the
// reporting thread (or whose call the control thread is making), else to every live stream.

class RtStream;
thread_local RtStream* tl_stream = nullptr;
std::mutex g_streams_mutex;
std::set<RtStream*> g_streams;

void route_error(RtAudioError::Type type, const std::string& text);

// --- APIs -------------------------------------------------------------------------------------------------------

std::unique_ptr<RtApi> make_api() {
  auto made = std::make_unique<RtApiAlsa>();
  made->showWarnings(false);
  return made;
}

struct Listed {
  unsigned index;
  RtAudio::DeviceInfo info;
};

// The devices now. RtAudio counts, then looks each device up by index, listing the system again every time: devices
// that come or go in between shift the indices. Such a pass is repeated a few times until the list holds still; a
// device seen twice is listed once.
Result<std::vector<Listed>> enumerate() {
  constexpr int kPasses = 8;
  std::vector<Listed> listed;
  try {
    auto api = make_api();
    for (int pass = 0; pass < kPasses; ++pass) {
      listed.clear();
      const unsigned count = api->getDeviceCount();
      bool moved = false;
      for (unsigned i = 0; i < count; ++i) {
        try {
          auto info = api->getDeviceInfo(i);
          const bool seen =
              std::any_of(listed.begin(), listed.end(), [&](const Listed& l) { return l.info.name == info.name; });
          moved |= seen;
          if (!seen) listed.push_back({i, std::move(info)});
        } catch (const std::exception&) {
          moved = true;
        }
      }
      if (!moved && api->getDeviceCount() == count) break;
    }
  } catch (const std::exception& e) {
    return Error(e.what());
  }
  return listed;
}

// --- Formats ----------------------------------------------------------------------------------------------------

// The native formats we can drive, best first.
std::vector<SampleFormat> native_formats(RtAudioFormat mask) {
  std::vector<SampleFormat> formats;
  if (mask & RTAUDIO_FLOAT32) formats.push_back(SampleFormat::F32);
  if (mask & (RTAUDIO_SINT32 | RTAUDIO_SINT24)) formats.push_back(SampleFormat::I32);
  if (mask & RTAUDIO_SINT16) formats.push_back(SampleFormat::I16);
  if (mask & RTAUDIO_FLOAT64) formats.push_back(SampleFormat::F64);
  if (formats.empty()) formats.push_back(SampleFormat::F32);  // RtAudio converts
  return formats;
}

std::uint16_t clamp_channels(unsigned channels) {
  return static_cast<std::uint16_t>(std::min<unsigned>(channels, std::numeric_limits<std::uint16_t>::max()));
}

Result<Config> default_config(const RtAudio::DeviceInfo& info, unsigned channels) {
  if (!info.probed) return Error("устройство не удалось опросить");
  if (channels == 0) return Error("у устройства нет таких каналов");
  if (info.sampleRates.empty()) return Error("устройство не называет частот");
  const auto& rates = info.sampleRates;
  const bool preferred_listed = std::find(rates.begin(), rates.end(), info.preferredSampleRate) != rates.end();
  return Config{clamp_channels(channels), preferred_listed ? info.preferredSampleRate : rates.front(), std::nullopt,
                native_formats(info.nativeFormats).front()};
}

std::vector<ConfigRange> config_ranges(const RtAudio::DeviceInfo& info, unsigned channels) {
  std::vector<ConfigRange> ranges;
  if (!info.probed || channels == 0) return ranges;
  for (const auto format : native_formats(info.nativeFormats))
    for (const auto rate : info.sampleRates) ranges.push_back({clamp_channels(channels), rate, rate, std::nullopt, format});
  return ranges;
}

// --- Streams ----------------------------------------------------------------------------------------------------

template <typename Callback>
RtAudioFormat rt_format(const Callback& callback) {
  static constexpr RtAudioFormat kFormats[] = {RTAUDIO_SINT16, RTAUDIO_SINT32, RTAUDIO_FLOAT32, RTAUDIO_FLOAT64};
  return kFormats[callback.index()];
}

template <typename T>
void invoke(const DataCallback<T>& callback, void* data, std::size_t samples) {
  callback(std::span<T>(static_cast<T*>(data), samples));
}

class RtStream final : public Stream {
 public:
  RtStream(std::variant<OutputCallback, InputCallback> data, ErrorCallback error, unsigned channels)
      : api_(make_api()), data_(std::move(data)), error_(std::move(error)), channels_(channels) {
    std::lock_guard lock(g_streams_mutex);
    g_streams.insert(this);
  }

  ~RtStream() override {
    (void)call([&] {
      if (api_->isStreamOpen()) api_->closeStream();
    });
    std::lock_guard lock(g_streams_mutex);
    g_streams.erase(this);
  }

  Status open(unsigned device, const StreamConfig& config) {
    const bool output = data_.index() == 0;
    RtAudio::StreamParameters params;
    params.deviceId = device;
    params.nChannels = config.channels;
    unsigned frames = config.buffer_frames.value_or(kAlsaDefaultFrames);
    const RtAudioFormat format = std::visit([](const auto& callback) { return rt_format(callback); }, data_);
    return call([&] {
      api_->openStream(output ? &params : nullptr, output ? nullptr : &params, format, config.sample_rate, &frames,
                       &RtStream::trampoline, this, nullptr, &route_error);
      if (!api_->isStreamOpen()) throw RtAudioError("поток не открылся", RtAudioError::SYSTEM_ERROR);
    });
  }

  Status play() override {
    return call([&] {
      if (!api_->isStreamOpen()) throw RtAudioError("поток закрыт", RtAudioError::INVALID_USE);
      if (!api_->isStreamRunning()) api_->startStream();
    });
  }

  Status pause() override {
    return call([&] {
      if (api_->isStreamRunning()) api_->stopStream();
    });
  }

  // An error RtAudio reported for this stream: a failure of the control call under way, or a stream error.
  void deliver(RtAudioError::Type type, std::string_view text) {
    if (std::this_thread::get_id() == control_thread_.load()) {
      if (type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING) control_error_ = text;
      return;
    }
    if (error_) error_(text);
  }

 private:
  // Runs a call into RtAudio on the control thread; what it throws or reports comes back as an Error.
  template <typename F>
  Status call(F&& f) {
    RtStream* const previous = tl_stream;
    tl_stream = this;
    control_thread_ = std::this_thread::get_id();
    control_error_.clear();
    Status status;
    try {
      f();
      if (!control_error_.empty()) status = Error(control_error_);
    } catch (const std::exception& e) {
      status = Error(control_error_.empty() ? std::string(e.what()) : control_error_);
    }
    control_thread_ = std::thread::id();
    tl_stream = previous;
    return status;
  }

  static int trampoline(void* out, void* in, unsigned frames, double, RtAudioStreamStatus, void* user) {
    auto* self = static_cast<RtStream*>(user);
    tl_stream = self;
    const std::size_t samples = std::size_t{frames} * self->channels_;
    if (const auto* output = std::get_if<OutputCallback>(&self->data_))
      std::visit([&](const auto& callback) { invoke(callback, out, samples); }, *output);
    else
      std::visit([&](const auto& callback) { invoke(callback, in, samples); }, std::get<InputCallback>(self->data_));
    return 0;
  }

  std::unique_ptr<RtApi> api_;
  std::variant<OutputCallback, InputCallback> data_;
  ErrorCallback error_;
  unsigned channels_;
  std::atomic<std::thread::id> control_thread_{};
  std::string control_error_;  // control thread only
};

void route_error(RtAudioError::Type type, const std::string& text) {
  std::lock_guard lock(g_streams_mutex);
  if (tl_stream != nullptr && g_streams.count(tl_stream) != 0) {
    tl_stream->deliver(type, text);
    return;
  }
  for (RtStream* stream : g_streams) stream->deliver(type, text);
}

// --- Devices and hosts ------------------------------------------------------------------------------------------

class RtDevice final : public Device {
 public:
  RtDevice(unsigned index, RtAudio::DeviceInfo info) : index_(index), info_(std::move(info)) {}

  Result<std::string> name() const override {
    if (info_.name.empty()) return Error("имя устройства недоступно");
    return info_.name;
  }
  Result<Config> default_output_config() const override { return default_config(info_, info_.outputChannels); }
  Result<std::vector<ConfigRange>> supported_output_configs() const override {
    return config_ranges(info_, info_.outputChannels);
  }
  Result<Config> default_input_config() const override { return default_config(info_, info_.inputChannels); }
  Result<std::vector<ConfigRange>> supported_input_configs() const override {
    return config_ranges(info_, info_.inputChannels);
  }

  Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config, OutputCallback data,
                                                      ErrorCallback error) const override {
    return build(config, std::move(data), std::move(error));
  }
  Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                     ErrorCallback error) const override {
    return build(config, std::move(data), std::move(error));
  }

 private:
  Result<std::unique_ptr<Stream>> build(const StreamConfig& config, std::variant<OutputCallback, InputCallback> data,
                                        ErrorCallback error) const {
    const unsigned index = KV_TRY(current_index());
    auto stream = std::make_unique<RtStream>(std::move(data), std::move(error), config.channels);
    KV_TRY(stream->open(index, config));
    return std::unique_ptr<Stream>(std::move(stream));
  }

  // Devices come and go: find this one again by name.
  Result<unsigned> current_index() const {
    const auto listed = KV_TRY(enumerate());
    for (const auto& device : listed)
      if (device.info.name == info_.name) return device.index;
    return Error::format("устройство «{}» больше недоступно", info_.name);
  }

  unsigned index_;
  RtAudio::DeviceInfo info_;
};

class AlsaHost final : public Host {
 public:
  Result<DeviceList> devices() const override {
    const auto listed = KV_TRY(enumerate());
    DeviceList list;
    for (const auto& device : listed) list.push_back(std::make_unique<RtDevice>(device.index, device.info));
    return list;
  }

  // The system's "default" PCM, else the device RtAudio calls the default, else the first.
  std::unique_ptr<Device> default_output_device() const override {
    return pick([](const RtAudio::DeviceInfo& info) { return info.outputChannels > 0; },
                [](const RtAudio::DeviceInfo& info) { return info.isDefaultOutput; });
  }
  std::unique_ptr<Device> default_input_device() const override {
    return pick([](const RtAudio::DeviceInfo& info) { return info.inputChannels > 0; },
                [](const RtAudio::DeviceInfo& info) { return info.isDefaultInput; });
  }

 private:
  template <typename Has, typename IsDefault>
  std::unique_ptr<Device> pick(Has has, IsDefault is_default) const {
    auto listed = enumerate();
    if (!listed.ok()) return nullptr;
    const Listed* chosen = nullptr;
    auto choose = [&](auto&& wanted) {
      for (const auto& device : *listed)
        if (!chosen && device.info.probed && has(device.info) && wanted(device.info)) chosen = &device;
    };
    choose([](const RtAudio::DeviceInfo& info) { return info.name == "default"; });
    choose(is_default);
    choose([](const RtAudio::DeviceInfo&) { return true; });
    return chosen ? std::make_unique<RtDevice>(chosen->index, chosen->info) : nullptr;
  }

};

}  // namespace

std::unique_ptr<Host> alsa_host() { return std::make_unique<AlsaHost>(); }

}  // namespace platform::audio

#pragma once
// The audio device layer: hosts, their devices, configurations and streams.
// The system's layer: JACK on libjack (audio_jack.cpp), ALSA on RtAudio (audio_rtaudio.cpp); on Windows ASIO drivers
// and WASAPI endpoints (win32/); tests script their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace platform::audio {

// The driver host and the system host, in host order: "ASIO" and "WASAPI" on Windows, "JACK" and "ALSA" elsewhere.
#ifdef _WIN32
inline constexpr std::string_view kAsio = "ASIO";
inline constexpr std::string_view kWasapi = "WASAPI";
inline constexpr std::string_view kDriverHost = kAsio;
inline constexpr std::string_view kSystemHost = kWasapi;
#else
inline constexpr std::string_view kJack = "JACK";
inline constexpr std::string_view kAlsa = "ALSA";
inline constexpr std::string_view kDriverHost = kJack;
inline constexpr std::string_view kSystemHost = kAlsa;
#endif

enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32", ...
std::string_view format_name(SampleFormat format);

struct BufferRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool operator==(const BufferRange&) const = default;
};

// A device's default configuration.
struct Config {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<BufferRange> buffer;  // none when the device states no range
  SampleFormat format = SampleFormat::F32;
};

// One range of supported configurations.
struct ConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  std::optional<BufferRange> buffer;
  SampleFormat format = SampleFormat::F32;
};

// What a stream is opened with. No buffer size leaves it to the device.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<std::uint32_t> buffer_frames;
  bool operator==(const StreamConfig&) const = default;
};

// Data callbacks get one interleaved slice per call, on the device's thread.
template <typename T>
using DataCallback = std::function<void(std::span<T>)>;
using OutputCallback = std::variant<DataCallback<std::int16_t>, DataCallback<std::int32_t>, DataCallback<float>,
                                    DataCallback<double>>;
using InputCallback = std::variant<DataCallback<const std::int16_t>, DataCallback<const std::int32_t>,
                                   DataCallback<const float>, DataCallback<const double>>;
// On a data callback's thread, during the call: when the device's first frame of the slice is due, in microseconds
// on std::chrono::steady_clock's epoch; 0 when the layer does not know (it then leaves the caller to take the time).
// JACK states it from the server's cycle times, so every client of the server agrees on it.
std::uint64_t slice_time_us();
// For device layers: states the slice time for the callbacks this thread makes next; 0 clears it.
void set_slice_time_us(std::uint64_t time_us);

// Stream errors while the stream lives, on whatever thread met them.
using ErrorCallback = std::function<void(std::string_view)>;

// A built stream; dropping it stops it and releases the device.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual common::Status play() = 0;
  virtual common::Status pause() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual common::Result<std::string> name() const = 0;
  virtual common::Result<Config> default_output_config() const = 0;
  virtual common::Result<std::vector<ConfigRange>> supported_output_configs() const = 0;
  virtual common::Result<Config> default_input_config() const = 0;
  virtual common::Result<std::vector<ConfigRange>> supported_input_configs() const = 0;
  virtual common::Result<std::unique_ptr<Stream>> build_output_stream(const StreamConfig& config,
                                                                      OutputCallback data,
                                                                      ErrorCallback error) const = 0;
  virtual common::Result<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, InputCallback data,
                                                                     ErrorCallback error) const = 0;
};

using DeviceList = std::vector<std::unique_ptr<Device>>;

class Host {
 public:
  virtual ~Host() = default;
  virtual common::Result<DeviceList> devices() const = 0;
  // Null when there is none.
  virtual std::unique_ptr<Device> default_output_device() const = 0;
  virtual std::unique_ptr<Device> default_input_device() const = 0;
};

class DeviceLayer {
 public:
  virtual ~DeviceLayer() = default;
  // Canonical names of the available hosts, in host order.
  virtual std::vector<std::string> host_names() const = 0;
  // A fresh host object for a canonical name.
  virtual common::Result<std::unique_ptr<Host>> host(std::string_view name) const = 0;
  // The driver host's device names, in the driver list's order, without opening a stream.
  virtual common::Result<std::vector<std::string>> driver_names() const = 0;
};

// The system's layer: the driver host, then the system host.
const DeviceLayer& system_layer();

}  // namespace platform::audio

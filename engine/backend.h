#pragma once
// Audio device selection: from the user's audio settings to one output device and its stream configuration,
// and the listings of hosts and output devices.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/audio_device.h"

namespace engine::backend {

using platform::audio::DeviceLayer;
using platform::audio::SampleFormat;
using platform::audio::StreamConfig;

// The audio device request.
struct AudioSettings {
  std::string host;    // matched without regard to ASCII letter case
  std::string device;  // exact name; empty = the host's default output device
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> buffer_size;
};

struct Resolved {
  std::string host;         // canonical host name
  std::string name;         // device name; empty when it cannot be read
  std::string format_name;  // "F32", ...
  StreamConfig reported;    // as shown to users and used for the engine's block size
  StreamConfig config;      // what the streams are opened with
  std::unique_ptr<platform::audio::Device> device;
  SampleFormat format = SampleFormat::F32;
};

struct OutputDevice {
  std::string host;
  std::string name;    // "?" when it cannot be read
  std::string format;  // "?" without a default output configuration
  std::optional<std::pair<std::uint32_t, std::uint32_t>> buffer_range;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

struct FoundHost {
  std::string name;  // canonical
  std::unique_ptr<platform::audio::Host> host;
};

// First channel of an output pair counted from 0: 2 × pair, limited to channels − 2; 0 below two channels.
constexpr std::uint32_t pair_offset(std::uint32_t channels, std::uint64_t pair) {
  if (channels < 2) return 0;
  return pair <= (channels - 2) / 2 ? static_cast<std::uint32_t>(2 * pair) : channels - 2;
}

// A fixed buffer as users are told it: "256 (5.3 мс)"; "?" when the device chooses.
std::string buffer_text(std::optional<std::uint32_t> buffer, std::uint32_t sample_rate);

// Whether a host name names the driver host ("JACK", or "ASIO" on Windows; any letter case).
bool is_driver_host(std::string_view name);

common::Result<FoundHost> find_host(std::string_view name, const DeviceLayer& layer = platform::audio::system_layer());

std::vector<std::string> host_names(const DeviceLayer& layer = platform::audio::system_layer());

// Device names for a host; never fails (an empty list instead).
std::vector<std::string> device_names(std::string_view host,
                                      const DeviceLayer& layer = platform::audio::system_layer());

common::Result<std::vector<OutputDevice>> output_devices(std::string_view host,
                                                         const DeviceLayer& layer = platform::audio::system_layer());

common::Result<Resolved> resolve(const AudioSettings& settings,
                                 const DeviceLayer& layer = platform::audio::system_layer());

}  // namespace engine::backend

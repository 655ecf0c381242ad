/*
 * Turns audio settings into one output device with a stream configuration, and lists hosts and
 * devices for choosing. resolve runs the whole path: find_host maps the host name to its canonical
 * spelling and opens it, choose_device picks the device, and the device's defaults are then
 * adjusted to the requested rate and buffer size. The listings use the same host lookup and the
 * same test for outputs, and nothing is kept between calls.
 */
#include "engine/backend.h"

#include <algorithm>

#include <fmt/format.h>

namespace engine::backend {
namespace {

using common::Error;
using common::Result;
using platform::audio::BufferRange;
using platform::audio::Device;

// Only A-Z are folded; other bytes, such as those of UTF-8 letters, must match exactly. The size
// check comes first because std::equal reads as many characters of b as a has.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A device whose configurations cannot be read counts as having no output.
bool offers_output(const Device& device) {
  auto configs = device.supported_output_configs();
  return configs.ok() && !configs->empty();
}

// A range whose minimum exceeds its maximum states nothing usable.
std::optional<BufferRange> usable(std::optional<BufferRange> range) {
  // Dropping such a range also keeps it away from std::clamp in resolve, which requires min <=
  // max.
  if (range && range->min > range->max) return std::nullopt;
  return range;
}

// A wanted name must match exactly, and a miss is an error instead of a fallback to the default
// device. With no name, the driver host yields its first device with outputs, other hosts their
// default.
Result<std::unique_ptr<Device>> choose_device(const FoundHost& found, const std::string& wanted) {
  if (!wanted.empty()) {
    auto devices = KV_TRY_CTX(found.host->devices(), "не удалось получить список устройств");
    for (auto& device : devices) {
      // Skips a device without outputs even if it bears the wanted name, so the search can go on
      // to one that has them.
      if (!offers_output(*device)) continue;
      auto name = device->name();
      if (name.ok() && *name == wanted) return std::move(device);
    }
    return Error::format("устройство «{}» не найдено", wanted);
  }
  if (is_driver_host(found.name)) {
    auto devices = found.host->devices();
    if (devices.ok())
      for (auto& device : *devices)
        if (offers_output(*device)) return std::move(device);
  } else if (auto device = found.host->default_output_device()) {
    return device;
  }
  return Error("нет устройства вывода по умолчанию");
}

}  // namespace

std::string buffer_text(std::optional<std::uint32_t> buffer, std::uint32_t sample_rate) {
  // The zero check guards the division. 512 frames at 44100 Hz give 512 * 1000 / 44100, shown as
  // 11.6 ms.
  if (!buffer || sample_rate == 0) return "?";
  return fmt::format("{} ({:.1f} мс)", *buffer, *buffer * 1000.0 / sample_rate);
}

bool is_driver_host(std::string_view name) { return ascii_equal_ignoring_case(name, platform::audio::kDriverHost); }

Result<FoundHost> find_host(std::string_view name, const DeviceLayer& layer) {
  const auto available = layer.host_names();
  for (const auto& canonical : available) {
    if (!ascii_equal_ignoring_case(name, canonical)) continue;
    // The layer is asked with its own spelling of the name, not the user's.
    auto host = KV_TRY(layer.host(canonical));
    return FoundHost{canonical, std::move(host)};
  }
  return Error::format("драйвер «{}» недоступен (есть: {})", name, fmt::join(available, ", "));
}

std::vector<std::string> host_names(const DeviceLayer& layer) { return layer.host_names(); }

std::vector<std::string> device_names(std::string_view host, const DeviceLayer& layer) {
  // Driver names come straight from the layer, without opening the host through find_host.
  if (is_driver_host(host)) {
    auto names = layer.driver_names();
    return names.ok() ? std::move(names).value() : std::vector<std::string>{};
  }
  std::vector<std::string> names;
  auto devices = output_devices(host, layer);
  if (devices.ok())
    for (auto& device : *devices) names.push_back(std::move(device.name));
  return names;
}

Result<std::vector<OutputDevice>> output_devices(std::string_view host, const DeviceLayer& layer) {
  const auto found = KV_TRY(find_host(host, layer));
  const auto devices = KV_TRY_CTX(found.host->devices(), "не удалось получить список устройств");
  std::vector<OutputDevice> listed;
  for (const auto& device : devices) {
    // Only missing outputs exclude a device; one with an unreadable name or default configuration
    // stays listed with the placeholders set below.
    if (!offers_output(*device)) continue;
    OutputDevice entry{found.name, "?", "?", std::nullopt, 0, 0};
    if (auto name = device->name(); name.ok()) entry.name = *name;
    if (auto config = device->default_output_config(); config.ok()) {
      entry.format = std::string(platform::audio::format_name(config->format));
      if (auto range = usable(config->buffer)) entry.buffer_range = std::pair(range->min, range->max);
      entry.sample_rate = config->sample_rate;
      entry.channels = config->channels;
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

Result<Resolved> resolve(const AudioSettings& settings, const DeviceLayer& layer) {
  const auto found = KV_TRY(find_host(settings.host, layer));
  auto device = KV_TRY(choose_device(found, settings.device));
  auto name = device->name();
  const auto defaults =
      KV_TRY_CTX(device->default_output_config(), "устройство не отдаёт конфигурацию вывода");

  std::uint32_t rate = defaults.sample_rate;
  auto range = usable(defaults.buffer);
  // Another rate is accepted only from a range that keeps the default format and channel count.
  // That range's buffer limits then replace the default ones, since they belong to the chosen
  // rate.
  if (settings.sample_rate && *settings.sample_rate != defaults.sample_rate) {
    rate = *settings.sample_rate;
    const auto unsupported = Error::format("устройство не поддерживает {} Гц", rate);
    auto ranges = device->supported_output_configs();
    if (!ranges.ok()) return unsupported;
    const auto match = std::find_if(ranges->begin(), ranges->end(), [&](const auto& r) {
      return r.format == defaults.format && r.channels == defaults.channels && r.min_rate <= rate &&
             rate <= r.max_rate;
    });
    if (match == ranges->end()) return unsupported;
    range = usable(match->buffer);
  }
  if (defaults.channels == 0) return Error("у устройства нет выходных каналов");

  StreamConfig config{defaults.channels, rate, std::nullopt};
  StreamConfig reported = config;
  if (settings.buffer_size) {
    // A request is clamped to the known limits: 64 frames with a range of 128..1024 become 128.
    // Without a range it is passed on as it is.
    const auto frames = range ? std::clamp(*settings.buffer_size, range->min, range->max) : *settings.buffer_size;
    config.buffer_frames = reported.buffer_frames = frames;
  } else if (range && range->min == range->max) {
    reported.buffer_frames = range->min;
  }

  return Resolved{found.name,
                  name.ok() ? std::move(name).value() : std::string(),
                  std::string(platform::audio::format_name(defaults.format)),
                  reported,
                  config,
                  std::move(device),
                  defaults.format};
}

}  // namespace engine::backend

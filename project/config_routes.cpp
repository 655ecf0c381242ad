// MIDI routes from the project's layers.

#include <algorithm>

#include "common/text.h"
#include "project/config.h"

namespace kelvane::config {
namespace {

// Channels here count 1–16 as the project writes them; an absent value, 0 or 17 means no channel
// instead of an error.
bool is_channel(std::optional<std::uint8_t> channel) { return channel && *channel >= 1 && *channel <= 16; }

}  // namespace

// Any layers at all replace the slots' own channels entirely. Otherwise a slot with an instrument
// gives one layer per listed channel, or a single layer without a channel when it lists none.
std::vector<LayerConfig> Config::effective_layers() const {
  if (!layers.empty()) return layers;
  std::vector<LayerConfig> out;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& slot = slots[i];
    if (slot.instrument.empty()) continue;
    LayerConfig layer;
    // Slots count from 1. The cap stops the narrowing from wrapping: index 256 would otherwise
    // turn into slot 1.
    layer.slot = static_cast<std::uint8_t>(std::min<std::size_t>(i + 1, 255));
    layer.plugin_channel = slot.plugin_channel;
    if (slot.midi_channels.empty()) {
      out.push_back(layer);
    } else {
      for (const auto channel : slot.midi_channels) {
        layer.channel = channel;
        out.push_back(layer);
      }
    }
  }
  return out;
}

router::RouteList Config::routes(const std::vector<OpenPort>& ports) const {
  router::RouteList out;
  for (const auto& layer : effective_layers()) {
    // Checked before the subtraction below, where slot 0 would wrap to strip 255.
    if (!layer.enabled || layer.slot < 1 || layer.slot > 16) continue;
    router::Route route;
    route.strip = static_cast<std::uint8_t>(layer.slot - 1);
    route.has_channel = is_channel(layer.channel);
    route.channel = route.has_channel ? static_cast<std::uint8_t>(*layer.channel - 1) : 0;
    route.has_output_channel = is_channel(layer.plugin_channel);
    route.output_channel = route.has_output_channel ? static_cast<std::uint8_t>(*layer.plugin_channel - 1) : 0;
    // The bounds are capped but not swapped, so 80 to 20 stays inverted and holds no key.
    route.key_low = std::min<std::uint8_t>(layer.key_lo, 127);
    route.key_high = std::min<std::uint8_t>(layer.key_hi, 127);
    route.velocity_low = std::clamp<std::uint8_t>(layer.vel_lo, 1, 127);
    route.velocity_high = std::clamp<std::uint8_t>(layer.vel_hi, 1, 127);
    route.transpose = std::clamp<std::int8_t>(layer.transpose, -48, 48);
    if (layer.device.empty()) {
      out.push_back(route);
      continue;
    }
    // One route per open port whose name contains the device text, so an unmatched device gives
    // none.
    const auto device = common::text::to_lower(layer.device);
    for (const auto& port : ports) {
      if (common::text::to_lower(port.name).find(device) == std::string::npos) continue;
      route.has_port = true;
      route.port = port.index;
      out.push_back(route);
    }
  }
  return out;
}

}  // namespace kelvane::config

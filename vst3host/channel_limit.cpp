/*
 * Applies one limit to channel counts and bus counts alike, each direction on its own: 4096 passes
 * and 4097 is refused.
 */
#include "vst3host/channel_limit.h"

#include <algorithm>

namespace vst3host {

common::Status within_channel_limit(std::string_view name, std::int64_t inputs, std::int64_t outputs) {
  if (inputs <= kMaxChannels && outputs <= kMaxChannels) return common::ok();
  return common::Error::format("«{}»: слишком много каналов ({} входов, {} выходов)", name, inputs, outputs);
}

common::Result<AudioBusCounts> audio_bus_counts(abi::IComponent& component, std::string_view name) {
  // A negative count becomes 0 before the check, so callers can loop up to the returned counts
  // without testing their sign.
  const AudioBusCounts counts{std::max(component.getBusCount(abi::kAudio, abi::kInput), 0),
                              std::max(component.getBusCount(abi::kAudio, abi::kOutput), 0)};
  KV_TRY(within_channel_limit(name, counts.inputs, counts.outputs));
  return counts;
}

}  // namespace vst3host

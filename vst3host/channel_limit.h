#pragma once
// The most audio channels a VST 3 plug-in may have in one direction, checked alike wherever a component's buses are
// read: making an instance and describing a module. Every channel gets buffers, and a count no real plug-in has
// would exhaust memory instead.

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "vst3host/abi.h"

namespace vst3host {

inline constexpr std::int64_t kMaxChannels = 4096;

// "«{name}»: слишком много каналов ({} входов, {} выходов)" when either count is over the limit.
common::Status within_channel_limit(std::string_view name, std::int64_t inputs, std::int64_t outputs);

struct AudioBusCounts {
  std::int32_t inputs = 0;
  std::int32_t outputs = 0;
};

// The component's audio bus counts (a negative one read as none), refused before any bus is read when over the
// limit: every bus has at least one channel.
common::Result<AudioBusCounts> audio_bus_counts(abi::IComponent& component, std::string_view name);

}  // namespace vst3host

#pragma once
// What the instance and the processor of one bridged plug-in share: the channel and the bridge's health.

#include <atomic>
#include <cstdint>

#include "vst2host/bridge/channel.h"

namespace vst2host::bridge {

// Blocks in a row without an answer after which the plug-in counts as hung.
inline constexpr std::uint32_t kHungAfter = 200;

struct Link {
  explicit Link(Channel channel) : channel(std::move(channel)) {}

  Channel channel;
  // Consecutive blocks that found the bridge not done (audio thread).
  std::atomic<std::uint32_t> missed{0};
  // The bridge process has ended (set by the instance's service; final).
  std::atomic<bool> crashed{false};
  // kHungAfter blocks missed in a row; cleared when a block completes.
  std::atomic<bool> hung{false};
};

}  // namespace vst2host::bridge

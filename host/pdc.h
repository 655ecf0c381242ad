#pragma once
// Plug-in delay compensation: every strip and bus lane delayed to come out as late as the slowest strip.

#include <array>
#include <cstdint>

#include "engine/command.h"
#include "host/buses.h"

namespace kelvane::run {

// The engine delays no strip or lane by more than this.
inline constexpr std::uint32_t MAX_COMPENSATION = 16384;

struct SlotLatency {
  // The instrument's own latency (0 without one).
  std::uint32_t instrument = 0;
  // The instrument plus every effect that is not bypassed.
  std::uint32_t strip = 0;
};
using SlotLatencies = std::array<SlotLatency, engine::audio::STRIPS>;

// The slowest strip's latency.
std::uint32_t total_latency(const SlotLatencies& latencies);

// Strip i: total − its strip latency; a lane held by slot s: total − s's instrument latency; a free lane: 0.
engine::audio::SetDelays compute_delays(const SlotLatencies& latencies, const LaneTable& owners);

}  // namespace kelvane::run

/*
 * Finds the largest strip latency and gives a strip or a held lane the delay it lacks to reach it.
 */
#include "host/pdc.h"

#include <algorithm>

namespace kelvane::run {

std::uint32_t total_latency(const SlotLatencies& latencies) {
  std::uint32_t total = 0;
  for (const auto& slot : latencies) total = std::max(total, slot.strip);
  return total;
}

engine::audio::SetDelays compute_delays(const SlotLatencies& latencies, const LaneTable& owners) {
  const std::uint32_t total = total_latency(latencies);
  engine::audio::SetDelays delays;
  for (std::size_t i = 0; i < latencies.size(); ++i) delays.strips[i] = total - latencies[i].strip;
  // With strips of 100 and 300 and an instrument of 40 in the first slot, the strips wait 200 and
  // 0, and a lane held by the first slot waits 260.
  for (std::size_t lane = 0; lane < owners.size(); ++lane) {
    const auto& owner = owners[lane];
    // An instrument's latency never exceeds its strip's, so this stays within the total.
    delays.lanes[lane] = owner ? total - std::min(total, latencies[owner->slot].instrument) : 0;
  }
  return delays;
}

}  // namespace kelvane::run

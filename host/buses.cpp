/*
 * Hands out shared mixer lanes to a slot's extra buses and carries mixer settings between project
 * records and live atomic controls. A grant marks its lanes in the owner table and returns their
 * indices, which the caller keeps for with_live_mix and finally for release_lanes.
 */
#include "host/buses.h"

#include <algorithm>

namespace kelvane::run {

using engine::audio::ControlBlock;

void release_lanes(LaneTable& owners, std::vector<std::size_t>& lanes) {
  for (const auto lane : lanes) owners[lane].reset();
  // Emptying the list makes a second release harmless: it cannot free a lane that has since gone
  // to another slot.
  lanes.clear();
}

LaneGrant grant_lanes(LaneTable& owners, std::size_t slot, std::size_t bus_count) {
  LaneGrant grant;
  // Bus 0, buses past the count and buses left without a lane all keep this value.
  grant.map.fill(engine::audio::OWN_LANE);
  const std::size_t buses = std::min(bus_count, engine::audio::BUSES);
  // With lanes 0 and 2 taken and a bus_count of 4, buses 1, 2 and 3 get lanes 1, 3 and 4. A count
  // of 0 or 1 grants nothing.
  for (std::size_t bus = 1; bus < buses; ++bus) {
    const auto free = std::find_if(owners.begin(), owners.end(), [](const auto& owner) { return !owner; });
    if (free == owners.end()) {
      // Lanes already granted to earlier buses are kept.
      grant.short_at = bus;
      break;
    }
    const auto lane = static_cast<std::size_t>(free - owners.begin());
    *free = LaneOwner{slot, bus};
    grant.lanes.push_back(lane);
    grant.map[bus] = static_cast<std::uint8_t>(lane);
  }
  return grant;
}

void write_lane(ControlBlock& lane, const config::BusConfig* settings) {
  // Must outlive `s`, which may refer to it.
  const config::BusConfig defaults;
  const auto& s = settings ? *settings : defaults;
  lane.volume.store(std::clamp(s.volume_db, config::kMinLevelDb, config::kMaxLevelDb), std::memory_order_relaxed);
  lane.pan.store(std::clamp(s.pan, -1.0f, 1.0f), std::memory_order_relaxed);
  lane.mute.store(s.mute ? 1 : 0, std::memory_order_relaxed);
  lane.solo.store(s.solo ? 1 : 0, std::memory_order_relaxed);
  lane.output_pair.store(pair_of_output(s.output), std::memory_order_relaxed);
}

std::vector<config::BusConfig> with_live_mix(std::vector<config::BusConfig> buses,
                                             const std::vector<std::size_t>& lanes,
                                             const engine::audio::EngineStats& stats) {
  if (buses.size() < lanes.size()) buses.resize(lanes.size());
  for (std::size_t k = 0; k < lanes.size(); ++k) {
    const ControlBlock& lane = stats.lanes[lanes[k]];
    auto& bus = buses[k];
    bus.volume_db = lane.volume.load(std::memory_order_relaxed);
    bus.pan = lane.pan.load(std::memory_order_relaxed);
    bus.mute = lane.mute.load(std::memory_order_relaxed) != 0;
    bus.solo = lane.solo.load(std::memory_order_relaxed) != 0;
    bus.output = output_of_pair(lane.output_pair.load(std::memory_order_relaxed));
  }
  return buses;
}

config::OutputConfig output_of_pair(std::uint32_t pair) {
  // Pair 0 becomes the default record, and pair_of_output turns a record without a pair back into
  // 0.
  if (pair == 0) return config::OutputConfig{};
  return config::OutputConfig{config::OutputConfig::Pair{pair}};
}

std::uint32_t pair_of_output(const config::OutputConfig& output) { return output.pair().value_or(0); }

}  // namespace kelvane::run

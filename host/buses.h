#pragma once
// Output buses: the 64 shared mixer lanes handed to instruments' extra outputs, the bus maps that tell the
// engine which bus feeds which lane, and the lanes' mixer controls to and from the project's bus records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/stats.h"
#include "engine/strip.h"
#include "project/config.h"

namespace kelvane::run {

// Bus b of slot s: lane owners are recorded as (slot index, bus index).
struct LaneOwner {
  std::size_t slot = 0;
  std::size_t bus = 0;
  bool operator==(const LaneOwner&) const = default;
};
using LaneTable = std::array<std::optional<LaneOwner>, engine::audio::LANES>;

// Entry b: the lane bus b feeds, or OWN_LANE (255) for the slot's own strip.
using BusMap = std::array<std::uint8_t, engine::audio::BUSES>;

struct LaneGrant {
  BusMap map;
  // Lanes taken, in bus order: lanes[k] serves bus k + 1.
  std::vector<std::size_t> lanes;
  // The first extra bus that found no free lane (it and later ones stay on the strip).
  std::optional<std::size_t> short_at;
};

// Frees every lane in `lanes` and empties it.
void release_lanes(LaneTable& owners, std::vector<std::size_t>& lanes);

// Gives each extra bus 1 .. min(bus_count, 32) - 1 the lowest free lane, in order, until none is left.
LaneGrant grant_lanes(LaneTable& owners, std::size_t slot, std::size_t bus_count);

// A lane's controls from a bus record (levels and pan clamped), or the defaults without one.
void write_lane(engine::audio::ControlBlock& lane, const config::BusConfig* settings);

// The project's bus records with the live controls of the held lanes copied in (entry k from lanes[k]; missing
// entries added at their defaults; entries beyond the held lanes kept).
std::vector<config::BusConfig> with_live_mix(std::vector<config::BusConfig> buses,
                                             const std::vector<std::size_t>& lanes,
                                             const engine::audio::EngineStats& stats);

// An output record from a live output pair (0 = "master") and back.
config::OutputConfig output_of_pair(std::uint32_t pair);
std::uint32_t pair_of_output(const config::OutputConfig& output);

}  // namespace kelvane::run

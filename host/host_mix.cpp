// Output buses, delay compensation and scenes on the live host.

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "host/bypass.h"
#include "host/host.h"
#include "host/log.h"
#include "host/pdc.h"
#include "host/scenes.h"

namespace kelvane::run {
namespace {

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

SlotLatencies latencies_of(const std::array<Slot, SLOTS>& slots, const engine::audio::EngineStats& stats) {
  SlotLatencies out;
  for (std::size_t i = 0; i < SLOTS; ++i) {
    const Slot& slot = slots[i];
    out[i].instrument = slot.instrument ? slot.instrument->known_latency : 0;
    out[i].strip = out[i].instrument;
    for (std::size_t e = 0; e < slot.effects.size(); ++e) {
      if (!bypassed(stats.strips[i].bypass_mask, e)) {
        out[i].strip = saturating_add(out[i].strip, slot.effects[e].known_latency);
      }
    }
  }
  return out;
}

}  // namespace

common::Status Host::assign_buses(std::size_t slot) {
  save_bus_mix(slot);
  Slot& s = slots[slot];
  release_lanes(lane_owner, s.lanes);
  const config::SlotConfig* record = slot < config.slots.size() ? &config.slots[slot] : nullptr;
  const std::size_t buses = record && record->multi_out ? s.bus_names.size() : 0;
  LaneGrant grant = grant_lanes(lane_owner, slot, buses);
  if (grant.short_at) {
    log_event(Level::Warn, "kelvane::run", "no free mixer strip for instrument output", field("slot", slot + 1),
              field("bus", *grant.short_at + 1));
    say(fmt::format("Слот {}: не хватило полос микшера для выхода {} и дальше — они суммируются в полосу слота",
                    slot + 1, *grant.short_at + 1));
  }
  for (std::size_t k = 0; k < grant.lanes.size(); ++k) {
    const config::BusConfig* settings = record && k < record->buses.size() ? &record->buses[k] : nullptr;
    write_lane(stats->lanes[grant.lanes[k]], settings);
  }
  s.lanes = std::move(grant.lanes);
  return send(engine::audio::SetBusMap{slot, grant.map});
}

void Host::save_bus_mix(std::size_t slot) {
  const Slot& s = slots[slot];
  if (s.lanes.empty()) return;
  std::vector<config::BusConfig> buses = slot < config.slots.size() ? config.slots[slot].buses
                                                                     : std::vector<config::BusConfig>{};
  slot_cfg(slot).buses = with_live_mix(std::move(buses), s.lanes, *stats);
}

std::uint32_t Host::total_latency() const { return run::total_latency(latencies_of(slots, *stats)); }

common::Status Host::update_pdc() {
  const SlotLatencies latencies = latencies_of(slots, *stats);
  const std::uint32_t total = run::total_latency(latencies);
  if (total > MAX_COMPENSATION) {
    log_event(Level::Warn, "kelvane::run", "plugin latency exceeds the compensation limit", field("max", total));
  }
  std::string list = "[";
  for (std::size_t i = 0; i < latencies.size(); ++i) list += fmt::format("{}{}", i ? ", " : "", latencies[i].strip);
  list += "]";
  log_event(Level::Info, "kelvane::run", "plugin delay compensation updated", field("total", total),
            field("lat", list));
  return send(compute_delays(latencies, lane_owner));
}

common::Status Host::apply_scene(std::size_t n) {
  KV_TRY(put_scene(config, *stats, n));
  KV_TRY(send_routes());
  log_event(Level::Info, "kelvane::run", "scene applied", field("scene", n + 1));
  say(scene_message(config.scenes[n], n));
  return common::ok();
}

}  // namespace kelvane::run

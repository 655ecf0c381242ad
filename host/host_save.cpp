// Plug-in state files and saving the project.

#include <algorithm>

#include <fmt/format.h>

#include "host/buses.h"
#include "host/bypass.h"
#include "host/host.h"
#include "host/log.h"
#include "host/state_files.h"
#include "platform/files.h"

namespace kelvane::run {
namespace {

// The saved chain position of live effect j: live effects and the unloaded ones that stand before it.
std::size_t saved_position(const std::vector<UnloadedEffect>& unloaded, std::size_t live_index) {
  const auto before = std::count_if(unloaded.begin(), unloaded.end(),
                                    [&](const UnloadedEffect& u) { return u.after <= live_index; });
  return live_index + static_cast<std::size_t>(before);
}

// The saved chain: live effects with their bypass bits, the unloaded ones in their places.
std::vector<config::EffectConfig> chain_records(const std::vector<PluginHandle>& live,
                                                const std::vector<UnloadedEffect>& unloaded,
                                                const std::atomic<std::uint32_t>& bypass_mask) {
  std::vector<config::EffectConfig> out;
  for (std::size_t j = 0; j <= live.size(); ++j) {
    for (const auto& u : unloaded) {
      if (u.after == j || (j == live.size() && u.after > j)) out.push_back(u.effect);
    }
    if (j < live.size()) out.push_back(config::EffectConfig{live[j].path, bypassed(bypass_mask, j)});
  }
  return out;
}

}  // namespace

void Host::restore_state(PluginHandle& handle, const std::filesystem::path& file) {
  const auto read = [&]() -> common::Result<std::optional<engine::plugin::PluginState>> {
    const auto text = KV_TRY_CTX(platform::read_file(file), fmt::format("не удалось прочитать {}", file.string()));
    if (!text) return std::optional<engine::plugin::PluginState>();
    const auto record = KV_TRY_CTX(config::parse_state_file(*text), fmt::format("ошибка в {}", file.string()));
    if (!config::same_plugin_path(record.plugin_path, handle.path)) {
      return std::optional<engine::plugin::PluginState>();
    }
    return std::optional<engine::plugin::PluginState>(KV_TRY(config::decode_state(record)));
  }();
  if (!read.ok()) {
    say(fmt::format("{}: {}", file.string(), read.error().chain()));
    return;
  }
  if (!*read) return;
  auto& plugin = handle.plugin();
  if (auto loaded = plugin.load_state(**read); !loaded.ok()) {
    const std::string error = loaded.error().chain();
    log_event(Level::Warn, "kelvane::run", fmt::format("state not restored: {}", error), field("plugin", plugin.name()));
    say(fmt::format("«{}»: сохранённый звук не восстановлен: {}", plugin.name(), error));
  }
}

common::Result<std::size_t> Host::save_all() {
  std::size_t saved = 0;
  // A plug-in whose state cannot be taken is reported by its position; its previous file stays.
  const auto save = [&](PluginHandle& handle, const std::filesystem::path& file, std::string position) {
    auto written = handle.save_state(file);
    if (written.ok()) {
      ++saved;
      return;
    }
    const std::string error = std::move(written).error().context(std::move(position)).chain();
    log_event(Level::Error, "kelvane::run", fmt::format("state not saved: {}", error));
    say(fmt::format("Звук не сохранён — {}", error));
  };
  for (std::size_t i = 0; i < SLOTS; ++i) {
    Slot& slot = slots[i];
    if (slot.instrument) save(*slot.instrument, config::instrument_state_path(state_folder, i), fmt::format("слот {}", i + 1));
    for (std::size_t j = 0; j < slot.effects.size(); ++j) {
      const std::size_t position = saved_position(slot.unloaded, j);
      save(slot.effects[j], config::state_path(state_folder, i, position),
           fmt::format("слот {}, эффект {}", i + 1, position + 1));
    }
  }
  for (std::size_t j = 0; j < master.size(); ++j) {
    const std::size_t position = saved_position(master_unloaded, j);
    save(master[j], config::state_path(state_folder, engine::audio::MASTER_SLOT, position),
         fmt::format("мастер, эффект {}", position + 1));
  }
  copy_live_values();
  KV_TRY(config::save(config_path, config));
  log_event(Level::Info, "kelvane::run", "states and config saved", field("plugins", saved));
  return saved;
}

void Host::copy_live_values() {
  std::size_t count = std::min(config.slots.size(), SLOTS);
  for (std::size_t i = 0; i < SLOTS; ++i) {
    if (slots[i].instrument || !slots[i].effects.empty()) count = std::max(count, i + 1);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Slot& slot = slots[i];
    const auto& strip = stats->strips[i];
    save_bus_mix(i);
    auto& record = slot_cfg(i);
    record.volume_db = strip.volume.load(std::memory_order_relaxed);
    record.pan = strip.pan.load(std::memory_order_relaxed);
    record.mute = strip.mute.load(std::memory_order_relaxed) != 0;
    record.solo = strip.solo.load(std::memory_order_relaxed) != 0;
    record.output = output_of_pair(strip.output_pair.load(std::memory_order_relaxed));
    record.effects = chain_records(slot.effects, slot.unloaded, strip.bypass_mask);
    // A slot whose instrument did not load keeps it in the project; unloading clears the record itself.
    if (slot.instrument) record.instrument = slot.instrument->path;
  }
  config.master.effects = chain_records(master, master_unloaded, stats->master.bypass_mask);
  config.tempo_bpm = transport->tempo.load(std::memory_order_relaxed);
  config.limiter = stats->limiter_on.load(std::memory_order_relaxed);
}

}  // namespace kelvane::run

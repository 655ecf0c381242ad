// Plug-in state files and saving the project.

#include <algorithm>

#include <fmt/format.h>

#include "host/buses.h"
#include "host/bypass.h"
#include "host/host.h"
#include "host/log.h"
#include "host/state_files.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace kelvane::run {
namespace {

// The saved chain position of live effect j: live effects and the unloaded ones that stand before it.
std::size_t saved_position(const std::vector<UnloadedEffect>& unloaded, std::size_t live_index) {
  const auto before = std::count_if(unloaded.begin(), unloaded.end(),
                                    [&](const UnloadedEffect& u) { return u.after <= live_index; });
  return live_index + static_cast<std::size_t>(before);
}

// One position of a saved chain: a live effect, or an effect that did not load, by its index in its list.
struct ChainEntry {
  bool live;
  std::size_t index;
};

// The saved chain: live effects in order, the unloaded ones in the places they had.
std::vector<ChainEntry> saved_chain(std::size_t live, const std::vector<UnloadedEffect>& unloaded) {
  std::vector<ChainEntry> out;
  for (std::size_t j = 0; j <= live; ++j) {
    for (std::size_t k = 0; k < unloaded.size(); ++k) {
      if (unloaded[k].after == j || (j == live && unloaded[k].after > j)) out.push_back({false, k});
    }
    if (j < live) out.push_back({true, j});
  }
  return out;
}

// The saved chain's records, live effects with their bypass bits.
std::vector<config::EffectConfig> chain_records(const std::vector<PluginHandle>& live,
                                                const std::vector<UnloadedEffect>& unloaded,
                                                const std::atomic<std::uint32_t>& bypass_mask) {
  std::vector<config::EffectConfig> out;
  for (const auto& entry : saved_chain(live.size(), unloaded)) {
    out.push_back(entry.live ? config::EffectConfig{live[entry.index].path, bypassed(bypass_mask, entry.index)}
                             : unloaded[entry.index].effect);
  }
  return out;
}

// The state file names of the unloaded effects of a chain (slot 16: the master).
void unloaded_state_files(std::size_t slot, std::size_t live, const std::vector<UnloadedEffect>& unloaded,
                          std::vector<std::filesystem::path>& out) {
  const auto chain = saved_chain(live, unloaded);
  for (std::size_t position = 0; position < chain.size(); ++position) {
    if (!chain[position].live) out.push_back(config::state_path({}, slot, position));
  }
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

std::vector<std::filesystem::path> Host::kept_state_files() const {
  std::vector<std::filesystem::path> names;
  for (std::size_t i = 0; i < SLOTS; ++i) {
    if (i < config.slots.size() && !config.slots[i].instrument.empty() && !slots[i].instrument) {
      names.push_back(config::instrument_state_path({}, i));
    }
    unloaded_state_files(i, slots[i].effects.size(), slots[i].unloaded, names);
  }
  unloaded_state_files(engine::audio::MASTER_SLOT, master.size(), master_unloaded, names);
  return names;
}

common::Status Host::relocate(const std::filesystem::path& project_file) {
  const std::filesystem::path folder = project_file.parent_path() / config.state_dir;
  for (const auto& name : kept_state_files()) {
    const auto from = state_folder / name;
    const auto to = folder / name;
    std::error_code error;
    if (std::filesystem::equivalent(from, to, error)) continue;
    const auto bytes = KV_TRY_CTX(platform::read_file(from), fmt::format("не удалось прочитать {}", from.string()));
    if (!bytes) continue;
    KV_TRY_CTX(platform::write_atomic(to, *bytes), fmt::format("не удалось записать {}", to.string()));
  }
  config_path = project_file;
  state_folder = folder;
  return common::ok();
}

}  // namespace kelvane::run

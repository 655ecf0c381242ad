// Slot instruments, slot effects and master effects.

#include <fmt/format.h>

#include "host/bypass.h"
#include "host/host.h"
#include "host/log.h"
#include "host/state_files.h"

namespace kelvane::run {
namespace {

using engine::audio::MAX_EFFECTS;
// The project reader refuses longer chains than the host keeps.
static_assert(config::kMaxSlotEffects == MAX_EFFECTS && config::kMaxMasterEffects == MAX_EFFECTS);

// Effects of the project that did not load no longer keep a place once the live chain needs it.
void make_room(std::vector<UnloadedEffect>& unloaded, std::size_t live, std::string_view where) {
  if (live + unloaded.size() < MAX_EFFECTS) return;
  for (const auto& entry : unloaded) {
    log_event(Level::Warn, "kelvane::run", "unloaded effect dropped from the project", field("position", where),
              field("path", entry.effect.path));
    say(fmt::format("{}: эффект {} (не загружен) убран из проекта — цепочка заполнена", where, entry.effect.path));
  }
  unloaded.clear();
}

// The handle of a removed effect out of its chain, the kept unloaded effects and the bypass bits moved with it.
void take_out(std::vector<PluginHandle>& chain, std::vector<UnloadedEffect>& unloaded,
              std::atomic<std::uint32_t>& bypass_mask, std::size_t effect) {
  chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(effect));
  for (auto& entry : unloaded) {
    if (entry.after > effect) --entry.after;
  }
  shift_bypass_down(bypass_mask, effect);
}

}  // namespace

common::Status Host::set_instrument(std::size_t slot, const std::optional<std::string>& path, bool restore) {
  std::optional<engine::plugin::LoadedPlugin> loaded;
  std::optional<PluginHandle> handle;
  if (path) {
    loaded = KV_TRY(load_plugin(*path));
    if (!loaded->instrument) say(fmt::format("Внимание: «{}» — не инструмент.", loaded->instance->name()));
    handle.emplace(*path, std::move(loaded->instance));
    if (restore) restore_state(*handle, config::instrument_state_path(state_folder, slot));
  }
  Slot& s = slots[slot];
  s.bus_names.clear();
  KV_TRY(assign_buses(slot));
  const bool keeps_voices = path && !config::takes_voices(*path);
  KV_TRY(send(engine::audio::SetInstrument{slot, loaded ? std::move(loaded->processor) : nullptr, keeps_voices}));
  s.instrument = std::move(handle);
  s.bus_names = loaded ? std::move(loaded->bus_names) : std::vector<std::string>{};
  slot_cfg(slot).instrument = path.value_or("");
  KV_TRY(assign_buses(slot));
  KV_TRY(send_routes());
  return update_pdc();
}

common::Status Host::add_effect(std::size_t slot, const std::string& path, bool bypass, bool restore) {
  Slot& s = slots[slot];
  if (s.effects.size() >= MAX_EFFECTS) {
    return common::Error::format("в слоте {} уже {} эффекта", slot + 1, MAX_EFFECTS);
  }
  auto loaded = load_plugin(path);
  if (!loaded.ok()) {
    // A project effect that cannot load today keeps its place in the project.
    if (restore && s.effects.size() + s.unloaded.size() < MAX_EFFECTS) {
      s.unloaded.push_back(UnloadedEffect{s.effects.size(), config::EffectConfig{path, bypass}});
    }
    return std::move(loaded).error();
  }
  make_room(s.unloaded, s.effects.size(), fmt::format("Слот {}", slot + 1));
  const std::size_t index = s.effects.size();
  PluginHandle handle(path, std::move(loaded->instance));
  if (restore) restore_state(handle, config::state_path(state_folder, slot, index + s.unloaded.size()));
  set_bypass(stats->strips[slot].bypass_mask, index, bypass);
  KV_TRY(send(engine::audio::InsertEffect{slot, index, std::move(loaded->processor)}));
  s.effects.push_back(std::move(handle));
  return update_pdc();
}

common::Status Host::remove_effect(std::size_t slot, std::size_t effect) {
  Slot& s = slots[slot];
  if (effect >= s.effects.size()) return common::Error::format("в слоте {} нет эффекта {}", slot + 1, effect + 1);
  KV_TRY(send(engine::audio::RemoveEffect{slot, effect}));
  take_out(s.effects, s.unloaded, stats->strips[slot].bypass_mask, effect);
  return update_pdc();
}

common::Status Host::remove_master_effect(std::size_t effect) {
  if (effect >= master.size()) return common::Error::format("на мастере нет эффекта {}", effect + 1);
  KV_TRY(send(engine::audio::RemoveEffect{engine::audio::MASTER_SLOT, effect}));
  take_out(master, master_unloaded, stats->master.bypass_mask, effect);
  return common::ok();
}

common::Status Host::add_master_effect(const std::string& path, bool bypass, bool restore) {
  if (master.size() >= MAX_EFFECTS) return common::Error::format("на мастере уже {} эффекта", MAX_EFFECTS);
  auto loaded = load_plugin(path);
  if (!loaded.ok()) {
    if (restore && master.size() + master_unloaded.size() < MAX_EFFECTS) {
      master_unloaded.push_back(UnloadedEffect{master.size(), config::EffectConfig{path, bypass}});
    }
    return std::move(loaded).error();
  }
  make_room(master_unloaded, master.size(), "Мастер");
  const std::size_t index = master.size();
  PluginHandle handle(path, std::move(loaded->instance));
  if (restore) {
    restore_state(handle, config::state_path(state_folder, engine::audio::MASTER_SLOT, index + master_unloaded.size()));
  }
  set_bypass(stats->master.bypass_mask, index, bypass);
  KV_TRY(send(engine::audio::InsertEffect{engine::audio::MASTER_SLOT, index, std::move(loaded->processor)}));
  master.push_back(std::move(handle));
  return common::ok();
}

}  // namespace kelvane::run

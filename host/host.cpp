#include "host/host.h"

#include <fmt/format.h>

#include "host/log.h"
#include "host/plugin_load.h"

namespace kelvane::run {

Host::Host(config::Config config, std::filesystem::path config_path, std::filesystem::path state_folder,
           EngineLinks links, SendClock clock)
    : config(std::move(config)),
      config_path(std::move(config_path)),
      state_folder(std::move(state_folder)),
      stats(std::move(links.stats)),
      midi_stats(std::move(links.midi_stats)),
      transport(std::move(links.transport)),
      scene_request(std::move(links.scene_request)),
      sample_rate(links.sample_rate),
      editor_windows(platform::editor_windows()),
      commands_(std::move(links.commands), std::move(clock)),
      garbage_(std::move(links.garbage)) {}

Host::~Host() = default;

common::Status Host::send(engine::audio::Command command) { return commands_.send(std::move(command)); }

void Host::collect_garbage() {
  std::vector<engine::audio::Garbage> returned;
  while (auto entry = garbage_->pop()) returned.push_back(std::move(*entry));
  for (auto& entry : returned) {
    if (std::holds_alternative<engine::audio::garbage::Processor>(entry)) {
      ++released;
    } else if (entry.index() < std::variant_size_v<engine::audio::Command>) {
      log_event(Level::Error, "kelvane::run", "audio thread rejected a command", field("tag", entry.index()));
    }
    // Whatever the entry owns is released here, on the control side, in the order it came.
    entry = engine::audio::Garbage{};
  }
}

common::Result<engine::plugin::LoadedPlugin> Host::load_plugin(const std::string& path) {
  return run::load_plugin(transport, sample_rate, path);
}

config::SlotConfig& Host::slot_cfg(std::size_t slot) {
  if (config.slots.size() < slot + 1) config.slots.resize(slot + 1);
  return config.slots[slot];
}

std::string Host::slot_title(std::size_t slot) const {
  const config::SlotConfig* record = slot < config.slots.size() ? &config.slots[slot] : nullptr;
  if (record && !record->name.empty()) return record->name;
  if (slots[slot].instrument) return slots[slot].instrument->plugin().name();
  if (record && record->input.size() == 1) return fmt::format("Вход {}", record->input[0]);
  if (record && record->input.size() >= 2) return fmt::format("Входы {}–{}", record->input[0], record->input[1]);
  return "—";
}

common::Status Host::set_input(std::size_t slot, const std::vector<std::uint8_t>& channels) {
  const std::uint32_t open = stats->input_channels.load(std::memory_order_relaxed);
  for (const auto channel : channels) {
    if (channel >= 1 && channel <= open) continue;
    if (open == 0) {
      return common::Error::format("вход {}: входы звуковой карты не открыты (вкладка «Аудио и MIDI»)", channel);
    }
    return common::Error::format("вход {}: у устройства входов {}", channel, open);
  }
  engine::audio::SetStripInput command{slot, engine::audio::NO_INPUT, engine::audio::NO_INPUT};
  if (channels.size() == 1) {
    command.left = command.right = static_cast<std::uint8_t>(channels[0] - 1);
  } else if (channels.size() >= 2) {
    command.left = static_cast<std::uint8_t>(channels[0] - 1);
    command.right = static_cast<std::uint8_t>(channels[1] - 1);
  }
  KV_TRY(send(command));
  slot_cfg(slot).input = channels;
  return common::ok();
}

common::Status Host::open_editor(std::size_t slot, std::optional<std::size_t> effect) {
  const std::string title = slot_title(slot);
  PluginHandle* handle = nullptr;
  std::string prefix;
  if (effect) {
    if (*effect >= slots[slot].effects.size()) {
      return common::Error::format("в слоте {} нет эффекта {}", slot + 1, *effect + 1);
    }
    handle = &slots[slot].effects[*effect];
    prefix = fmt::format("Слот {}, эффект {}", slot + 1, *effect + 1);
  } else {
    if (!slots[slot].instrument) return common::Error::format("в слоте {} нет инструмента", slot + 1);
    handle = &*slots[slot].instrument;
    prefix = fmt::format("Слот {}: {}", slot + 1, title);
  }
  auto& plugin = handle->plugin();
  return handle->open_editor(fmt::format("{}: {} [{}] — Kelvane", prefix, plugin.name(), plugin.format()),
                             editor_windows);
}

common::Status Host::open_master_editor(std::size_t effect) {
  if (effect >= master.size()) return common::Error::format("на мастере нет эффекта {}", effect + 1);
  auto& plugin = master[effect].plugin();
  return master[effect].open_editor(
      fmt::format("Мастер, эффект {}: {} [{}] — Kelvane", effect + 1, plugin.name(), plugin.format()),
      editor_windows);
}

common::Status Host::send_routes() {
  return send(engine::audio::SetRoutes{std::make_unique<router::RouteList>(config.routes(input_ports))});
}

}  // namespace kelvane::run

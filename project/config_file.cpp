// The project file on disk: default path, load with migration and limits, save with backup.

#include <system_error>

#include "common/text.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "project/config.h"

namespace kelvane::config {
namespace {

namespace fs = std::filesystem;

// Takes off every leading mark, not just the first, since one left over would reach the JSON
// parser as text. Marks further in stay.
std::string_view strip_byte_order_marks(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  while (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

// Moves the legacy keys into their present places; gives the legacy state file, if any.
std::optional<std::string> migrate(Config& config) {
  std::optional<std::string> state_file;
  // The exchange empties the legacy key whatever follows, so a migrated Config never carries it.
  // The old instrument becomes slot 1 only if the project has no slots yet; otherwise it is
  // dropped along with its state file name.
  if (auto legacy = std::exchange(config.instrument, std::nullopt)) {
    if (config.slots.empty() && !legacy->path.empty()) {
      SlotConfig slot;
      slot.instrument = legacy->path;
      slot.open_editor = legacy->open_editor;
      config.slots.push_back(std::move(slot));
      if (!legacy->state_file.empty()) state_file = legacy->state_file;
    }
  }
  // The legacy level wins over master.volume_db when both are present. It needs no clamping here
  // because the JSON reader has already done it.
  if (auto level = std::exchange(config.master_volume_db, std::nullopt)) config.master.volume_db = *level;
  return state_file;
}

// Stops at the first breach and reports slots counted from 1, as the user sees them. It changes
// nothing in the project, so an oversized list is refused, not cut.
common::Status check_limits(const Config& config) {
  if (config.slots.size() > kMaxSlots) {
    return common::Error::format("слотов {} — максимум {}", config.slots.size(), kMaxSlots);
  }
  for (std::size_t i = 0; i < config.slots.size(); ++i) {
    const auto& slot = config.slots[i];
    const std::size_t number = i + 1;
    if (slot.effects.size() > kMaxSlotEffects) {
      return common::Error::format("слот {}: эффектов {} — максимум {}", number, slot.effects.size(), kMaxSlotEffects);
    }
    for (const auto channel : slot.midi_channels) {
      if (channel < 1 || channel > 16) {
        return common::Error::format("слот {}: MIDI-канал {} вне диапазона 1–16", number, channel);
      }
    }
    // An absent plugin_channel passes; a present one must be 1 to 16, so 0 and 17 are both errors.
    if (slot.plugin_channel && (*slot.plugin_channel < 1 || *slot.plugin_channel > 16)) {
      return common::Error::format("слот {}: plugin_channel {} вне диапазона 1–16", number, *slot.plugin_channel);
    }
  }
  // The host keeps no more; the rest would be lost on the next save.
  if (config.master.effects.size() > kMaxMasterEffects) {
    return common::Error::format("мастер: эффектов {} — максимум {}", config.master.effects.size(), kMaxMasterEffects);
  }
  return common::ok();
}

}  // namespace

fs::path default_path() {
  const auto executable = platform::executable_path();
  // The bare file name is relative, so the project then lies in the process's current folder.
  if (executable.empty() || !executable.has_parent_path()) return fs::path(kProjectFileName);
  return executable.parent_path() / kProjectFileName;
}

bool takes_voices(std::string_view instrument) {
  // Only file names are compared, so a copy of the default instrument in another folder is still
  // recognised. Where the default takes voices, the first operand settles it for every instrument.
  return kDefaultInstrumentTakesVoices ||
         platform::utf8_path(instrument).filename() != platform::utf8_path(kDefaultInstrument).filename();
}

Config new_project(const fs::path& instrument, bool has_editor) {
  Config config;
  std::error_code error;
  // The error_code form does not throw: a path that cannot be examined counts as absent and leaves
  // the project without slots.
  if (!instrument.empty() && fs::exists(instrument, error)) {
    SlotConfig slot;
    slot.instrument = instrument.string();
    slot.open_editor = has_editor;
    config.slots.push_back(std::move(slot));
  }
  return config;
}

fs::path backup_path(const fs::path& path) {
  fs::path backup = path;
  // Only the last extension is replaced: "kelvane.config.json" becomes "kelvane.config.json.bak".
  backup.replace_extension("json.bak");
  return backup;
}

common::Result<Loaded> load(const fs::path& path) {
  const auto name = path.string();
  const auto file = KV_TRY_CTX(platform::read_file(path), fmt::format("не удалось прочитать {}", name));
  // An empty optional means there is no file, as distinct from a failed read, which has already
  // returned an error. The new project is saved at once, and a failure to save it fails the load.
  if (!file) {
    Loaded loaded{new_project(), std::nullopt, true};
    KV_TRY(save(path, loaded.config));
    return loaded;
  }
  if (!common::text::is_valid_utf8(*file)) {
    return common::Error("файл не в кодировке UTF-8").context(fmt::format("не удалось прочитать {}", name));
  }
  Loaded loaded;
  loaded.config = KV_TRY_CTX(Config::deserialize(strip_byte_order_marks(*file)), fmt::format("ошибка в {}", name));
  // Migration comes before the limits so that a slot made from the legacy record is checked like
  // the others.
  loaded.legacy_state_file = migrate(loaded.config);
  KV_TRY_CTX(check_limits(loaded.config), fmt::format("ошибка в {}", name));
  return loaded;
}

// The old content has to be read before the commit replaces it. A failed read does not stop the
// save; it only means that no backup is written.
common::Status save(const fs::path& path, const Config& config) {
  // The backup is written only once the new file is in place, so a failed save changes neither.
  const auto present = platform::read_file(path);
  const platform::StagedFile staged = KV_TRY(platform::stage(path, config.serialize()));
  KV_TRY(staged.commit());
  // A missing old file leaves nothing to back up. The result is ignored on purpose: the project is
  // already in place, so a failed backup does not turn the save into an error.
  if (present.ok() && *present) (void)platform::write_atomic(backup_path(path), **present);
  return common::ok();
}

}  // namespace kelvane::config

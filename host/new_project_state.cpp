/*
 * Prepares the first slot's sound for a new project when its plugin is ZynAddSubFX. It leaves
 * early when nothing is to be done, then builds the chunk from the banks, wraps it as a VST2 state
 * record and writes it atomically. Gaps in the banks are reported only after a successful write
 * and do not undo it.
 */
#include "host/new_project_state.h"

#include <cstdint>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "host/log.h"
#include "host/state_files.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "vst2host/instance.h"

namespace kelvane::run {

void write_new_project_state(const config::Config& project, const std::filesystem::path& state_folder,
                             const std::filesystem::path& banks) {
  if (project.slots.empty()) return;
  const std::string& plugin = project.slots[0].instrument;
  if (!zynaddsubfx::is_zynaddsubfx(platform::utf8_path(plugin))) return;
  // Slots count from 0 here and from 1 in the messages.
  const auto file = config::instrument_state_path(state_folder, 0);
  std::error_code error;
  // A failed check counts as an existing file, so a state that cannot be seen is not overwritten.
  if (std::filesystem::exists(file, error) || error) return;

  const auto chunk = zynaddsubfx::multitimbral_chunk(banks);
  // Only a view: chunk must stay alive while the state is built from it.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(chunk.bytes.data()), chunk.bytes.size());
  const auto record = config::make_state_file(plugin, "VST2", vst2host::plugin::chunk_state(bytes));
  if (auto written = platform::write_atomic(file, config::serialize(record)); !written.ok()) {
    say(fmt::format("Слот 1: звук ZynAddSubFX на 16 каналов не записан — {}", written.error().chain()));
    return;
  }
  if (chunk.found < zynaddsubfx::kChannelSounds.size())
    say(fmt::format("ZynAddSubFX: инструментов из банков {} найдено {} из {}, остальные каналы звучат его звуком по "
                    "умолчанию (пакет zynaddsubfx-data)",
                    banks.string(), chunk.found, zynaddsubfx::kChannelSounds.size()));
  if (chunk.drum_ranges_missing > 0) {
    // The message spans the first range's low key to the last one's high key, which relies on the
    // ranges being in key order.
    const auto& ranges = zynaddsubfx::kDrumRanges;
    say(fmt::format("ZynAddSubFX: звуков для клавиш {}-{} ударных канала 10 из банков {} найдено {} из {}, остальные "
                    "из этих клавиш молчат (пакет zynaddsubfx-data)",
                    ranges.front().low, ranges.back().high, banks.string(), ranges.size() - chunk.drum_ranges_missing,
                    ranges.size()));
  }
}

}  // namespace kelvane::run

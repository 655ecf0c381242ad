#pragma once
// Loading a VST2 plug-in file for the engine.

#include <filesystem>
#include <memory>

#include "common/result.h"
#include "engine/plugin.h"
#include "engine/queue.h"

namespace vst2host::plugin {

// Loads a plug-in file for the engine: a 32-bit x86 file in a 64-bit build through a bridge process of its own,
// every other file in process.
common::Result<engine::plugin::LoadedPlugin> load(const std::filesystem::path& path, double sample_rate,
                                                  std::shared_ptr<engine::queue::Transport> transport);

// Opens the plug-in in this process at the sample rate and BLOCK_SIZE, starts processing and builds its instance
// and processor. Files of another machine kind are refused.
common::Result<engine::plugin::LoadedPlugin> load_in_process(const std::filesystem::path& path, double sample_rate,
                                                             std::shared_ptr<engine::queue::Transport> transport);

// effGetTailSize's answer as a tail in samples.
std::uint32_t tail_of(std::intptr_t answer);

}  // namespace vst2host::plugin

#pragma once
// Loading a VST2 plug-in file for the engine.

#include <filesystem>
#include <memory>

#include "common/result.h"
#include "engine/plugin.h"
#include "engine/queue.h"

namespace vst2host::plugin {

// Opens the plug-in at the engine's sample rate and BLOCK_SIZE, starts processing and builds its instance and
// processor. 32-bit files are refused until the bridge exists.
common::Result<engine::plugin::LoadedPlugin> load(const std::filesystem::path& path, double sample_rate,
                                                  std::shared_ptr<engine::queue::Transport> transport);

// effGetTailSize's answer as a tail in samples.
std::uint32_t tail_of(std::intptr_t answer);

}  // namespace vst2host::plugin

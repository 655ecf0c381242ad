#pragma once
// The one door through which the host loads a plug-in file for a slot or the master chain.

#include <memory>
#include <string_view>

#include "common/result.h"
#include "engine/plugin.h"
#include "engine/queue.h"

namespace kelvane::run {

// Whether the path names a VST 3 module (file or bundle folder): its last component's extension is "vst3" in
// any letter case, and that component is more than the extension.
bool is_vst3_path(std::string_view path);

// Loads the plug-in at the sample rate with the shared transport; every error carries "не удалось загрузить {}"
// with the path. Logs the load time.
common::Result<engine::plugin::LoadedPlugin> load_plugin(std::shared_ptr<engine::queue::Transport> transport,
                                                         double sample_rate, std::string_view path);

}  // namespace kelvane::run

/*
 * Chooses the VST 3 or the VST 2 loader by the path alone, then times the load and words its
 * failure. The file is not opened to find out its format, so a path without the "vst3" extension
 * goes to the VST 2 loader.
 */
#include "host/plugin_load.h"

#include <chrono>
#include <filesystem>

#include "common/text.h"
#include "host/log.h"
#include "platform/files.h"
#include "vst2host/load.h"
#include "vst3host/create.h"

namespace kelvane::run {

bool is_vst3_path(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  // Both separators count on either system. "C:\Plugins\Synth.vst3\" has lost its last separator
  // by now and leaves "Synth.vst3", which passes; a bare ".vst3" has its dot at 0 and does not.
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 &&
         common::text::equals_ascii_case_insensitive(name.substr(dot + 1), "vst3");
}

common::Result<engine::plugin::LoadedPlugin> load_plugin(std::shared_ptr<engine::queue::Transport> transport,
                                                         double sample_rate, std::string_view path) {
  const auto start = std::chrono::steady_clock::now();
  auto loaded = is_vst3_path(path)
                    ? vst3host::instance::create(platform::utf8_path(path), sample_rate, std::move(transport))
                    : vst2host::plugin::load(platform::utf8_path(path), sample_rate, std::move(transport));
  // The loader's own error stays in the chain, below the text that names the path.
  if (!loaded.ok()) return std::move(loaded).error().context(fmt::format("не удалось загрузить {}", path));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  log_event(Level::Info, "kelvane::run", "plugin loaded", field("plugin", loaded->instance->name()),
            field("ms", ms), field("outputs", loaded->bus_names.size()));
  return loaded;
}

}  // namespace kelvane::run

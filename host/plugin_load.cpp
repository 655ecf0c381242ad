#include "host/plugin_load.h"

#include <chrono>
#include <filesystem>

#include "host/log.h"
#include "vst2host/load.h"

namespace kelvane::run {
namespace {

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

common::Result<engine::plugin::LoadedPlugin> load_vst3(std::string_view path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(path), error)) {
    return common::Error::format("файл не найден: {}", path);
  }
  return common::Error("модули VST3 пока не поддерживаются");
}

}  // namespace

bool is_vst3_path(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0 && equals_ascii_lower(name.substr(dot + 1), "vst3");
}

common::Result<engine::plugin::LoadedPlugin> load_plugin(std::shared_ptr<engine::queue::Transport> transport,
                                                         double sample_rate, std::string_view path) {
  const auto start = std::chrono::steady_clock::now();
  auto loaded = is_vst3_path(path)
                    ? load_vst3(path)
                    : vst2host::plugin::load(std::filesystem::path(path), sample_rate, std::move(transport));
  if (!loaded.ok()) return std::move(loaded).error().context(fmt::format("не удалось загрузить {}", path));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  log_event(Level::Info, "kelvane::run", "plugin loaded", field("plugin", loaded->instance->name()),
            field("ms", ms), field("outputs", loaded->bus_names.size()));
  return loaded;
}

}  // namespace kelvane::run

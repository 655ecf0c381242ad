/*
 * Passes the parsed window options on to run_gui; when no project file was named, the path stays
 * empty rather than being given a default here.
 */
#include "app/commands.h"
#include "gui/run_gui.h"
#include "host/offline_engine.h"
#include "platform/files.h"

namespace kelvane {

common::Status main_window_can_open() { return run::gui::window_can_open(); }

common::Status main_window(const GuiOptions& options) {
  std::optional<std::filesystem::path> config;
  if (options.config) config = platform::utf8_path(*options.config);
  return run::gui::run_gui(config, options.tab, run::device_or_silence_engine());
}

}  // namespace kelvane

/*
 * Scans the arguments of `gui` and `run` into option structs, later values replacing earlier ones.
 * The `gui` scan judges its errors after the loop, while the `run` scan returns at the first
 * fault. The window's own list of tab names serves both the test of a name and the usage text.
 */
#include "app/options.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gui/tab_names.h"

namespace kelvane {
namespace {

// The form of `gui` that its errors name.
std::string gui_usage() {
  return fmt::format("gui [--config ФАЙЛ] [--tab {}]", fmt::join(run::gui::kTabNames, "|"));
}

bool known_tab(const std::string& name) {
  return std::find(run::gui::kTabNames.begin(), run::gui::kTabNames.end(), name) != run::gui::kTabNames.end();
}

}  // namespace

common::Result<GuiOptions> parse_gui_options(std::span<const std::string> args) {
  GuiOptions options;
  // Overwritten by each stray word: `one two` reports "two".
  std::optional<std::string> unknown;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--config" || arg == "--tab") {
      auto& target = arg == "--config" ? options.config : options.tab;
      if (i + 1 == args.size()) {
        target.reset();
        break;
      }
      // Taken as the value even when it looks like an option: `--tab --config` asks for a tab
      // called "--config".
      target = args[++i];
    } else {
      unknown = arg;
    }
  }
  if (unknown) return common::Error::format("неизвестный параметр «{}»: {}", *unknown, gui_usage());
  // After the scan, so only the final tab value is judged and a stray word is reported first.
  if (options.tab && !known_tab(*options.tab))
    return common::Error::format("неизвестная вкладка «{}»: {}", *options.tab, gui_usage());
  return options;
}

common::Result<RunOptions> parse_run_options(std::span<const std::string> args) {
  RunOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--config") {
      if (i + 1 == args.size()) return common::Error("после --config нужен путь к файлу");
      options.config = args[++i];
    } else if (arg == "--selftest") {
      options.selftest = true;
    } else {
      return common::Error::format("неизвестный параметр «{}»", arg);
    }
  }
  return options;
}

}  // namespace kelvane

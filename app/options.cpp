#include "app/options.h"

namespace kelvane {

common::Result<GuiOptions> parse_gui_options(std::span<const std::string> args) {
  GuiOptions options;
  std::optional<std::string> unknown;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--config" || arg == "--tab") {
      auto& target = arg == "--config" ? options.config : options.tab;
      if (i + 1 == args.size()) {
        target.reset();
        break;
      }
      target = args[++i];
    } else {
      unknown = arg;
    }
  }
  if (unknown) {
    return common::Error::format(
        "неизвестный параметр «{}»: gui [--config ФАЙЛ] [--tab channels|slots|mixer|layers|scenes|audio|styles|song]",
        *unknown);
  }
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

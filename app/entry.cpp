#include "app/entry.h"

#include <array>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/commands.h"
#include "platform/arguments.h"

namespace kelvane {
namespace {

struct Command {
  std::string_view word;
  common::Status (*run)(Args);
};

// Words are matched exactly, case and all.
constexpr std::array COMMANDS{
    Command{"gui", cmd_gui},
    Command{"run", cmd_run},
    Command{"midi", cmd_midi},
    Command{"devices", cmd_devices},
    Command{"sine", cmd_sine},
    Command{"demo-mid", cmd_demo_mid},
    Command{"vst3-info", cmd_vst3_info},
    Command{"vst2-info", cmd_vst2_info},
    Command{"scan", cmd_scan},
    Command{"scan-one", cmd_scan_one},
    Command{"help", cmd_help},
    Command{"-h", cmd_help},
    Command{"--help", cmd_help},
};

}  // namespace

void hide_own_console() {}

common::Status dispatch(std::span<const std::string> args) {
  if (args.empty()) {
    hide_own_console();
    return main_window(GuiOptions{});
  }
  for (const auto& command : COMMANDS) {
    if (command.word == args[0]) return command.run(args.subspan(1));
  }
  return common::Error::format("неизвестная команда «{}». Справка: kelvane --help", args[0]);
}

int main(int argc, char** argv) {
  common::Status status;
  try {
    const std::vector<std::string> args = platform::program_arguments(argc, argv);
    status = dispatch(args);
  } catch (const std::exception& e) {
    status = common::Error(e.what());
  }
  std::fflush(stdout);
  if (status.ok()) return 0;
  fmt::print(stderr, "ошибка: {}\n", status.error().chain());
  return 1;
}

}  // namespace kelvane

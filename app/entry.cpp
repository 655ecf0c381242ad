/*
 * Turns the command line into one command run or one check of it, and the outcome into an exit
 * code. A constant table pairs command words with a run function and a check function; dispatch
 * and check look the first argument up in it and pass on the rest. main picks between the two by
 * an environment variable, and both routes end in the same error report.
 */
#include "app/entry.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/commands.h"
#include "platform/arguments.h"
#include "platform/console_control.h"

namespace kelvane {
namespace {

// Default for table rows that name no check: a dry run of such a command succeeds whatever follows
// its word.
common::Status nothing_to_check(Args) { return common::ok(); }

struct Command {
  std::string_view word;
  common::Status (*run)(Args);
  // What the dry run checks of the command line.
  common::Status (*check)(Args) = nothing_to_check;
};

// Words are matched exactly, case and all.
constexpr std::array COMMANDS{
    Command{"gui", cmd_gui, check_gui},
    Command{"run", cmd_run, check_run},
    Command{"midi", cmd_midi},
    Command{"devices", cmd_devices},
    Command{"sine", cmd_sine, check_sine},
    Command{"demo-mid", cmd_demo_mid},
    Command{"vst3-info", cmd_vst3_info},
    Command{"vst2-info", cmd_vst2_info},
    Command{"scan", cmd_scan},
    Command{"scan-one", cmd_scan_one},
    Command{"help", cmd_help},
    Command{"-h", cmd_help},
    Command{"--help", cmd_help},
};

const Command* command_of(const std::string& word) {
  for (const auto& command : COMMANDS) {
    if (command.word == word) return &command;
  }
  // Null means an unknown word; a hit points into the constant table and so stays valid for the
  // whole process.
  return nullptr;
}

common::Error unknown_command(const std::string& word) {
  return common::Error::format("неизвестная команда «{}». Справка: kelvane --help", word);
}

bool dry_run() {
  const char* value = std::getenv("KELVANE_DRY_RUN");
  // Only the exact value "1" counts: unset, empty, "0" or "true" all run the command.
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

common::Status dispatch(std::span<const std::string> args) {
  if (args.empty()) {
    platform::hide_own_console();
    return main_window(GuiOptions{});
  }
  if (const Command* command = command_of(args[0])) return command->run(args.subspan(1));
  return unknown_command(args[0]);
}

common::Status check(std::span<const std::string> args) {
  if (args.empty()) return main_window_can_open();
  if (const Command* command = command_of(args[0])) return command->check(args.subspan(1));
  return unknown_command(args[0]);
}

int main(int argc, char** argv) {
  common::Status status;
  try {
    const std::vector<std::string> args = platform::program_arguments(argc, argv);
    status = dry_run() ? check(args) : dispatch(args);
  } catch (const std::exception& e) {
    status = common::Error(e.what());
  }
  // Flushed before the error goes to stderr, so the command's own output comes out first.
  std::fflush(stdout);
  if (status.ok()) return 0;
  fmt::print(stderr, "ошибка: {}\n", status.error().chain());
  return 1;
}

}  // namespace kelvane

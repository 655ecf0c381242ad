#pragma once
// Options of the commands that open the main window and run mode.

#include <optional>
#include <span>
#include <string>

#include "common/result.h"

namespace kelvane {

struct GuiOptions {
  std::optional<std::string> config;  // project file; absent: the default project
  std::optional<std::string> tab;     // start tab name, one of the window's tab names

  bool operator==(const GuiOptions&) const = default;
};

struct RunOptions {
  std::optional<std::string> config;  // project file; absent: the default project
  bool selftest = false;

  bool operator==(const RunOptions&) const = default;
};

// The arguments after `gui`. A dangling --config or --tab leaves that option absent and ends the scan; the last
// unknown argument fails the command, and so does a tab name the window does not know (compared exactly).
common::Result<GuiOptions> parse_gui_options(std::span<const std::string> args);

// The arguments after `run`. The first unknown argument fails the command at once.
common::Result<RunOptions> parse_run_options(std::span<const std::string> args);

}  // namespace kelvane

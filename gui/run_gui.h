#pragma once
// The main window's run: start-up, the window with its frame loop, and the close.

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "host/session.h"

namespace kelvane::run::gui {

// Creation steps 1 and 2 in the current toolkit context: the interface fonts and the theme; and the wheel's
// gestures watched.
void install_look();

// Opens the main window on the project (the default project without one) at the start tab, runs it on this thread
// until it closes (its close box once the questions about an unsaved style and song are answered, or at once on
// Ctrl+C, hang-up or termination of the console) and closes the session with saving. Fails with
// "окно не открылось: {}" when the window cannot open, or with the final save's error.
// Whether the main window could open here: fails as run_gui would when the display does not answer.
common::Status window_can_open();

common::Status run_gui(const std::optional<std::filesystem::path>& project, const std::optional<std::string>& tab,
                       const EngineStarter& engine_starter);

}  // namespace kelvane::run::gui

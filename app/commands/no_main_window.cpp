// Builds without the main window (Windows: no GLFW and Dear ImGui there yet) are the console program.
#include "app/commands.h"

namespace kelvane {

common::Status main_window(const GuiOptions&) { return not_supported("gui"); }

common::Status main_window_can_open() { return not_supported("gui"); }

}  // namespace kelvane

#include "app/commands.h"

namespace kelvane {

common::Status main_window(const GuiOptions&) { return not_supported("gui"); }

}  // namespace kelvane

/*
 * Parses the window options first, so a bad option ends the command before the console is hidden.
 */
#include "app/commands.h"
#include "platform/console_control.h"

namespace kelvane {

common::Status check_gui(Args args) {
  KV_TRY(parse_gui_options(args));
  return main_window_can_open();
}

common::Status cmd_gui(Args args) {
  auto options = KV_TRY(parse_gui_options(args));
  platform::hide_own_console();
  return main_window(options);
}

}  // namespace kelvane

#include "app/commands.h"
#include "app/entry.h"

namespace kelvane {

common::Status check_gui(Args args) {
  KV_TRY(parse_gui_options(args));
  return main_window_can_open();
}

common::Status cmd_gui(Args args) {
  auto options = KV_TRY(parse_gui_options(args));
  hide_own_console();
  return main_window(options);
}

}  // namespace kelvane

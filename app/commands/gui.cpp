#include "app/commands.h"
#include "app/entry.h"

namespace kelvane {

common::Status cmd_gui(Args args) {
  auto options = KV_TRY(parse_gui_options(args));
  hide_own_console();
  return main_window(options);
}

}  // namespace kelvane

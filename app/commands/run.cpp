#include "app/commands.h"

namespace kelvane {

common::Status cmd_run(Args args) {
  auto options = KV_TRY(parse_run_options(args));
  return run_mode(options);
}

}  // namespace kelvane

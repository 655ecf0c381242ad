#include "app/commands.h"
#include "console/run_mode.h"
#include "host/session.h"

namespace kelvane {

common::Status run_mode(const RunOptions& options) {
  std::optional<std::filesystem::path> config;
  if (options.config) config = *options.config;
  return run::run(config, options.selftest, run::device_engine());
}

common::Status cmd_run(Args args) {
  auto options = KV_TRY(parse_run_options(args));
  return run_mode(options);
}

}  // namespace kelvane

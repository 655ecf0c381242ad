/*
 * Parses the options of the run command and plays the project through run::run. check_run stops
 * after the parsing, so it reports bad options without starting an engine; an unnamed project file
 * is passed on as an empty optional.
 */
#include "app/commands.h"
#include "console/run_mode.h"
#include "host/offline_engine.h"
#include "host/session.h"
#include "platform/files.h"

namespace kelvane {

common::Status run_mode(const RunOptions& options) {
  std::optional<std::filesystem::path> config;
  if (options.config) config = platform::utf8_path(*options.config);
  // A self-test still runs where the system has no sound device.
  return run::run(config, options.selftest,
                  options.selftest ? run::device_or_offline_engine() : run::device_engine());
}

common::Status check_run(Args args) {
  KV_TRY(parse_run_options(args));
  return common::ok();
}

common::Status cmd_run(Args args) {
  auto options = KV_TRY(parse_run_options(args));
  return run_mode(options);
}

}  // namespace kelvane

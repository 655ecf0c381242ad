#include <cstdio>

#include <fmt/format.h>

#include "app/commands.h"
#include "console/scan_probe.h"
#include "platform/parent.h"

namespace kelvane {

// Whatever the plug-in does, the one record line goes last; a plug-in's unfinished line is ended before it.
common::Status cmd_scan_one(Args args) {
  if (args.empty()) return common::Error("scan-one ПУТЬ");
  platform::end_with_parent();
  const auto entry = scan::probe(args[0]);
  std::fflush(stdout);
  fmt::print("\n{}", scan::entry_line(entry));
  std::fflush(stdout);
  return common::ok();
}

}  // namespace kelvane

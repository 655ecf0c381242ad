#include "app/commands.h"

namespace kelvane {

common::Status cmd_scan_one(Args) { return not_supported("scan-one"); }

}  // namespace kelvane

#include "app/commands.h"

namespace kelvane {

common::Status cmd_scan(Args) { return not_supported("scan"); }

}  // namespace kelvane

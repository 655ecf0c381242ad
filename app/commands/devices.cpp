#include "app/commands.h"

namespace kelvane {

common::Status cmd_devices(Args) { return not_supported("devices"); }

}  // namespace kelvane

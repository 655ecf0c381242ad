#include "app/commands.h"

namespace kelvane {

common::Status cmd_demo_mid(Args) { return not_supported("demo-mid"); }

}  // namespace kelvane

#include "app/commands.h"

namespace kelvane {

common::Status cmd_sine(Args) { return not_supported("sine"); }

}  // namespace kelvane

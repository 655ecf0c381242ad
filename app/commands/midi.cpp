#include "app/commands.h"

namespace kelvane {

common::Status cmd_midi(Args) { return not_supported("midi"); }

}  // namespace kelvane

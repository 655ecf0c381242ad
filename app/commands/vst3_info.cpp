#include "app/commands.h"

namespace kelvane {

common::Status cmd_vst3_info(Args) { return not_supported("vst3-info"); }

}  // namespace kelvane

#include "app/commands.h"

namespace kelvane {

common::Status cmd_vst2_info(Args) { return not_supported("vst2-info"); }

}  // namespace kelvane

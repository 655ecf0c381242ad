/*
 * Answers the run command with the not-supported error instead of playing.
 */
#include "app/commands.h"

namespace kelvane {

common::Status run_mode(const RunOptions&) { return not_supported("run"); }

}  // namespace kelvane

/*
 * Makes the error for a command that this build cannot run.
 */
#include "app/commands.h"

namespace kelvane {

common::Error not_supported(std::string_view command) {
  return common::Error::format("команда «{}» пока не поддерживается", command);
}

}  // namespace kelvane

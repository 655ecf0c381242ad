#pragma once
// Errors from failed system calls, worded by the system.

#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/result.h"

namespace platform::posix {

// The system's text for code.
inline common::Error system_error(int code) { return common::Error(std::generic_category().message(code)); }

// "what: <the system's text for code>".
inline common::Error system_error(std::string_view what, int code) {
  return common::Error(fmt::format("{}: {}", what, std::generic_category().message(code)));
}

}  // namespace platform::posix

#pragma once
// What the message log received in a test.

#include <algorithm>
#include <string>
#include <vector>

#include "host/log.h"

namespace kelvane::run::testing {

// The messages said after the last one equal to `marker` (the log keeps the newest 200).
inline std::vector<std::string> said_after(const std::string& marker) {
  auto all = messages();
  auto it = std::find(all.rbegin(), all.rend(), marker);
  return std::vector<std::string>(it.base(), all.end());
}

}  // namespace kelvane::run::testing

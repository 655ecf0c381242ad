/*
 * Flattens an error's messages, outer context before cause, into one string.
 */
#include "common/result.h"

namespace common {

std::string Error::chain() const {
  std::string out;
  for (const auto& message : messages_) {
    if (!out.empty()) out += ": ";
    out += message;
  }
  return out;
}

}  // namespace common

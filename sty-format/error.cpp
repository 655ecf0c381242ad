/*
 * Appends the file offset in uppercase hex only when one is known.
 */
#include "sty-format/error.h"

#include <fmt/format.h>

namespace sty_format {

std::string Error::display() const {
  if (!offset) return message;
  return fmt::format("{} (смещение 0x{:X})", message, *offset);
}

}  // namespace sty_format

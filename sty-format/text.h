#pragma once
// Text fields of the files: bytes decoded as UTF-8 with replacement, as the common helpers do it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/text.h"

namespace sty_format::text {

inline std::string decode_lossy(std::span<const std::uint8_t> bytes) {
  return common::text::from_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Decoded and stripped of leading and trailing white space.
inline std::string decode_trimmed(std::span<const std::uint8_t> bytes) {
  return std::string(common::text::trim(decode_lossy(bytes)));
}

using common::text::trim;

}  // namespace sty_format::text

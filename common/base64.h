#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace common::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Strict: the length is a multiple of 4, padding is present and only at the end, no white space,
// and the unused bits of the last symbol are zero.
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace common::base64

/*
 * Turns the plug-in interface's fixed buffers and 16-byte ids into UTF-8 text and back. Malformed
 * text never fails a conversion: the broken parts become U+FFFD. Ids are strict instead, and
 * uid_of_text returns nothing for bad input. Both id functions apply the same Windows byte layout,
 * so text from one reads back through the other.
 */
#include "vst3host/util.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "common/text.h"

namespace vst3host::util {

std::string cstr_buf(const char* bytes, std::size_t size) {
  // A full buffer may have no terminator, so the search stops at size.
  const void* nul = std::memchr(bytes, 0, size);
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
  return common::text::from_utf8_lossy(std::string_view(bytes, n));
}

std::string wstr_buf(const char16_t* units, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size && units[i] != 0; ++i) {
    const char16_t u = units[i];
    // The bound on i + 1 keeps a high surrogate in the last unit from reading past the buffer.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // For 0xD83D, 0xDE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      common::text::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      common::text::append_utf8(out, 0xFFFD);
    } else {
      common::text::append_utf8(out, u);
    }
  }
  return out;
}

std::u16string utf16(std::string_view text) {
  const std::string valid = common::text::from_utf8_lossy(text);
  std::u16string out;
  for (std::size_t i = 0; i < valid.size();) {
    const auto b = static_cast<unsigned char>(valid[i]);
    // The length follows from the lead byte alone, and the loop below reads on unchecked; both
    // rely on the text having been made valid first.
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < len; ++k) c = c << 6 | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += len;
  }
  return out;
}

// Writes at most size - 1 units and then the terminator; a size of 0 leaves the buffer untouched.
void put_utf16(char16_t* out, std::size_t size, std::string_view text) {
  if (size == 0) return;
  const std::u16string units = utf16(text);
  const std::size_t n = std::min(units.size(), size - 1);
  std::memcpy(out, units.data(), n * sizeof(char16_t));
  out[n] = 0;
}

std::string uid_text(const char* bytes) {
  abi::Uid uid{};
  std::memcpy(uid.bytes, bytes, 16);
#ifdef _WIN32
  uid = abi::guid_layout(uid);
#endif
  std::string out;
  // Without the cast, a byte above 0x7F could be printed as a negative number.
  for (const char byte : uid.bytes) out += fmt::format("{:02X}", static_cast<unsigned char>(byte));
  return out;
}

std::optional<abi::Uid> uid_of_text(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  abi::Uid uid{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    uid.bytes[i] = static_cast<char>(hi << 4 | lo);
  }
#ifdef _WIN32
  uid = abi::guid_layout(uid);
#endif
  return uid;
}

}  // namespace vst3host::util

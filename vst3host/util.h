#pragma once
// Small helpers shared by the VST 3 host: texts in fixed buffers, ids as text.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "vst3host/abi_base.h"

namespace vst3host::util {

// The bytes up to the first NUL (all of them without one), as UTF-8 with invalid sequences replaced by U+FFFD.
std::string cstr_buf(const char* bytes, std::size_t size);
template <std::size_t N>
std::string cstr_buf(const char (&bytes)[N]) {
  return cstr_buf(bytes, N);
}

// The UTF-16 units up to the first NUL (all of them without one), as UTF-8 with unpaired surrogates replaced.
std::string wstr_buf(const char16_t* units, std::size_t size);
template <std::size_t N>
std::string wstr_buf(const char16_t (&units)[N]) {
  return wstr_buf(units, N);
}

// The text as UTF-16 (invalid UTF-8 bytes become U+FFFD).
std::u16string utf16(std::string_view text);

// Copies a text into a fixed UTF-16 buffer, cut to fit, always NUL-terminated.
void put_utf16(char16_t* out, std::size_t size, std::string_view text);

// Two 16-byte ids are equal when all their bytes are.
inline bool tuid_eq(const char* a, const char* b) { return std::memcmp(a, b, 16) == 0; }
inline bool tuid_eq(const char* a, const abi::Uid& b) { return tuid_eq(a, b.bytes); }

// The 16 bytes as 32 upper-case hexadecimal digits, in the order the id is written (a GUID's words most
// significant byte first on Windows, plain byte order elsewhere).
std::string uid_text(const char* bytes);
// The 16 bytes of such a text; none when it is not 32 hexadecimal digits.
std::optional<abi::Uid> uid_of_text(std::string_view text);

}  // namespace vst3host::util

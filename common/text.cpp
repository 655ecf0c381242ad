/*
 * Walks UTF-8 text one character at a time and builds most of the text helpers on that walk.
 * decode_at judges a single sequence, for_each_char turns it into a callback per character or
 * ill-formed part, and trimming, counting, cutting and lower-casing are callbacks that keep their
 * own running totals. The functions that return a string_view point into the caller's text, which
 * must outlive the result.
 */
#include "common/text.h"

#include <cstdint>

namespace common::text {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 when ill-formed; `out` gets the code point.
// `invalid_prefix` gets the length of the maximal ill-formed subpart when the sequence is ill-formed.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out, std::size_t& invalid_prefix) {
  // Reading needs `i` below s.size(): both callers loop on that condition, and the later bytes are
  // bounds-checked below.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  invalid_prefix = 1;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t length;
  // Limits for the second byte only. Narrowing them after E0 and F0 shuts out overlong forms,
  // after ED surrogates, and after F4 values above U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and
  // 4.
  char32_t c = b0 & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return 0;
    const std::uint8_t b = byte(i + k);
    const std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    c = (c << 6) | (b & 0x3F);
    // Counts the bytes accepted so far. For E2 82 'z' it reaches 2 before 'z' is refused, so the
    // caller skips two bytes and reads 'z' anew.
    invalid_prefix = k + 1;
  }
  out = c;
  return length;
}

// Calls f(code point, byte length, well-formed) for each character; ill-formed subparts give U+FFFD.
template <typename F>
void for_each_char(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_at(s, i, c, bad);
    if (n == 0) {
      f(U'\uFFFD', bad, false);
      // `bad` is at least 1, so the walk moves on after any failure.
      i += bad;
    } else {
      f(c, n, true);
      i += n;
    }
  }
}

char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // D7 is the multiplication sign, which has no case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x137) return c | 1;
  if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
  // Capitals are even here and their small letters follow, so setting the low bit maps U+0160 to
  // U+0161 and leaves small letters alone.
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  // Here capitals are odd: U+0179 becomes U+017A.
  if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? c + 1 : c;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  // Ё, U+0401, becomes U+0451; the capitals from U+0410 on are only 32 away from their small
  // letters.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) return c | 1;
  if (c == 0x4C0) return 0x4CF;
  if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x531 && c <= 0x556) return c + 48;
  if (c >= 0x1E00 && c <= 0x1E95) return c | 1;
  if (c >= 0x1EA0 && c <= 0x1EFF) return c | 1;
  if (c >= 0x2160 && c <= 0x216F) return c + 16;
  if (c >= 0x24B6 && c <= 0x24CF) return c + 26;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC goes out as E2 82 AC: the top four bits, then two groups of six.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    std::size_t bad;
    const std::size_t n = decode_at(bytes, i, c, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string from_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  for_each_char(bytes, [&](char32_t c, std::size_t n, bool valid) {
    if (!valid) {
      append_utf8(out, c);
    } else {
      // Valid bytes are copied as they are; `i` tracks their offset because the callback only gets
      // lengths.
      out.append(bytes.substr(i, n));
    }
    i += n;
  });
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  std::size_t start = 0;
  bool done = false;
  for_each_char(text, [&](char32_t c, std::size_t n, bool) {
    // The walk can't be stopped early, so the remaining characters are passed over here.
    if (done) return;
    if (is_white_space(c)) {
      start += n;
    } else {
      done = true;
    }
  });
  return text.substr(start);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = 0, i = 0;
  for_each_char(text, [&](char32_t c, std::size_t n, bool) {
    i += n;
    // Remembers the end of the last character that isn't white space, so inner blanks stay and an
    // all-blank text gives an empty view.
    if (!is_white_space(c)) end = i;
  });
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  for_each_char(text, [&](char32_t c, std::size_t n, bool valid) {
    if (!valid) {
      out.append(text.substr(i, n));
    } else {
      append_utf8(out, lower(c));
    }
    i += n;
  });
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for_each_char(text, [&](char32_t, std::size_t, bool) { ++count; });
  return count;
}

std::string_view cut(std::string_view text, std::size_t count) {
  std::size_t bytes = 0, taken = 0;
  for_each_char(text, [&](char32_t, std::size_t n, bool) {
    if (taken < count) {
      bytes += n;
      ++taken;
    }
  });
  return text.substr(0, bytes);
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t count = char_count(text);
  // The test also keeps the unsigned subtraction from wrapping when the text is already wide
  // enough.
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t count = char_count(text);
  std::string out(count < width ? width - count : 0, ' ');
  out.append(text);
  return out;
}

std::string cell(std::string_view text, std::size_t width) { return pad_right(cut(text, width), width); }

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Bytes of multi-byte characters lie outside A to Z, so they must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace common::text

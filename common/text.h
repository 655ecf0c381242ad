#pragma once
// UTF-8 text helpers: validation, lossy decoding, trimming, lower case, and padding by characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace common::text {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string from_utf8_lossy(std::string_view bytes);

// True for the characters of Unicode's White_Space property.
bool is_white_space(char32_t c);

// The text without leading / trailing / both Unicode white space.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// Whether two texts are equal when ASCII letters are compared without regard to case.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

// Lower case by the simple Unicode mappings (Latin, Greek, Cyrillic and others of the common blocks).
std::string to_lower(std::string_view text);

// Number of characters (code points); ill-formed bytes count one each.
std::size_t char_count(std::string_view text);

// The first `count` characters of the text.
std::string_view cut(std::string_view text, std::size_t count);

// The text padded with blanks to `width` characters: on the right (left-aligned) or the left (right-aligned).
// A longer text is returned whole.
std::string pad_right(std::string_view text, std::size_t width);
std::string pad_left(std::string_view text, std::size_t width);

// Cut to `width` characters, then padded on the right to exactly `width`: one table cell.
std::string cell(std::string_view text, std::size_t width);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t c);

}  // namespace common::text

/*
 * Converts bytes to Base64 text and back through 24-bit groups, three bytes on one side and four
 * 6-bit symbols on the other. One alphabet serves both directions: encoding indexes it, decoding
 * uses its inverse, built at compile time. Decoding checks the length first, then each group, and
 * returns an error at the first fault instead of partial bytes.
 */
#include "common/base64.h"

#include <array>

namespace common::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Symbol values are 0 to 63, so 0xFF cannot be mistaken for one. "=" is outside the alphabet and
// stays invalid.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<std::uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kTable = make_table();

std::string describe(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  // Spaces, control characters and bytes of multi-byte characters are shown in hex, so the message
  // stays readable.
  if (byte >= 0x21 && byte < 0x7F) return fmt::format("«{}»", c);
  return fmt::format("0x{:02X}", byte);
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The bytes 4D 61 74 give the symbol values 19, 22, 5 and 46, which is "TWFu".
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // A single byte 4D left over gives 19 and 16, then two pads: "TQ==".
  if (rest > 0) {
    std::uint32_t n = bytes[i] << 16;
    if (rest == 2) n |= bytes[i + 1] << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Error::format("Base64: длина {} не кратна 4 (дополнение «=» обязательно)", text.size());
  }
  std::size_t padding = 0;
  // The length check guarantees four characters here, so size() - 2 is in range. A third "=" is
  // not counted as padding and fails in the loop.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t symbols = last ? 4 - padding : 4;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (k >= symbols) continue;
      const std::uint8_t v = kTable[static_cast<std::uint8_t>(c)];
      if (v == kInvalid) {
        if (c == '=') return Error::format("Base64: «=» не в конце, позиция {}", i + k);
        return Error::format("Base64: недопустимый символ {} в позиции {}", describe(c), i + k);
      }
      n |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (symbols >= 3) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (symbols == 4) out.push_back(static_cast<std::uint8_t>(n));
    // "TR==" fails: R is 17, which leaves 0x1000 in the low 16 bits, while "TQ==" leaves zero.
    if ((symbols == 2 && (n & 0xFFFF) != 0) || (symbols == 3 && (n & 0xFF) != 0)) {
      return Error::format("Base64: лишние биты в последнем символе, позиция {}", i + symbols - 1);
    }
  }
  return out;
}

}  // namespace common::base64

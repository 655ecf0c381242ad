/*
 * Checks Base64 in both directions against fixed strings, then against each other on raw bytes, so
 * a mistake that encoder and decoder share still shows. Malformed text must come back as an error
 * whose whole message is compared.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace common::base64 {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode(plain), encoded);
    const auto decoded = decode(encoded);
    ASSERT_TRUE(decoded.ok()) << encoded << ": " << decoded.error().chain();
    EXPECT_EQ(as_text(*decoded), plain);
  }
}

TEST(Base64, UsesPlusAndSlashAndRoundTripsEveryByte) {
  // Regrouped into six-bit values the three bytes give 62, 63, 62, 63, the places of "+" and "/"
  // in the standard alphabet.
  EXPECT_EQ(encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // These lengths leave 1, 2, 0 and 1 bytes after groups of three, so both paddings and none
  // occur; 256 takes in every byte value.
  for (std::size_t length : {253u, 254u, 255u, 256u}) {
    const std::vector<std::uint8_t> part(all.begin(), all.begin() + length);
    const auto decoded = decode(encode(part));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, part);
  }
}

TEST(Base64, RefusesMalformedInputWithAClearMessage) {
  // Positions count from 0. "Zh==" fails because "h" is 33, binary 100001, and its low four bits
  // belong to no byte; "g" is 32 and leaves them zero.
  const std::pair<std::string, std::string> cases[] = {
      {"Zg", "Base64: длина 2 не кратна 4 (дополнение «=» обязательно)"},
      {"Zm9vY", "Base64: длина 5 не кратна 4 (дополнение «=» обязательно)"},
      {"Zm9v!mFy", "Base64: недопустимый символ «!» в позиции 4"},
      {"Zm9-", "Base64: недопустимый символ «-» в позиции 3"},
      {"Zm 9", "Base64: недопустимый символ 0x20 в позиции 2"},
      {"Zg==Zm8=", "Base64: «=» не в конце, позиция 2"},
      {"Z===", "Base64: «=» не в конце, позиция 1"},
      {"Zh==", "Base64: лишние биты в последнем символе, позиция 1"},
      {"Zm9=", "Base64: лишние биты в последнем символе, позиция 2"},
  };
  for (const auto& [input, message] : cases) {
    const auto decoded = decode(input);
    ASSERT_FALSE(decoded.ok()) << input;
    EXPECT_EQ(decoded.error().chain(), message) << input;
  }
}

}  // namespace
}  // namespace common::base64

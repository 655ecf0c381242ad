/*
 * Checks the text and id helpers at their edges: buffers without a terminator, broken UTF-8 and
 * UTF-16, text too long for its buffer, and ids that are short or hold a wrong digit.
 */
#include "vst3host/util.h"

#include <gtest/gtest.h>

namespace vst3host::util {
namespace {

TEST(Vst3Util, FixedBuffersBecomeText) {
  const char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(cstr_buf(full), "abcd");
  const char cut[6] = {'a', 'b', 0, 'c', 0, 0};
  EXPECT_EQ(cstr_buf(cut), "ab");
  // 0xC3 opens a two-byte character, but "b" cannot continue it: the byte becomes U+FFFD and "b"
  // survives.
  const char bad[4] = {'a', '\xC3', 'b', 0};
  EXPECT_EQ(cstr_buf(bad), "a\xEF\xBF\xBD" "b");

  const char16_t wide[5] = {u'Ж', 0xD83D, 0xDE00, u'x', 0};
  EXPECT_EQ(wstr_buf(wide), "Ж😀x");
  const char16_t lone[3] = {0xDC00, u'y', 0xD800};
  EXPECT_EQ(wstr_buf(lone), "\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(Vst3Util, TextIntoAFixedUtf16Buffer) {
  // Room for three units and the terminator. "Ё😀" fits exactly, as the emoji takes two units.
  char16_t buffer[4];
  put_utf16(buffer, 4, "Kelvane");
  EXPECT_EQ(std::u16string(buffer), u"Kel");
  put_utf16(buffer, 4, "Ё😀");
  EXPECT_EQ(std::u16string(buffer), u"Ё😀");
  EXPECT_EQ(utf16("a\xFF"), u"a\uFFFD");
}

TEST(Vst3Util, IdsAsTextAndBack) {
  const auto uid = abi::make_uid(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
  const std::string text = uid_text(uid.bytes);
  EXPECT_EQ(text, "0123456789ABCDEFFEDCBA9876543210");
  const auto back = uid_of_text(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(tuid_eq(back->bytes, uid));
  EXPECT_TRUE(uid_of_text("0123456789abcdeffedcba9876543210").has_value());
  EXPECT_FALSE(uid_of_text("0123").has_value());
  EXPECT_FALSE(uid_of_text("0123456789ABCDEFFEDCBA987654321G").has_value());
}

}  // namespace
}  // namespace vst3host::util

/*
 * Checks how buffer_text turns raw plug-in bytes into clean UTF-8 text.
 */
#include "vst2host/text.h"

#include <gtest/gtest.h>

namespace vst2host::plugin {
namespace {

TEST(BufferText, CutsAtNulDecodesLossilyAndTrims) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the bytes after the NUL; a plain literal would already end there.
  EXPECT_EQ(buffer_text("  Synth One \0garbage"sv), "Synth One");
  EXPECT_EQ(buffer_text("no nul at all"sv), "no nul at all");
  EXPECT_EQ(buffer_text("\xD0\x9A\xD0\xBE\xD1\x82"sv), "Кот");
  EXPECT_EQ(buffer_text("bad \xFF byte"sv), "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(buffer_text(" \t\n "sv), "");
  EXPECT_EQ(buffer_text("\0name after nul"sv), "");
}

}  // namespace
}  // namespace vst2host::plugin

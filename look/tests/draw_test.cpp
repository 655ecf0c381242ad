// The drawing pieces the views share.

#include <gtest/gtest.h>

#include "look/draw.h"

namespace look {
namespace {

TEST(CardTitle, UpperCaseOfAsciiAndCyrillicLetters) {
  EXPECT_EQ(upper_case("Стиль"), "СТИЛЬ");
  EXPECT_EQ(upper_case("Режим ёж"), "РЕЖИМ ЁЖ");
  EXPECT_EQ(upper_case("Темп bpm"), "ТЕМП BPM");
}

}  // namespace
}  // namespace look

/*
 * Fixes the behaviour of the UTF-8 helpers on mixed scripts and on malformed bytes. The tables use
 * hex escapes where the input must be ill-formed, and the counting and padding tests use Cyrillic
 * text, whose letters take two bytes each, so counting bytes instead of code points would fail
 * them.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace common::text {
namespace {

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"Привет, мир", true},
      {"\xE2\x82\xAC \xF0\x9F\x8E\xB9", true},   // euro sign, piano keys emoji
      {"\x80", false},                           // lone continuation
      {"\xC0\xAF", false},                       // overlong
      {"\xED\xA0\x80", false},                   // surrogate
      {"\xF4\x90\x80\x80", false},               // above U+10FFFF
      {"\xE2\x82", false},                       // cut short
      {"ok\xFF", false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
}

TEST(Utf8, LossyDecodeReplacesEachMaximalBadPart) {
  // C0 can't start a sequence and AF can't stand alone, so that pair gives two replacements. ED
  // only allows 80 to 9F next, so ED A0 80 breaks after its first byte and gives three.
  const std::pair<std::string, std::string> cases[] = {
      {"Привет", "Привет"},
      {"a\x80z", "a\uFFFDz"},
      {"\xE2\x82z", "\uFFFDz"},                  // one replacement for a cut-short sequence
      {"\xF0\x9F\x8Ez", "\uFFFDz"},              // three bytes of a four-byte sequence: still one
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"end\xD0", "end\uFFFD"},
      {"\uFFFD", "\uFFFD"},                      // a real replacement character stays one
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(from_utf8_lossy(bytes), text) << bytes;
    EXPECT_TRUE(is_valid_utf8(from_utf8_lossy(bytes)));
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  \t\r\nтекст с пробелами \n"), "текст с пробелами");
  EXPECT_EQ(trim("\u00A0\u3000x\u2003\u0085"), "x");
  EXPECT_EQ(trim_start("\u2028 a b "), "a b ");
  EXPECT_EQ(trim_end(" a b\u202F"), " a b");
  EXPECT_EQ(trim(" \u00A0 "), "");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");     // zero-width space is not white space
}

TEST(Utf8, LowersLatinGreekAndCyrillic) {
  EXPECT_EQ(to_lower("MIDI KEYS B"), "midi keys b");
  EXPECT_EQ(to_lower("КЛАВИАТУРА Ёлка"), "клавиатура ёлка");
  EXPECT_EQ(to_lower("ÄÖÜ ŁŹ Ωμ"), "äöü łź ωμ");
  // An ill-formed byte is passed through here, not replaced by U+FFFD as the lossy decoder does.
  EXPECT_EQ(to_lower("bad\xFF"), "bad\xFF");
}

TEST(Utf8, CountsCutsAndPadsByCharacters) {
  EXPECT_EQ(char_count("Слот"), 4u);
  EXPECT_EQ(char_count("a\xFF"), 2u);
  EXPECT_EQ(cut("Пианино", 3), "Пиа");
  EXPECT_EQ(cut("ab", 5), "ab");
  EXPECT_EQ(pad_right("Бас", 6), "Бас   ");
  EXPECT_EQ(pad_left("-6.0", 6), "  -6.0");
  // A text longer than the width is not cut by padding; cell does both.
  EXPECT_EQ(pad_right("длинный", 3), "длинный");
  EXPECT_EQ(cell("Струнные", 5), "Струн");
}

TEST(Utf8, CyrillicColumnsLineUp) {
  const std::pair<std::string, std::string> rows[] = {{"Слот", "Фортепиано"}, {"1", "Bass"}, {"Мастер", "—"}};
  std::vector<std::string> lines;
  for (const auto& [a, b] : rows) lines.push_back(cell(a, 8) + "|" + cell(b, 6) + "|");
  for (const auto& line : lines) {
    // 8 characters, a bar, 6 characters and a bar make 16, whether the cell was padded ("1") or
    // cut ("Фортепиано").
    EXPECT_EQ(char_count(line), 16u) << line;
    // find gives a byte offset and substr takes bytes, so the slice ends just before the bar even
    // after Cyrillic; only then are characters counted.
    EXPECT_EQ(char_count(line.substr(0, line.find('|'))), 8u) << line;
  }
}

TEST(TextTest, AsciiCaseInsensitiveEquality) {
  EXPECT_TRUE(equals_ascii_case_insensitive("VsT3", "vst3"));
  EXPECT_TRUE(equals_ascii_case_insensitive("", ""));
  EXPECT_FALSE(equals_ascii_case_insensitive("vst", "vst3"));
  EXPECT_FALSE(equals_ascii_case_insensitive("ЖSO", "жso"));  // only ASCII letters fold
}

}  // namespace
}  // namespace common::text

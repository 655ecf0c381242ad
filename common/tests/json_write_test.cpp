/*
 * Pins down the exact text the JSON writer produces, in pretty and compact form, and checks that
 * values read back from it are the same. Whole records go through their json_write overloads,
 * while one test drives a Writer by hand to reach nested empty arrays. Record expectations are
 * complete documents, so a change of spacing, key order or number format fails a test.
 */
#include "common/json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/tests/json_records.h"

namespace common::json::testing {
namespace {

TEST(JsonWrite, FloatsAreShortestWithPointZeroOnWholeNumbers) {
  const std::pair<double, std::string> doubles[] = {
      {0.0, "0.0"},       {-0.0, "-0.0"},   {-6.0, "-6.0"},     {120.0, "120.0"},
      {0.1, "0.1"},       {1.0 / 3.0, "0.3333333333333333"},   {123.456, "123.456"},
      {1e21, "1e+21"},    {1e-7, "1e-07"},  {5e-324, "5e-324"},
  };
  for (const auto& [value, text] : doubles) {
    // The text is compared as well as the value because -0.0 == 0.0: a lost minus sign would pass
    // the numeric check below.
    EXPECT_EQ(format_float(value), text);
    const auto back = read<double>(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(*back, value) << text;
  }
  const std::pair<float, std::string> floats[] = {
      {0.1f, "0.1"},         {1.1f, "1.1"},  {-6.0f, "-6.0"},   {-0.5f, "-0.5"},
      {16777216.0f, "16777216.0"},           {3.4028235e38f, "3.4028235e+38"},
  };
  for (const auto& [value, text] : floats) {
    // Digits have to be chosen for float precision: 0.1f widened to double would need many more
    // digits than "0.1" to come back exactly.
    EXPECT_EQ(format_float(value), text);
    const auto back = read<float>(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(*back, value) << text;
  }
}

TEST(JsonWrite, NonFiniteNumbersNeverReachTheText) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(to_compact(bad), "null");
    EXPECT_EQ(to_compact(static_cast<float>(bad)), "null");
  }
}

TEST(JsonWrite, PrettyFormIndentsTwoSpacesAndKeepsKeyOrder) {
  Outer value;
  value.level = -6.0f;
  value.inners = {Inner{1, 44100, "Фортепиано"}};
  value.inner.name = "q\"\\\n\x01";
  value.transpose = -12;
  EXPECT_EQ(to_pretty(value),
            "{\n"
            "  \"on\": true,\n"
            "  \"level\": -6.0,\n"
            "  \"tempo\": 120.0,\n"
            "  \"inners\": [\n"
            "    {\n"
            "      \"channel\": 1,\n"
            "      \"rate\": 44100,\n"
            "      \"name\": \"Фортепиано\"\n"
            "    }\n"
            "  ],\n"
            "  \"inner\": {\n"
            "    \"channel\": 16,\n"
            "    \"rate\": null,\n"
            "    \"name\": \"q\\\"\\\\\\n\\u0001\"\n"
            "  },\n"
            "  \"transpose\": -12\n"
            "}");
}

TEST(JsonWrite, EmptyContainersStayOnTheKeyLine) {
  Writer w;
  w.begin_object();
  w.member("list", std::vector<int>{}).member("map", std::map<std::string, int>{});
  w.key("nested");
  // An array holding one empty array: the outer one breaks onto new lines since it has an element,
  // the inner one stays as [].
  w.begin_array();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.end_object();
  EXPECT_EQ(w.take(), "{\n  \"list\": [],\n  \"map\": {},\n  \"nested\": [\n    []\n  ]\n}");
}

TEST(JsonWrite, CompactFormIsOneLine) {
  Outer value;
  value.inners = {Inner{}, Inner{2, std::nullopt, "a\nb"}};
  EXPECT_EQ(to_compact(value),
            R"({"on":true,"level":0.0,"tempo":120.0,"inners":[{"channel":16,"rate":null,"name":"x"},)"
            R"({"channel":2,"rate":null,"name":"a\nb"}],"inner":{"channel":16,"rate":null,"name":"x"},)"
            R"("transpose":0})");
}

TEST(JsonWrite, IllFormedBytesInStringsBecomeReplacementCharacters) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the b
  // would join \xFF.
  EXPECT_EQ(to_compact(std::string("a\xFF" "b")), "\"a\uFFFDb\"");
}

TEST(JsonWrite, RecordsRoundTripThroughBothForms) {
  Outer value;
  value.on = false;
  value.level = 0.1f + 0.2f;
  value.tempo = 97.123456789012345;
  // The lowest std::int8_t value; with the largest std::uint32_t as the rate below, it tests the
  // ends of the ranges.
  value.transpose = -128;
  value.inner = Inner{0, 4294967295u, "Струнные \t ✓"};
  // Channels run 0, 60, 120, 180, 240, so the cast to std::uint8_t loses nothing.
  for (int i = 0; i < 5; ++i) value.inners.push_back(Inner{static_cast<std::uint8_t>(i * 60), i, std::to_string(i)});
  for (const auto& text : {to_pretty(value), to_compact(value)}) {
    const auto back = read<Outer>(text);
    ASSERT_TRUE(back.ok()) << back.error().chain();
    EXPECT_EQ(*back, value);
    EXPECT_EQ(to_pretty(*back), to_pretty(value));
  }
}

}  // namespace
}  // namespace common::json::testing

/*
 * Reads JSON text into records and into a generic value tree, and checks the fields on success and
 * the error text on failure. Lines and columns count from 1 in both errors and tree positions, so
 * adding even one space to an input can move the expected numbers. The cases also fix which input
 * is tolerated (missing, unknown or reordered keys) and which is refused (duplicate known keys,
 * wrong types, excess depth).
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include "common/tests/json_records.h"

namespace common::json::testing {
namespace {

// An input and the whole of `chain()` it must produce, so any change to the wording or the
// position breaks the case.
struct ErrorCase {
  std::string input;
  std::string message;
};

// "Invalid type" means the wrong kind of value, "invalid value" the right kind out of range: 300
// is an integer but no u8, while 2.0 is refused for u8 by kind although it is whole. 1e300 fits a
// double but not a finite f32.
TEST(JsonRead, ErrorsNameWhatWasFoundAndExpectedWithPosition) {
  // A bad value is reported at its first character and a duplicate at its second key. Columns
  // count characters, not bytes: the ten Cyrillic letters in "Фортепиано" take 20 bytes but move
  // the column by 10. An array that is too long is reported at its first extra element, here the 7
  // at column 28.
  const ErrorCase cases[] = {
      {R"({"on": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 8"},
      {R"({"on": null})", "invalid type: null, expected a boolean at line 1 column 8"},
      {R"({"inner": "x"})", "invalid type: string \"x\", expected struct Inner at line 1 column 11"},
      {R"({"inner": true})", "invalid type: boolean `true`, expected struct Inner at line 1 column 11"},
      {R"({"inner": {"channel": 300}})", "invalid value: integer `300`, expected u8 at line 1 column 23"},
      {R"({"inner": {"channel": -1}})", "invalid value: integer `-1`, expected u8 at line 1 column 23"},
      {R"({"inner": {"channel": 1.5}})", "invalid type: floating point `1.5`, expected u8 at line 1 column 23"},
      {R"({"inner": {"channel": 2.0}})", "invalid type: floating point `2.0`, expected u8 at line 1 column 23"},
      {R"({"inner": {"channel": null}})", "invalid type: null, expected u8 at line 1 column 23"},
      {R"({"inner": {"rate": 4294967296}})", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {R"({"inner": {"rate": "44100"}})", "invalid type: string \"44100\", expected u32 at line 1 column 20"},
      {R"({"transpose": -129})", "invalid value: integer `-129`, expected i8 at line 1 column 15"},
      {R"({"tempo": "fast"})", "invalid type: string \"fast\", expected f64 at line 1 column 11"},
      {R"({"level": 1e300})", "invalid value: floating point `1e+300`, expected a finite f32 at line 1 column 11"},
      {R"({"inners": {}})", "invalid type: map, expected a sequence at line 1 column 12"},
      {R"({"inners": [{}, 5]})", "invalid type: integer `5`, expected struct Inner at line 1 column 17"},
      {R"({"on": true, "on": false})", "duplicate field `on` at line 1 column 14"},
      {"{\n  \"on\": true,\n  \"on\": false\n}", "duplicate field `on` at line 3 column 3"},
      {R"({"inner": {"name": "Фортепиано", "channel": "x"}})",
       "invalid type: string \"x\", expected u8 at line 1 column 45"},
      {R"(42)", "invalid type: integer `42`, expected struct Outer at line 1 column 1"},
      {R"([true, 0.5, 90, [], {}, 3, 7])", "invalid length 7, expected struct Outer with 6 elements at line 1 column 28"},
  };
  for (const auto& c : cases) {
    const auto result = read<Outer>(c.input);
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error().chain(), c.message) << c.input;
  }
}

TEST(JsonRead, TaggedRecordsReportMissingFieldsAndUnknownVariants) {
  // A missing tag can only be known once the object ends, so it is reported at the closing brace,
  // column 14. Variant names are case-sensitive: "Open" is not `open`.
  const ErrorCase cases[] = {
      {R"({"title": "x"})", "missing field `cmd` at line 1 column 14"},
      {R"({"cmd": "Open"})", "unknown variant `Open`, expected one of `open`, `quit` at line 1 column 9"},
      {R"({"cmd": 5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"cmd": "open", "cmd": "quit"})", "duplicate field `cmd` at line 1 column 17"},
      {R"("open")", "invalid type: string \"open\", expected internally tagged enum Request at line 1 column 1"},
      {R"({"cmd": "open", "max_block": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 30"},
  };
  for (const auto& c : cases) {
    const auto result = read<Request>(c.input);
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.error().chain(), c.message) << c.input;
  }
  // The tag may come after the fields it governs, and a `cmd` nested inside a skipped value is
  // neither the tag nor a duplicate of it.
  const auto last = read<Request>(R"({"title": "Piano", "extra": [1, {"cmd": 2}], "cmd": "open"})");
  ASSERT_TRUE(last.ok()) << last.error().chain();
  EXPECT_EQ(last->title, "Piano");
}

TEST(JsonRead, SyntaxErrorsAndTrailingDataCarryThePosition) {
  // Only the position is compared here, so the wording of syntax errors stays free. It points to
  // where reading fails: for `tru}` the brace at column 11, for a trailing comma the brace on the
  // next line, for 1e400 the number's last digit.
  const std::pair<std::string, std::string> cases[] = {
      {"", " at line 1 column 1"},
      {"   ", " at line 1 column 4"},
      {R"({"on": tru})", " at line 1 column 11"},
      {"{\"on\": true,\n}", " at line 2 column 1"},
      {R"({"on": true} x)", " at line 1 column 14"},
      {R"({} {})", " at line 1 column 4"},
      {R"({"tempo": 1e400})", " at line 1 column 15"},
      {"{\"name\": \"a\x01\"}", " at line 1 column 12"},
  };
  for (const auto& [input, suffix] : cases) {
    const auto result = read<Outer>(input);
    ASSERT_FALSE(result.ok()) << input;
    EXPECT_TRUE(result.error().chain().ends_with(suffix)) << input << " -> " << result.error().chain();
  }
}

TEST(JsonRead, MissingKeysKeepDefaultsAndUnknownKeysAreSkipped) {
  auto result = read<Outer>("{}");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, Outer{});

  // The repeated "zzz" is no error, since only known fields are checked for duplicates. "On"
  // differs from "on" by case, so its 7 is skipped instead of failing as a boolean.
  result = read<Outer>(R"( {"zzz": {"a": [1, {"b": null}]}, "zzz": 2, "On": 7, "on": false, "inner": {"rate": 48000}} )");
  ASSERT_TRUE(result.ok()) << result.error().chain();
  Outer expected;
  expected.on = false;
  expected.inner.rate = 48000;
  EXPECT_EQ(*result, expected);

  // Null empties the optional rate, while the same null for channel is an error. The integer 90 is
  // accepted for the f64 tempo.
  result = read<Outer>(R"({"inner": {"rate": null, "name": "Бас \"1\"\n", "channel": 0}, "tempo": 90})");
  ASSERT_TRUE(result.ok()) << result.error().chain();
  EXPECT_EQ(result->inner.rate, std::nullopt);
  EXPECT_EQ(result->inner.name, "Бас \"1\"\n");
  EXPECT_EQ(result->inner.channel, 0);
  EXPECT_EQ(result->tempo, 90.0);
}

TEST(JsonRead, ArrayFormFillsFieldsInDeclarationOrder) {
  // Elements go to on, level, tempo and inners by place, so reordering the record's fields changes
  // what such input means. The inner arrays follow the same rule: [1] sets channel, and [] leaves
  // it at its default 16.
  const auto result = read<Outer>(R"([false, -3, 99.5, [[1], []]])");
  ASSERT_TRUE(result.ok()) << result.error().chain();
  EXPECT_FALSE(result->on);
  EXPECT_EQ(result->level, -3.0f);
  EXPECT_EQ(result->tempo, 99.5);
  ASSERT_EQ(result->inners.size(), 2u);
  EXPECT_EQ(result->inners[0].channel, 1);
  EXPECT_EQ(result->inners[1].channel, 16);
  EXPECT_TRUE(read<Outer>("[]").ok());
  // A plain record may be given fewer elements than it has fields, but a tagged one cannot do
  // without its tag, so the empty array fails at its closing bracket.
  const auto short_request = read<Request>(R"([])");
  ASSERT_FALSE(short_request.ok());
  EXPECT_EQ(short_request.error().chain(),
            "invalid length 0, expected internally tagged enum Request with 3 elements at line 1 column 2");
}

TEST(JsonRead, NestingDeeperThanTheLimitFails) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(kMaxDepth)).ok());
  // With a limit of 128, column 129 is the first bracket too many.
  const auto deep = parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().chain(), "recursion limit exceeded at line 1 column 129");
  // The unknown key's value goes into no field, yet its depth still counts.
  const auto skipped = read<Outer>("{\"x\": " + nested(kMaxDepth + 5) + "}");
  EXPECT_FALSE(skipped.ok());
}

TEST(JsonRead, ValuesKeepMemberOrderAndPositions) {
  // "b" stands before "a" so that a tree sorting its members would fail.
  const auto value = parse("{\n  \"b\": [1, -2, 3.5],\n  \"a\": {\"k\": \"в\"}\n}");
  ASSERT_TRUE(value.ok());
  ASSERT_EQ(value->members().size(), 2u);
  EXPECT_EQ(value->members()[0].key, "b");
  EXPECT_EQ(value->members()[1].key, "a");
  EXPECT_EQ(value->members()[1].key_position, (Position{3, 3}));
  const auto& items = value->members()[0].value.items();
  // The kind follows the literal: no sign gives Uint, a minus Int, a fraction Float.
  EXPECT_EQ(items[0].kind(), Value::Kind::Uint);
  EXPECT_EQ(items[1].kind(), Value::Kind::Int);
  EXPECT_EQ(items[2].kind(), Value::Kind::Float);
  EXPECT_EQ(items[2].position(), (Position{2, 16}));
  // The end is the position of the closing brace itself, not the place after it.
  EXPECT_EQ(value->end(), (Position{4, 1}));
  EXPECT_EQ(value->find("a")->find("k")->as_string(), "в");
  EXPECT_EQ(value->find("c"), nullptr);
}

}  // namespace
}  // namespace common::json::testing

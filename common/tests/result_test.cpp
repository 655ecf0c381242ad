/*
 * Shows how errors travel through nested calls. sum_digits adds context to a parse_digit failure,
 * and check_sum_even passes that on or adds its own to a check_even failure; the tests read the
 * joined chain.
 */
#include "common/result.h"

#include <gtest/gtest.h>

namespace common {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error::format("не цифра «{}»", c);
  return c - '0';
}

Result<int> sum_digits(const std::string& text) {
  int sum = 0;
  for (char c : text) sum += KV_TRY_CTX(parse_digit(c), "строка " + text);
  return sum;
}

Status check_even(int n) {
  if (n % 2 != 0) return Error("нечётное");
  return ok();
}

Status check_sum_even(const std::string& text) {
  // A failure here returns at once, before the context below is added, so "a" gives a chain
  // without "сумма".
  int sum = KV_TRY(sum_digits(text));
  return check_even(sum).context("сумма");
}

TEST(Result, ChainJoinsOutermostFirst) {
  Error e("inner");
  e.context("middle").context("outer");
  EXPECT_EQ(e.chain(), "outer: middle: inner");
  EXPECT_EQ(chain(e), "outer: middle: inner");
  EXPECT_EQ(e.message(), "outer");
}

TEST(Result, PropagatesValuesAndErrorsWithContext) {
  auto good = sum_digits("123");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 6);

  auto bad = sum_digits("1x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().chain(), "строка 1x: не цифра «x»");

  EXPECT_TRUE(check_sum_even("13").ok());
  auto odd = check_sum_even("12");
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().chain(), "сумма: нечётное");
  EXPECT_EQ(check_sum_even("a").error().chain(), "строка a: не цифра «a»");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  ASSERT_TRUE(r.ok());
  // The unique_ptr can't be copied, so value() is called on an rvalue to move it out.
  auto p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}

}  // namespace
}  // namespace common

#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string argument, quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"C:\\Program Files\\x\\", "\"C:\\Program Files\\x\\\\\""},  // the last backslash doubled before the quote
      {"a\\b", "a\\b"},                                            // backslashes alone stay as they are
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // a backslash before a quote: doubled, then the escaped quote
  };
  for (const auto& c : cases) EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
}

TEST(CommandLine, SplitsByTheStandardRules) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"kelvane.exe run --selftest", {"kelvane.exe", "run", "--selftest"}},
      {"\"C:\\Program Files\\kelvane.exe\" gui", {"C:\\Program Files\\kelvane.exe", "gui"}},
      {"k.exe  \t spaced\targs ", {"k.exe", "spaced", "args"}},
      {"k.exe \"\"", {"k.exe", ""}},                          // an empty quoted argument
      {"k.exe a\\\\\\\"b", {"k.exe", "a\\\"b"}},              // 3 backslashes + quote: one backslash, a quote
      {"k.exe a\\\\\"b c\"", {"k.exe", "a\\b c"}},            // 2 backslashes + quote: one backslash, quoting
      {"k.exe a\\b\\\\c", {"k.exe", "a\\b\\\\c"}},            // no quote after them: as they are
      {"k.exe \"say \"\"hi\"\"\"", {"k.exe", "say \"hi\""}},  // a doubled quote inside quotes
      {"C:\\dir\\k.exe x", {"C:\\dir\\k.exe", "x"}},         // the program keeps its backslashes
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.args) << c.line;
}

TEST(CommandLine, EveryArgumentSurvivesTheRoundTrip) {
  const std::vector<std::string> args = {"",       "x",           "two words", "\"",       "\\",    "\\\\\"",
                                         "end\\",  "a\\\"b\\\\",  "\t",        "юникод", "--config", "C:\\a b\\"};
  const auto split = split_command_line(command_line("C:\\Program Files\\k.exe", args));
  ASSERT_EQ(split.size(), args.size() + 1);
  EXPECT_EQ(split[0], "C:\\Program Files\\k.exe");
  EXPECT_EQ(std::vector<std::string>(split.begin() + 1, split.end()), args);
}

}  // namespace
}  // namespace platform

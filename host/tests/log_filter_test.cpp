/*
 * Checks how a filter text becomes a maximum level for a target. A table of texts goes through
 * LogFilter::parse and max_level, a second test asks enabled on both sides of that maximum, and
 * the last one hands unparsable text to parse_or_info, which has to give a usable filter where
 * parse gives nothing.
 */
#include "host/log_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane::run {
namespace {

struct Case {
  std::string text;
  std::string target;
  std::optional<Level> max;  // none: off for that target
};

// The longest matching target wins wherever it stands: "kelvane=off,kelvane::run=error,info" gives
// kelvane::run Error, neither off nor Info. For the same target the later entry wins, a target
// without a level means Trace, and a target that no entry covers is off.
TEST(LogFilter, MostVerboseLevelPerTarget) {
  const std::vector<Case> cases = {
      {"info", "kelvane::run", Level::Info},
      {"debug", "engine::audio", Level::Debug},
      {"WARN", "kelvane::run", Level::Warn},
      {"Trace", "kelvane::run", Level::Trace},
      {"error", "kelvane::run", Level::Error},
      {"off", "kelvane::run", std::nullopt},
      {"warn,kelvane::run=debug", "kelvane::run", Level::Debug},
      {"warn,kelvane::run=debug", "engine::audio", Level::Warn},
      {"kelvane::run=debug,warn", "engine::audio", Level::Warn},
      {"kelvane=trace", "kelvane::run", Level::Trace},
      {"kelvane=trace", "engine::audio", std::nullopt},
      {"kelvane::run", "kelvane::run", Level::Trace},
      {"kelvane=off,info", "kelvane::run", std::nullopt},
      {"kelvane=off,kelvane::run=error,info", "kelvane::run", Level::Error},
      {"info,debug", "midi", Level::Debug},
      {"midi=error,midi=trace", "midi", Level::Trace},
      {" warn , midi = debug ", "midi", Level::Debug},
      {"info,,", "midi", Level::Info},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.target);
    const auto filter = LogFilter::parse(c.text);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->max_level(c.target), c.max);
  }
}

TEST(LogFilter, EnabledUpToTheMaximum) {
  const auto filter = *LogFilter::parse("warn,kelvane::run=debug");
  EXPECT_TRUE(filter.enabled("kelvane::run", Level::Error));
  EXPECT_TRUE(filter.enabled("kelvane::run", Level::Debug));
  EXPECT_FALSE(filter.enabled("kelvane::run", Level::Trace));
  EXPECT_TRUE(filter.enabled("engine", Level::Warn));
  EXPECT_FALSE(filter.enabled("engine", Level::Info));
}

// Empty parts alone are not enough: "," is refused, while "info,," in the table above parses
// because one entry remains.
TEST(LogFilter, TextThatDoesNotParseMeansInfo) {
  for (const std::string text : {"", "  ", ",", "=", ",=", "kelvane=", "=debug", "kelvane=loud", "verbose level",
                                 "[span]=debug", "info;debug"}) {
    SCOPED_TRACE("«" + text + "»");
    EXPECT_FALSE(LogFilter::parse(text).has_value());
    const auto filter = LogFilter::parse_or_info(text);
    EXPECT_EQ(filter.max_level("kelvane::run"), Level::Info);
    EXPECT_EQ(filter.max_level("engine"), Level::Info);
  }
}

}  // namespace
}  // namespace kelvane::run

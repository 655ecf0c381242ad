/*
 * Runs both option parsers over tables of argument lists, each with the exact options or the exact
 * error text it must give. One template, check, serves both: the variant tells it whether the
 * parse must succeed, and it then compares the whole struct or the whole message. The parsers are
 * called directly, with no process started.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace kelvane {
namespace {

using Strings = std::vector<std::string>;

template <typename Options>
struct Case {
  Strings args;
  std::variant<Options, std::string> expected;  // options, or the error text
};

template <typename Options>
void check(const Case<Options>& c, const common::Result<Options>& result) {
  // The rows share the lines below, so the trace tells which one failed.
  SCOPED_TRACE(testing::PrintToString(c.args));
  if (const auto* error = std::get_if<std::string>(&c.expected)) {
    // ASSERT leaves only this function: error() is not asked of a success, and the caller's loop
    // goes on with the next row.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().chain(), *error);
  } else {
    ASSERT_TRUE(result.ok()) << result.error().chain();
    // The structs compare field by field, so an option that a row leaves out must be unset in the
    // result too.
    EXPECT_EQ(*result, std::get<Options>(c.expected));
  }
}

// Written out instead of joined from the window's list, so a renamed or reordered tab fails here.
const std::string kGuiUsage = "gui [--config ФАЙЛ] [--tab channels|slots|mixer|layers|scenes|audio|styles|song]";

std::string gui_error(const std::string& word) { return "неизвестный параметр «" + word + "»: " + kGuiUsage; }
std::string tab_error(const std::string& name) { return "неизвестная вкладка «" + name + "»: " + kGuiUsage; }

// Rows with two faults show which one wins: a stray word beats a bad tab name, and the last stray
// word is the one named. In `--tab --config x.json` the tab takes "--config" as its value, which
// leaves "x.json" stray.
TEST(GuiOptions, ScanTable) {
  using O = GuiOptions;
  const std::vector<Case<O>> cases = {
      {{}, O{}},
      {{"--tab"}, O{}},
      {{"--config"}, O{}},
      {{"--config", "a.json", "--tab", "mixer"}, O{"a.json", "mixer"}},
      {{"--tab", "mixer", "--tab", "song"}, O{{}, "song"}},
      {{"--tab", "channels"}, O{{}, "channels"}},
      {{"--tab", "nonsense"}, tab_error("nonsense")},
      {{"--tab", "Slots"}, tab_error("Slots")},
      {{"--tab", ""}, tab_error("")},
      {{"--tab", "nonsense", "--tab", "audio"}, O{{}, "audio"}},
      {{"--tab", "audio", "--tab", "nonsense"}, tab_error("nonsense")},
      {{"--config", "a.json", "--config", "b.json"}, O{"b.json", {}}},
      // A dangling option drops the earlier value and ends the scan.
      {{"--config", "a.json", "--tab", "song", "--config"}, O{{}, "song"}},
      {{"--tab", "nonsense", "--tab"}, O{}},
      {{"bogus", "--tab", "nonsense"}, gui_error("bogus")},
      {{"--tab", "--config"}, tab_error("--config")},
      {{"--tab", "--config", "x.json"}, gui_error("x.json")},
      {{"one", "two", "--config", "a.json"}, gui_error("two")},
      {{"one", "--tab"}, gui_error("one")},
      {{"--TAB", "song"}, gui_error("song")},
  };
  for (const auto& c : cases) check(c, parse_gui_options(c.args));
}

// Here the first fault wins: `--bogus --config` reports the unknown word, not the missing path.
// `--config --selftest` takes "--selftest" as the path and leaves the flag false.
TEST(RunOptions, ScanTable) {
  using O = RunOptions;
  const std::string missing_path = "после --config нужен путь к файлу";
  const std::vector<Case<O>> cases = {
      {{}, O{}},
      {{"--selftest"}, O{{}, true}},
      {{"--config", "a.json"}, O{"a.json", false}},
      {{"--config", "a.json", "--selftest", "--config", "b.json"}, O{"b.json", true}},
      {{"--config", "--selftest"}, O{"--selftest", false}},
      {{"--config"}, missing_path},
      {{"--selftest", "--config"}, missing_path},
      {{"--selftest", "--bogus"}, "неизвестный параметр «--bogus»"},
      {{"--bogus", "--config"}, "неизвестный параметр «--bogus»"},
      {{"first", "second"}, "неизвестный параметр «first»"},
      {{"--SELFTEST"}, "неизвестный параметр «--SELFTEST»"},
      {{""}, "неизвестный параметр «»"},
  };
  for (const auto& c : cases) check(c, parse_run_options(c.args));
}

}  // namespace
}  // namespace kelvane

#pragma once
// Which log events are written: a level, or directives per target ("warn,kelvane::run=debug").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::run {

// Levels of log events, most severe first.
enum class Level { Error, Warn, Info, Debug, Trace };

class LogFilter {
 public:
  // Comma-separated directives, each a level ("off", "error", "warn", "info", "debug", "trace", any case), a target
  // (all its events), or target=level. A target covers every target it begins. None when the text does not parse
  // or holds no directive.
  static std::optional<LogFilter> parse(std::string_view text);
  // parse(text), "info" when it does not parse.
  static LogFilter parse_or_info(std::string_view text);

  // The most verbose level written for the target; none when the target is off.
  std::optional<Level> max_level(std::string_view target) const;
  bool enabled(std::string_view target, Level level) const;

 private:
  struct Directive {
    std::string target;          // empty: every target
    std::optional<Level> level;  // none: off
  };
  std::vector<Directive> directives_;  // the most specific (longest target) first
};

}  // namespace kelvane::run

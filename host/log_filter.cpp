/*
 * Parses a filter text into directives and decides by them whether an event of a given target and
 * level is written. parse sorts the directives by target length, longest first, and max_level
 * relies on that order when it stops at the first target that is a prefix. A bare level has the
 * empty target, which matches everything and sorts last, so it serves as the fallback.
 */
#include "host/log_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kelvane::run {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // This form of std::equal compares the lengths too, so "warning" is not taken for "warn".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Reads a level name into `level` (none for "off"); false when the text is no level name.
bool parse_level(std::string_view text, std::optional<Level>& level) {
  // "off" succeeds with an empty level, so callers must tell failure by the return value, not by
  // the level.
  if (equal_ignoring_case(text, "off")) {
    level.reset();
    return true;
  }
  static constexpr std::array<std::pair<std::string_view, Level>, 5> NAMES{{
      {"error", Level::Error}, {"warn", Level::Warn}, {"info", Level::Info},
      {"debug", Level::Debug}, {"trace", Level::Trace},
  }};
  for (const auto& [name, value] : NAMES) {
    if (equal_ignoring_case(text, name)) {
      level = value;
      return true;
    }
  }
  return false;
}

// Module paths: letters, digits, '_', ':' and '-'; UTF-8 letters pass as bytes of 0x80 and above.
bool is_target(std::string_view text) {
  // An empty target is refused here, which makes "=debug" fail to parse.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || c == '_' || c == ':' || c == '-' || byte >= 0x80;
  });
}

}  // namespace

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto piece = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // Stray commas are harmless: "warn,," equals "warn", while "," alone leaves no directive and
    // yields none.
    if (piece.empty()) continue;

    Directive directive;
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) {
      // Level names win over targets: "debug" sets the level for everything, "kelvane" is a target
      // at Trace, and "a b" rejects the whole text.
      if (parse_level(piece, directive.level)) {
        // a level for every target
      } else if (is_target(piece)) {
        directive.target = piece;
        directive.level = Level::Trace;
      } else {
        return std::nullopt;
      }
    } else {
      const auto target = trim(piece.substr(0, equals));
      if (!is_target(target) || !parse_level(trim(piece.substr(equals + 1)), directive.level)) return std::nullopt;
      directive.target = target;
    }
    // A later directive for the same target replaces the earlier one.
    std::erase_if(filter.directives_, [&](const Directive& d) { return d.target == directive.target; });
    // Bare levels share the empty target, so "info,debug" keeps only debug.
    filter.directives_.push_back(std::move(directive));
  }
  if (filter.directives_.empty()) return std::nullopt;
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

LogFilter LogFilter::parse_or_info(std::string_view text) {
  if (auto filter = parse(text)) return *std::move(filter);
  return *parse("info");
}

std::optional<Level> LogFilter::max_level(std::string_view target) const {
  for (const auto& directive : directives_) {
    // The prefix is plain text: with "warn,kelvane::run=debug", both "kelvane::run" and
    // "kelvane::runner" get debug, and "midi" falls through to warn.
    if (target.starts_with(directive.target)) return directive.level;
  }
  // Reached when no bare level was given: "kelvane::run=debug" alone turns other targets off.
  return std::nullopt;
}

bool LogFilter::enabled(std::string_view target, Level level) const {
  const auto max = max_level(target);
  // Levels count up from Error, so at a maximum of Info a Warn event passes and a Debug event does
  // not.
  return max && level <= *max;
}

}  // namespace kelvane::run

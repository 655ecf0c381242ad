/*
 * Turns a program and its arguments into one line and back again. Both directions count a run of
 * backslashes first and interpret it only once the next character is known, because only a double
 * quote after the run gives it a special meaning.
 */
#include "platform/command_line.h"

namespace platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string quote_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One pending backslash before a quote becomes three: two read back as the backslash, the
      // third escapes the quote.
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // The closing quote comes next, so a single trailing backslash is written as two; otherwise it
  // would escape that quote.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quote_argument(program);
  for (const auto& arg : args) {
    line += ' ';
    line += quote_argument(arg);
  }
  return line;
}

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  // The program: quotes group, nothing is escaped.
  {
    std::string program;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (is_blank(c) && !quoted) {
        break;
      } else {
        program += c;
      }
    }
    // An empty line gives no arguments, but one starting with a blank gives an empty program name.
    if (line.empty()) return args;
    args.push_back(std::move(program));
  }
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t run = 0;
        while (i < line.size() && line[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          arg.append(run / 2, '\\');
          // Three backslashes and a quote add one backslash and a literal quote. With two, the
          // quote stays at i and toggles quoting on the next pass.
          if (run % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (is_blank(c) && !quoted) break;
      arg += c;
      ++i;
    }
    // Pushed even when empty, so a bare pair of quotes counts as an argument. An unclosed quote
    // runs to the end of the line.
    args.push_back(std::move(arg));
  }
}

}  // namespace platform

#pragma once
// Windows command lines: one text that the started program splits into its arguments by the standard rules
// (spaces and tabs separate arguments, double quotes group, backslashes before a double quote escape it).
// Pure functions, so that both directions are tested on every system.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One argument written so that the standard rules read it back unchanged: as it is when it has no space, tab,
// line break or double quote and is not empty; else in double quotes, with every backslash run before a quote (or
// before the closing quote) doubled and every quote escaped.
std::string quote_argument(std::string_view argument);

// The command line of a program and its arguments, each quoted as above.
std::string command_line(std::string_view program, const std::vector<std::string>& args);

// Splits a command line by the standard rules. The first argument, the program, ends at the first space or tab
// outside quotes and takes backslashes as they are; after it, 2n backslashes before a quote give n backslashes and
// the quote toggles quoting, 2n+1 give n backslashes and a literal quote, and inside quotes a doubled quote gives
// one quote.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace platform

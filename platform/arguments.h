#pragma once
// The running program's arguments.

#include <string>
#include <vector>

namespace platform {

// The arguments after the program's name, in UTF-8. On Windows they are split from the wide command line by the
// standard rules (argv there is in the ANSI code page, which cannot hold every name), the console is set to show
// UTF-8 output and standard output and error write "\n" as it is.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace platform

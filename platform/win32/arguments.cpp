#include "platform/arguments.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/command_line.h"
#include "platform/win32/system_error.h"

namespace platform {

std::vector<std::string> program_arguments(int, char**) {
  // UTF-8 on the console; "\n" stays a line feed in pipes and files, as the program's readers expect.
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  auto args = split_command_line(win32::utf8(GetCommandLineW()));
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace platform

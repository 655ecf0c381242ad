#include "platform/console_io.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace platform {

common::Result<std::size_t> read_some(int fd, std::span<char> buffer) {
  // The C runtime's descriptors: standard input, and the pipes of platform::Pipe.
  for (;;) {
    const int n = ::_read(fd, buffer.data(), static_cast<unsigned>(std::min<std::size_t>(buffer.size(), 1u << 30)));
    if (n >= 0) return static_cast<std::size_t>(n);
    // A pipe whose writer has gone reads as its end.
    if (errno == EPIPE) return std::size_t{0};
    if (errno != EINTR) return common::Error(std::generic_category().message(errno));
  }
}

bool stdout_is_terminal() { return ::_isatty(_fileno(stdout)) != 0; }

void serve_parent_over_standard_streams() {
  ::_setmode(_fileno(stdin), _O_BINARY);
  ::_setmode(_fileno(stdout), _O_BINARY);
  // Ctrl+C is ignored; a write to a closed pipe already fails with an error rather than a signal.
  ::SetConsoleCtrlHandler(nullptr, TRUE);
}

}  // namespace platform

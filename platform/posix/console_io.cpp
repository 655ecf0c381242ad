/*
 * Reads from a descriptor with signal interruptions retried, and signal settings for a process
 * that serves its parent over the standard streams.
 */
#include "platform/console_io.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace platform {

common::Result<std::size_t> read_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return common::Error(std::generic_category().message(errno));
  }
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) != 0; }

void serve_parent_over_standard_streams() {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  // With SIGPIPE ignored, a write to a pipe the parent closed fails with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform

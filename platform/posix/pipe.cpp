/*
 * Reads, writes and waits on a descriptor, where -1 marks a closed pipe and yields an error before
 * any system call. A signal restarts a read or write but ends a wait.
 */
#include "platform/pipe.h"

#include <cerrno>
#include <utility>

#include <poll.h>
#include <unistd.h>

#include "platform/posix/system_error.h"

namespace platform {

void Pipe::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

common::Result<std::size_t> Pipe::read(std::span<char> buffer) {
  if (fd_ < 0) return common::Error("read: pipe is closed");
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return posix::system_error("read", errno);
  }
}

// False may also mean that a signal cut the wait short, so it doesn't prove the timeout passed.
common::Result<bool> Pipe::wait_readable(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return common::Error("poll: pipe is closed");
  pollfd entry{fd_, POLLIN, 0};
  const int n = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  if (n < 0) {
    if (errno == EINTR) return false;
    return posix::system_error("poll", errno);
  }
  return n > 0;
}

// One call may take only part: if 4 of 10 bytes go, the loop sends the other 6.
common::Status Pipe::write(std::string_view bytes) {
  if (fd_ < 0) return common::Error("write: pipe is closed");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return posix::system_error("write", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return common::ok();
}

}  // namespace platform

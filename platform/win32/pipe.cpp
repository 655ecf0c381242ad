#include "platform/pipe.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/console_io.h"

namespace platform {

// The end is a C runtime descriptor over the pipe's handle (_open_osfhandle), so that it reads like standard input.

void Pipe::close() {
  if (fd_ >= 0) ::_close(std::exchange(fd_, -1));
}

common::Result<std::size_t> Pipe::read(std::span<char> buffer) {
  if (fd_ < 0) return common::Error("read: pipe is closed");
  auto n = read_some(fd_, buffer);
  if (!n.ok()) return std::move(n).error().context("read");
  return n;
}

common::Result<bool> Pipe::wait_readable(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return common::Error("peek: pipe is closed");
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD available = 0;
    // A closed writer fails the peek: the next read then reports the end.
    if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    ::Sleep(1);
  }
}

common::Status Pipe::write(std::string_view bytes) {
  if (fd_ < 0) return common::Error("write: pipe is closed");
  while (!bytes.empty()) {
    const int n = ::_write(fd_, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::Error(fmt::format("write: {}", std::generic_category().message(errno)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return common::ok();
}

}  // namespace platform

#include "platform/pipe.h"

#include <utility>

namespace platform {

// What both systems share; opening, reading, writing and closing are in posix/ and win32/.

Pipe::Pipe(Pipe&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

common::Result<std::string> Pipe::read_to_end() {
  std::string all;
  char buffer[8192];
  for (;;) {
    const std::size_t n = KV_TRY(read(buffer));
    if (n == 0) return all;
    all.append(buffer, n);
  }
}

}  // namespace platform

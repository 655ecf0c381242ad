#pragma once
// One end of a pipe to or from a child process.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace platform {

class Pipe {
 public:
  Pipe() = default;
  // Takes ownership of the descriptor.
  explicit Pipe(int fd) : fd_(fd) {}
  Pipe(Pipe&& other) noexcept;
  Pipe& operator=(Pipe&& other) noexcept;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() { close(); }

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Reads what is there, waiting for at least one byte; 0 at the end of the stream.
  common::Result<std::size_t> read(std::span<char> buffer);
  // Waits at most timeout until a read would not block (bytes are there, or the writer has closed its end).
  common::Result<bool> wait_readable(std::chrono::milliseconds timeout);
  // Reads until the writer closes its end.
  common::Result<std::string> read_to_end();
  // Writes all bytes. Writing to a reader that has gone is an error ("Broken pipe"), not a signal.
  common::Status write(std::string_view bytes);
  void close();

 private:
  int fd_ = -1;
};

}  // namespace platform

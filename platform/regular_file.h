#pragma once
// A regular file open for reading (internal to platform/): what files.cpp reads through on each system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "common/result.h"

namespace platform {

class RegularFile {
 public:
  // None when nothing exists at the path. Anything but a regular file is refused at once ("не обычный файл",
  // "это папка, а не файл"), without waiting for a writer. Errors carry the system's text alone.
  static common::Result<std::optional<RegularFile>> open(const std::filesystem::path& path);
  // The system's text for a file that is not there.
  static common::Error missing();

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // Up to buffer.size() bytes; 0 at the end.
  common::Result<std::size_t> read(std::span<char> buffer);
  common::Status seek(std::uint64_t offset);

 private:
  explicit RegularFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // a descriptor or a HANDLE; -1 when moved from
};

}  // namespace platform

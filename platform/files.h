#pragma once
// Files: reading them whole or in part, and opening them for appending.

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/result.h"

namespace platform {

// A path from UTF-8 text (an argument, a name in a project file). On Windows a path built from a plain string
// would read it in the ANSI code page; path::string() gives UTF-8 back on every system.
inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The path when a regular file is there, else an empty path.
inline std::filesystem::path existing_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? path : std::filesystem::path();
}

// A path's UTF-8 text; none for a name that has none: bytes that are not UTF-8 (Linux), an unpaired surrogate
// (Windows).
std::optional<std::string> utf8_text(const std::filesystem::path& path);

// Only regular files are read: a FIFO, a device or a folder is refused at once ("не обычный файл", "это папка, а не
// файл"), so that a path the user names never blocks the program waiting for a writer.

// The whole file; none when nothing exists at the path. With a limit, a file longer than that many MiB is refused
// ("файл больше {} МБ") without reading the rest. Errors carry the system's text alone; callers name the file.
common::Result<std::optional<std::string>> read_file(const std::filesystem::path& path,
                                                     std::optional<std::uint32_t> limit_mb = std::nullopt);

// Up to `count` bytes from `offset`; fewer where the file ends. A missing file is an error.
common::Result<std::vector<std::uint8_t>> read_file_part(const std::filesystem::path& path, std::uint64_t offset,
                                                         std::size_t count);

// Opens a file for appending, creating it when missing; child programs do not inherit it. The caller closes it
// with std::fclose.
common::Result<std::FILE*> open_for_append(const std::filesystem::path& path);

}  // namespace platform

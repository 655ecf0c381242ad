#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

using win32::Handle;

common::Error system_error(DWORD code) { return common::Error(win32::error_text(code)); }

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Opens a file for reading, refusing anything but a regular file on disk; none when nothing exists at the path.
// Opening a pipe or a device by name never waits for a writer here, and a folder opens (backup semantics) so that
// it can be told apart.
common::Result<std::optional<Handle>> open_regular(const std::filesystem::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    if (is_missing(code)) return std::optional<Handle>();
    return system_error(code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return common::Error("не обычный файл");
  if (!GetFileInformationByHandle(file.get(), &info)) return system_error(GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return common::Error("это папка, а не файл");
  return std::optional<Handle>(std::move(file));
}

common::Result<std::size_t> read_some(const Handle& file, std::span<char> buffer) {
  DWORD n = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(file.get(), buffer.data(), wanted, &n, nullptr)) return system_error(GetLastError());
  return static_cast<std::size_t>(n);
}

}  // namespace

common::Result<std::optional<std::string>> read_file(const std::filesystem::path& path,
                                                     std::optional<std::uint32_t> limit_mb) {
  auto opened = KV_TRY(open_regular(path));
  if (!opened) return std::optional<std::string>();
  const Handle file = std::move(*opened);
  const std::uint64_t limit = limit_mb ? std::uint64_t{*limit_mb} << 20 : UINT64_MAX;
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t n = KV_TRY(read_some(file, buffer));
    if (n == 0) break;
    text.append(buffer, n);
    if (text.size() > limit) return common::Error::format("файл больше {} МБ", *limit_mb);
  }
  return std::optional<std::string>(std::move(text));
}

common::Result<std::vector<std::uint8_t>> read_file_part(const std::filesystem::path& path, std::uint64_t offset,
                                                         std::size_t count) {
  auto opened = KV_TRY(open_regular(path));
  if (!opened) return system_error(ERROR_FILE_NOT_FOUND);
  const Handle file = std::move(*opened);
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN)) return system_error(GetLastError());
  std::vector<std::uint8_t> bytes(count);
  std::size_t done = 0;
  while (done < count) {
    const std::span<char> rest(reinterpret_cast<char*>(bytes.data()) + done, count - done);
    const std::size_t n = KV_TRY(read_some(file, rest));
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

common::Result<std::FILE*> open_for_append(const std::filesystem::path& path) {
  // "N": child programs do not inherit it.
  std::FILE* file = _wfopen(path.c_str(), L"abN");
  if (file == nullptr) return system_error(GetLastError());
  return file;
}

}  // namespace platform

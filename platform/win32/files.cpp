/*
 * Opens regular files for reading through Win32 handles, opens append streams and turns paths into
 * UTF-8. RegularFile::open lets a file through only after checking its type, and reports a missing
 * one as an empty optional rather than an error. The object then owns the handle, which read and
 * seek share along with its file position, and the destructor closes it. Failed system calls come
 * back as errors carrying the system's text.
 */
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/regular_file.h"
#include "platform/win32/system_error.h"

namespace platform {
namespace {

common::Error system_error(DWORD code) { return common::Error(win32::error_text(code)); }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// A pipe or a device opened by name never waits for a writer here; a folder opens (backup semantics) so that it
// can be told apart.
common::Result<std::optional<RegularFile>> RegularFile::open(const std::filesystem::path& path) {
  // Full sharing lets other programs write, rename or delete the file while it is open here.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<RegularFile>();
    return system_error(code);
  }
  // The handle gets its owner before the checks, so each error return below closes it.
  RegularFile file(reinterpret_cast<std::intptr_t>(handle));
  if (GetFileType(handle) != FILE_TYPE_DISK) return common::Error("не обычный файл");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return system_error(GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return common::Error("это папка, а не файл");
  return std::optional<RegularFile>(std::move(file));
}

common::Error RegularFile::missing() { return system_error(ERROR_FILE_NOT_FOUND); }

// The moved-from object keeps -1, the integer form of INVALID_HANDLE_VALUE, and its destructor
// closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

RegularFile::~RegularFile() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

common::Result<std::size_t> RegularFile::read(std::span<char> buffer) {
  DWORD n = 0;
  // ReadFile counts in 32 bits, so one call asks for at most 1 GiB: a 3 GiB buffer takes several
  // calls. A result of 0 for a non-empty buffer means the end of the file.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(handle_of(handle_), buffer.data(), wanted, &n, nullptr)) return system_error(GetLastError());
  return static_cast<std::size_t>(n);
}

common::Status RegularFile::seek(std::uint64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handle_of(handle_), position, nullptr, FILE_BEGIN)) return system_error(GetLastError());
  return common::ok();
}

common::Result<std::FILE*> open_for_append(const std::filesystem::path& path) {
  // "N": child programs do not inherit it.
  std::FILE* file = _wfopen(path.c_str(), L"abN");
  if (file == nullptr) return system_error(GetLastError());
  return file;
}

std::optional<std::string> utf8_text(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  if (name.empty()) return std::string();
  const int size = static_cast<int>(name.size());
  // The first call only measures. The size is passed explicitly, so no terminator is counted: a
  // lone "é" gives 2. An unpaired surrogate makes the call return 0, hence the nullopt; the empty
  // name is answered earlier because a zero size would fail as well.
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), size, nullptr, 0, nullptr, nullptr);
  if (length == 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace platform

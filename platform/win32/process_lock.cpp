#include "platform/process_lock.h"

#include <charconv>
#include <string>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

// The byte whose lock is the lock, far beyond the id at the start of the file: others read the id meanwhile, and a
// locked range cannot be read.
constexpr DWORD kLockedByte = 1u << 30;

HANDLE lock_file_handle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// The process id the file holds; 0 when none is written (yet).
std::uint32_t written_process(HANDLE file) {
  char text[16];
  OVERLAPPED at{};
  DWORD n = 0;
  std::uint32_t id = 0;
  if (ReadFile(file, text, sizeof text, &n, &at) && n > 0) std::from_chars(text, text + n, id);
  return id;
}

}  // namespace

// A byte range locked through a handle stays locked until that handle closes, which the system does for a process
// that ends, however it ends.
common::Result<ProcessLock> ProcessLock::take(const std::filesystem::path& path) {
  win32::Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win32::last_error(path.string());
  OVERLAPPED at{};
  at.Offset = kLockedByte;
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION) return win32::system_error(path.string(), code);
    return ProcessLock(path, kNone, holder_id([&] { return written_process(file.get()); }));
  }
  const std::uint32_t id = GetCurrentProcessId();
  const std::string text = std::to_string(id) + "\r\n";
  DWORD written = 0;
  if (SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(file.get()) ||
      !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size())
    return win32::last_error(path.string());
  return ProcessLock(path, reinterpret_cast<std::intptr_t>(file.release()), id);
}

void ProcessLock::release() {
  if (file_ == kNone) return;
  CloseHandle(lock_file_handle(std::exchange(file_, kNone)));
}

}  // namespace platform

/*
 * Supplies the Windows side of replacing a file through a temporary one. Bytes go into a newly
 * created file and are flushed to disk, and the commit then renames that file over the target. The
 * process check tells whether the owner of a process id still runs. Failures are turned from
 * Windows error codes into error values.
 */
#include "platform/atomic_file.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/staging.h"
#include "platform/win32/system_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

common::Error system_error(DWORD code) { return common::Error(win32::error_text(code)); }

}  // namespace

namespace staging {

unsigned long process_id() { return GetCurrentProcessId(); }

bool process_gone(unsigned long pid) {
  const win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  // Windows reports an invalid parameter when no process has that id. Any other failure, such as
  // denied access, counts as still running.
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so its exit code
  // decides.
  return GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE;
}

common::Status remove_file(const fs::path& path) {
  if (!DeleteFileW(path.c_str())) {
    const DWORD code = GetLastError();
    // A file that is already absent counts as removed.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return system_error(code);
  }
  return common::ok();
}

common::Status write_new_file(const fs::path& path, std::string_view bytes) {
  // CREATE_NEW fails if the name exists, so an existing file is never overwritten, and the zero
  // share mode keeps others out while it is written.
  win32::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return system_error(GetLastError());
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit length, so large data goes in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three writes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return system_error(GetLastError());
    bytes.remove_prefix(written);
  }
  // The contents must reach the disk before a rename makes them visible under the final name.
  if (!FlushFileBuffers(file.get())) return system_error(GetLastError());
  return common::ok();
}

common::Error link_loop() { return system_error(ERROR_CANT_RESOLVE_FILENAME); }

}  // namespace staging

common::Status StagedFile::commit() const {
  // Write-through: the rename is on disk when the call returns.
  if (!MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return system_error(GetLastError()).context(fmt::format("не удалось заменить {}", target_.string()));
  }
  return common::ok();
}

}  // namespace platform

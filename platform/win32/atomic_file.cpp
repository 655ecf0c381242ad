#include "platform/atomic_file.h"

#include <atomic>

#include <fmt/format.h>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using win32::Handle;

// As many links as Linux follows in one lookup.
constexpr int kMaxLinks = 40;

common::Error system_error(DWORD code) { return common::Error(win32::error_text(code)); }

// A new file: anything already at the path makes it fail rather than be written through.
common::Status write_new_file(const fs::path& path, std::string_view bytes) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return system_error(GetLastError());
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return system_error(GetLastError());
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return system_error(GetLastError());
  return common::ok();
}

}  // namespace

fs::path temp_path_for(const fs::path& target, TempName naming) {
  fs::path temp = target;
  if (naming == TempName::Appended) {
    temp += ".tmp";
  } else {
    static std::atomic<unsigned> counter{0};
    temp.replace_extension(fmt::format("{}-{}.tmp", GetCurrentProcessId(), counter.fetch_add(1)));
  }
  return temp;
}

common::Result<fs::path> resolve_links(const fs::path& path) {
  fs::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
    const fs::path next = fs::read_symlink(current, error);
    if (error) {
      return common::Error(error.message()).context(fmt::format("не удалось прочитать ссылку {}", current.string()));
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return system_error(ERROR_CANT_RESOLVE_FILENAME)
      .context(fmt::format("не удалось прочитать ссылку {}", path.string()));
}

common::Result<StagedFile> stage(const fs::path& path, std::string_view bytes, TempName naming) {
  const fs::path target = KV_TRY(resolve_links(path));
  const auto folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return common::Error(error.message()).context(fmt::format("не удалось создать {}", folder.string()));
  }
  auto temp = temp_path_for(target, naming);
  if (!DeleteFileW(temp.c_str())) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      return system_error(code).context(fmt::format("не удалось удалить {}", temp.string()));
    }
  }
  if (auto written = write_new_file(temp, bytes); !written.ok()) {
    DeleteFileW(temp.c_str());
    return std::move(written).error().context(fmt::format("не удалось записать {}", temp.string()));
  }
  return StagedFile(target, std::move(temp));
}

common::Status StagedFile::commit() const {
  // Write-through: the rename is on disk when the call returns.
  if (!MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return system_error(GetLastError()).context(fmt::format("не удалось заменить {}", target_.string()));
  }
  return common::ok();
}

common::Status write_atomic(const fs::path& target, std::string_view bytes, TempName naming) {
  const StagedFile staged = KV_TRY(stage(target, bytes, naming));
  return staged.commit();
}

}  // namespace platform

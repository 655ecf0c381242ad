#include "sty-format/save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sty-format/style.h"

namespace sty_format {

namespace {

common::Error os_error(const char* what, const std::filesystem::path& path, int code) {
  return common::Error(std::system_category().message(code)).context(fmt::format("{} \"{}\"", what, path.string()));
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  auto result = path;
  result += suffix;
  return result;
}

// Writes the bytes to a file opened with the given flags and syncs them to disk.
common::Status write_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | flags, 0644);
  if (fd < 0) return os_error("не удалось создать", path, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      return os_error("не удалось записать", path, code);
    }
    done += std::size_t(n);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return os_error("не удалось записать", path, code);
  }
  if (::close(fd) != 0) return os_error("не удалось записать", path, errno);
  return common::ok();
}

common::Status copy_to_backup(const std::filesystem::path& from, const std::filesystem::path& backup) {
  std::ifstream in(from, std::ios::binary);
  std::vector<std::uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return os_error("не удалось прочитать", from, errno);
  return write_synced(backup, old, O_CREAT | O_EXCL);
}

void sync_folder(const std::filesystem::path& path) {
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

common::Status save_with_backup(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  const auto backup = with_suffix(path, ".bak");
  if (std::filesystem::exists(path, ec) && !std::filesystem::exists(std::filesystem::symlink_status(backup, ec))) {
    if (auto copied = copy_to_backup(path, backup); !copied) return copied;
  }
  // A stale temporary file (or a link planted there) is removed, not written through.
  const auto temporary = with_suffix(path, ".tmp");
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return os_error("не удалось удалить", temporary, errno);
  if (auto written = write_synced(temporary, bytes, O_CREAT | O_EXCL); !written) return written;
  if (::rename(temporary.c_str(), path.c_str()) != 0) return os_error("не удалось заменить", path, errno);
  sync_folder(path);
  return common::ok();
}

common::Status save_style(const std::filesystem::path& path, const Style& style) {
  const auto problems = style.validate();
  if (!problems.empty()) return common::Error(fmt::format("стиль не сохранён: {}", fmt::join(problems, "; ")));
  return save_with_backup(path, style.write());
}

}  // namespace sty_format

#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Linux follows at most 40 links in one lookup.
constexpr int kMaxLinks = 40;

common::Error system_error(int error) { return common::Error(std::generic_category().message(error)); }

common::Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return system_error(errno);
  return common::ok();
}

// A new file: a link or anything else planted at the path makes it fail rather than be written through.
common::Status write_new_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return system_error(errno);
  auto status = write_all(fd, bytes);
  if (::close(fd) != 0 && status.ok()) status = system_error(errno);
  return status;
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path temp_path_for(const fs::path& target, TempName naming) {
  fs::path temp = target;
  if (naming == TempName::Appended) {
    temp += ".tmp";
  } else {
    static std::atomic<unsigned> counter{0};
    temp.replace_extension(fmt::format("{}-{}.tmp", ::getpid(), counter.fetch_add(1)));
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
  return system_error(ELOOP).context(fmt::format("не удалось прочитать ссылку {}", path.string()));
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
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return system_error(errno).context(fmt::format("не удалось удалить {}", temp.string()));
  }
  if (auto written = write_new_file(temp, bytes); !written.ok()) {
    ::unlink(temp.c_str());
    return std::move(written).error().context(fmt::format("не удалось записать {}", temp.string()));
  }
  return StagedFile(target, std::move(temp));
}

common::Status StagedFile::commit() const {
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    return system_error(errno).context(fmt::format("не удалось заменить {}", target_.string()));
  }
  sync_folder(target_.parent_path());
  return common::ok();
}

common::Status write_atomic(const fs::path& target, std::string_view bytes, TempName naming) {
  const StagedFile staged = KV_TRY(stage(target, bytes, naming));
  return staged.commit();
}

}  // namespace platform

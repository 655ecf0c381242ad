/*
 * Replaces a file by writing the new bytes to a temporary neighbour, flushing them, and renaming
 * that file over the target. write_atomic runs stage and then commit; a caller that uses the two
 * itself must keep that order. The flush comes before the rename because a crash could otherwise
 * leave the target's name on incomplete data.
 */
#include "app/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace kelvane::config {
namespace {

common::Error system_error(int error) { return common::Error(std::error_code(error, std::system_category()).message()); }

common::Status write_all(int fd, std::string_view bytes) {
  // write may take fewer bytes than it was given, so the loop drops what was taken and carries on;
  // after EINTR the same bytes are tried again.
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

common::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return system_error(errno);
  auto status = write_all(fd, bytes);
  // close can report a failure too, but an error from write_all came first and is the one kept.
  if (::close(fd) != 0 && status.ok()) status = system_error(errno);
  return status;
}

void sync_folder(const std::filesystem::path& folder) {
  // An empty folder means the target has a bare file name, so the current folder is flushed.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = target;
  // For settings.json in process 812 this gives settings.812-0.tmp, then settings.812-1.tmp.
  temp.replace_extension(fmt::format("{}-{}.tmp", ::getpid(), counter.fetch_add(1)));
  return temp;
}

common::Result<StagedFile> stage(const std::filesystem::path& target, std::string_view bytes) {
  const auto folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return common::Error(error.message()).context(fmt::format("не удалось создать {}", folder.string()));
  }
  auto temp = temp_path_for(target);
  if (auto written = write_file(temp, bytes); !written.ok()) {
    // A failed removal is ignored so that the caller gets the write error.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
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

common::Status write_atomic(const std::filesystem::path& target, std::string_view bytes) {
  const StagedFile staged = KV_TRY(stage(target, bytes));
  return staged.commit();
}

}  // namespace kelvane::config

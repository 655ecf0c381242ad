/*
 * The POSIX side of replacing a file in one step: new content is written and synced under its own
 * name, then renamed over the target. Syncing before the rename means that a crash leaves the old
 * file or the complete new one.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "platform/posix/system_error.h"
#include "platform/staging.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using posix::system_error;

common::Status write_all(int fd, std::string_view bytes) {
  // One write may take only part of the bytes; the loop goes on with the rest.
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

void sync_folder(const fs::path& folder) {
  // A target such as "a.txt" has an empty parent path, which stands for the current folder.
  // Failures are dropped, since the rename has already happened.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

namespace staging {

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

bool process_gone(unsigned long pid) {
  // kill() takes 0 and negative ids as process groups, so numbers that would become one are turned
  // away.
  if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

common::Status remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return system_error(errno);
  return common::ok();
}

common::Status write_new_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return system_error(errno);
  auto status = write_all(fd, bytes);
  // An earlier write error is kept over one from close.
  if (::close(fd) != 0 && status.ok()) status = system_error(errno);
  return status;
}

common::Error link_loop() { return system_error(ELOOP); }

}  // namespace staging

common::Status StagedFile::commit() const {
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    return system_error(errno).context(fmt::format("не удалось заменить {}", target_.string()));
  }
  sync_folder(target_.parent_path());
  return common::ok();
}

}  // namespace platform

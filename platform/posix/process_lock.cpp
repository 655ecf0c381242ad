#include "platform/process_lock.h"

#include <cerrno>
#include <charconv>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/system_error.h"

namespace platform {
namespace {

using posix::system_error;

// Closes the lock file's descriptor when it goes out of scope, unless released.
struct LockDescriptor {
  int fd;
  ~LockDescriptor() {
    if (fd >= 0) close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// The process id the file holds; 0 when none is written (yet).
std::uint32_t written_id(int fd) {
  char text[16];
  const ssize_t n = pread(fd, text, sizeof text, 0);
  std::uint32_t id = 0;
  if (n > 0) std::from_chars(text, text + n, id);
  return id;
}

bool same_lock_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

// flock() locks the open file, and the lock ends when its last descriptor closes: with the process, however it ends.
// A holder removes the file before it lets go, so a taker checks that the file it locked is still the one at the
// path; one that a leaving holder removed meanwhile is tried again under the path.
common::Result<ProcessLock> ProcessLock::take(const std::filesystem::path& path) {
  for (;;) {
    LockDescriptor file{open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
    if (file.fd < 0) return system_error(path.string(), errno);
    if (flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return system_error(path.string(), errno);
      return ProcessLock(path, kNone, holder_id([&] { return written_id(file.fd); }));
    }
    struct stat locked {}, named {};
    if (fstat(file.fd, &locked) != 0) return system_error(path.string(), errno);
    if (stat(path.c_str(), &named) != 0 || !same_lock_file(locked, named)) continue;
    const auto id = static_cast<std::uint32_t>(getpid());
    const std::string text = std::to_string(id) + "\n";
    if (ftruncate(file.fd, 0) != 0 || pwrite(file.fd, text.data(), text.size(), 0) != ssize_t(text.size()))
      return system_error(path.string(), errno);
    return ProcessLock(path, file.release(), id);
  }
}

void ProcessLock::release() {
  if (file_ == kNone) return;
  unlink(path_.c_str());
  close(static_cast<int>(std::exchange(file_, kNone)));
}

}  // namespace platform

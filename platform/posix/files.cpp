/*
 * Opens, reads and seeks regular files through a descriptor that RegularFile owns, and offers
 * append streams and a UTF-8 view of paths. RegularFile::open turns away folders and devices
 * before a caller can read from them. System failures come back as errors built from errno.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "common/text.h"
#include "platform/console_io.h"
#include "platform/posix/system_error.h"
#include "platform/regular_file.h"

namespace platform {
namespace {

using posix::system_error;

}  // namespace

// The open itself does not wait: opening a FIFO for reading otherwise blocks until some writer opens it.
common::Result<std::optional<RegularFile>> RegularFile::open(const std::filesystem::path& path) {
  // The descriptor goes straight into its owner, so the error returns below close it.
  RegularFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  const int fd = static_cast<int>(file.handle_);
  if (fd < 0) {
    // A missing file is an empty optional and not an error; callers that need one can use
    // missing().
    if (errno == ENOENT) return std::optional<RegularFile>();
    return system_error(errno);
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) return system_error(errno);
  if (S_ISDIR(status.st_mode)) return common::Error("это папка, а не файл");
  if (!S_ISREG(status.st_mode)) return common::Error("не обычный файл");
  // Reads of a regular file never wait anyway; back to blocking mode all the same.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::optional<RegularFile>(std::move(file));
}

common::Error RegularFile::missing() { return system_error(ENOENT); }

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
RegularFile::RegularFile(RegularFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

RegularFile::~RegularFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

common::Result<std::size_t> RegularFile::read(std::span<char> buffer) {
  return read_some(static_cast<int>(handle_), buffer);
}

common::Status RegularFile::seek(std::uint64_t offset) {
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) return system_error(errno);
  return common::ok();
}

common::Result<std::FILE*> open_for_append(const std::filesystem::path& path) {
  // "a" creates a missing file and writes at its end; "e" keeps the descriptor from programs
  // started later.
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (file == nullptr) return system_error(errno);
  return file;
}

std::optional<std::string> utf8_text(const std::filesystem::path& path) {
  if (!common::text::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

}  // namespace platform

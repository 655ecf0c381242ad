#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/console_io.h"

namespace platform {
namespace {

common::Error system_error(int error) { return common::Error(std::generic_category().message(error)); }

// A descriptor closed when the reading ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens a file for reading, refusing anything but a regular file; none when nothing exists at the path. The open
// itself does not wait: opening a FIFO for reading otherwise blocks until some writer opens it.
common::Result<std::optional<Descriptor>> open_regular(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<Descriptor>();
    return system_error(errno);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return system_error(errno);
  if (S_ISDIR(status.st_mode)) return common::Error("это папка, а не файл");
  if (!S_ISREG(status.st_mode)) return common::Error("не обычный файл");
  // Reads of a regular file never wait anyway; back to blocking mode all the same.
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return std::optional<Descriptor>(std::move(file));
}

}  // namespace

common::Result<std::optional<std::string>> read_file(const std::filesystem::path& path,
                                                     std::optional<std::uint32_t> limit_mb) {
  auto opened = KV_TRY(open_regular(path));
  if (!opened) return std::optional<std::string>();
  const Descriptor file = std::move(*opened);
  const std::uint64_t limit = limit_mb ? std::uint64_t{*limit_mb} << 20 : UINT64_MAX;
  std::string text;
  char buffer[65536];
  for (;;) {
    const std::size_t n = KV_TRY(read_some(file.get(), buffer));
    if (n == 0) break;
    text.append(buffer, n);
    if (text.size() > limit) return common::Error::format("файл больше {} МБ", *limit_mb);
  }
  return std::optional<std::string>(std::move(text));
}

common::Result<std::vector<std::uint8_t>> read_file_part(const std::filesystem::path& path, std::uint64_t offset,
                                                         std::size_t count) {
  auto opened = KV_TRY(open_regular(path));
  if (!opened) return system_error(ENOENT);
  const Descriptor file = std::move(*opened);
  if (::lseek(file.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return system_error(errno);
  std::vector<std::uint8_t> bytes(count);
  std::size_t done = 0;
  while (done < count) {
    const std::span<char> rest(reinterpret_cast<char*>(bytes.data()) + done, count - done);
    const std::size_t n = KV_TRY(read_some(file.get(), rest));
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

common::Result<std::FILE*> open_for_append(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (file == nullptr) return system_error(errno);
  return file;
}

}  // namespace platform

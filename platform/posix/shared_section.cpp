/*
 * Creates or opens named shared memory and maps it for reading and writing. Both paths check the
 * name, get a descriptor, map it and let the descriptor close, as the mapping outlives it. Only a
 * section from create owns the name and unlinks it on release; moving a section hands that duty
 * on, so the name is removed once.
 */
#include "platform/shared_section.h"

#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/system_error.h"

namespace platform {
namespace {

using posix::system_error;

// is_map_error recognises a failed mapping by this prefix, so map must report its errors with it.
constexpr std::string_view kMapCall = "mmap";

// Shared memory objects are named "/name" with no further slash.
common::Result<std::string> object_name(std::string_view name) {
  // A zero byte would end the C string early and name another object. With NAME_MAX at 255, 254
  // characters still fit once the slash is added.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      name.size() >= NAME_MAX)
    return common::Error::format("invalid shared memory name \"{}\"", name);
  return "/" + std::string(name);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

common::Result<void*> map(int fd, std::size_t size) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return system_error(kMapCall, errno);
  return data;
}

}  // namespace

common::Result<SharedSection> SharedSection::create(std::string_view name, std::size_t size) {
  const std::string object = KV_TRY(object_name(name));
  if (size == 0) return common::Error("shared memory of 0 bytes");
  // O_EXCL makes an existing name an error, so the failure path below can't unlink an object that
  // someone else created.
  Descriptor fd{shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (fd.fd < 0) return system_error(object, errno);
  // A new object has 0 bytes and must get its size before it is mapped. The lambda joins both
  // failures so that the name is removed in one place.
  auto mapped = [&]() -> common::Result<void*> {
    if (ftruncate(fd.fd, static_cast<off_t>(size)) != 0) return system_error("ftruncate", errno);
    return map(fd.fd, size);
  }();
  if (!mapped) {
    shm_unlink(object.c_str());
    return std::move(mapped).error();
  }
  return SharedSection(std::string(name), *mapped, size, true);
}

common::Result<SharedSection> SharedSection::open(std::string_view name, std::size_t size) {
  const std::string object = KV_TRY(object_name(name));
  if (size == 0) return common::Error("shared memory of 0 bytes");
  Descriptor fd{shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0)};
  if (fd.fd < 0) return system_error(object, errno);
  // Touching pages beyond the object's end would kill us with SIGBUS.
  struct stat info {};
  if (fstat(fd.fd, &info) != 0) return system_error("fstat", errno);
  // The sign is checked first because a negative size would turn huge in the cast. A larger object
  // passes: 4096 bytes satisfy a request for 64.
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) < size)
    return common::Error::format("{}: holds {} bytes, {} needed", object, info.st_size, size);
  void* data = KV_TRY(map(fd.fd, size));
  return SharedSection(std::string(name), data, size, false);
}

SharedSection::SharedSection(SharedSection&& other) noexcept
    : name_(std::move(other.name_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      owner_(std::exchange(other.owner_, false)) {}

SharedSection& SharedSection::operator=(SharedSection&& other) noexcept {
  if (this != &other) {
    // The old mapping and name must go before the members are overwritten, since release needs
    // them.
    release();
    name_ = std::move(other.name_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    owner_ = std::exchange(other.owner_, false);
  }
  return *this;
}

SharedSection::~SharedSection() { release(); }

// Safe to repeat: the cleared pointer and owner flag turn a second call into a no-op.
void SharedSection::release() {
  if (data_ != nullptr) munmap(std::exchange(data_, nullptr), size_);
  remove_name();
  size_ = 0;
}

// Unlinking removes only the name; existing mappings stay usable until they are unmapped.
void SharedSection::remove_name() {
  if (owner_) remove_name(name_);
  owner_ = false;
}

void SharedSection::remove_name(std::string_view name) {
  if (const auto object = object_name(name)) shm_unlink(object->c_str());
}

// The colon must follow directly: "mmap: " plus the system's text matches, a bare "mmap" does not.
bool is_map_error(const common::Error& error) {
  const std::string& message = error.messages().back();
  return message.size() > kMapCall.size() && message.compare(0, kMapCall.size(), kMapCall) == 0 &&
         message[kMapCall.size()] == ':';
}

}  // namespace platform

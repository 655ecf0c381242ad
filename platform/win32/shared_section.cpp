/*
 * Shares a block of memory between processes under a name. One process creates the section with a
 * size, and others open it by name, stating the size they need. Both paths hold the mapping in a
 * scoped handle until a view is mapped, then hand view and handle to a SharedSection, whose
 * release gives both back. Errors from the mapping step carry the call's name, by which
 * is_map_error recognizes them.
 */
#include "platform/shared_section.h"

#include <utility>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

// The call whose failure is_map_error tells apart from the others.
constexpr std::string_view kMapCall = "MapViewOfFile";

}  // namespace

// A paging-file mapping. The name lives as long as any process holds the mapping open; the creator's release
// closes its handle like every other.

common::Result<SharedSection> SharedSection::create(std::string_view name, std::size_t size) {
  const std::string shown(name);
  if (size == 0) return common::Error("shared memory of 0 bytes");
  // Held in a variable to the end of the function, so that freeing it cannot disturb the error
  // code read after the call.
  const std::wstring wide_name = win32::wide(name);
  // Widened first because a shift by 32 is undefined where size_t has 32 bits.
  const auto size64 = static_cast<std::uint64_t>(size);
  win32::Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                           static_cast<DWORD>(size64 >> 32), static_cast<DWORD>(size64),
                                           wide_name.c_str()));
  if (!mapping) return win32::last_error(shown);
  // An existing section of that name would be opened with its old size and contents, so it is
  // refused here; the scoped handle closes it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return win32::system_error(shown, ERROR_ALREADY_EXISTS);
  void* data = MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (data == nullptr) return win32::last_error(kMapCall);
  SharedSection section(shown, data, size, true);
  section.mapping_ = mapping.release();
  return section;
}

common::Result<SharedSection> SharedSection::open(std::string_view name, std::size_t size) {
  const std::string shown(name);
  if (size == 0) return common::Error("shared memory of 0 bytes");
  win32::Handle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, win32::wide(name).c_str()));
  if (!mapping) return win32::last_error(shown);
  // Length 0 maps the whole section, so that its extent can be measured below.
  void* data = MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (data == nullptr) return win32::last_error(kMapCall);
  MEMORY_BASIC_INFORMATION region{};
  // RegionSize counts whole pages: with 4096-byte pages, a section created with 5000 bytes
  // measures 8192.
  if (VirtualQuery(data, &region, sizeof region) == 0 || region.RegionSize < size) {
    // No SharedSection owns the view yet, so it is unmapped by hand.
    UnmapViewOfFile(data);
    return common::Error::format("{}: the section is smaller than {} bytes", shown, size);
  }
  SharedSection section(shown, data, size, false);
  section.mapping_ = mapping.release();
  return section;
}

SharedSection::SharedSection(SharedSection&& other) noexcept
    : name_(std::move(other.name_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      owner_(std::exchange(other.owner_, false)),
      mapping_(std::exchange(other.mapping_, nullptr)) {}

SharedSection& SharedSection::operator=(SharedSection&& other) noexcept {
  if (this != &other) {
    release();
    name_ = std::move(other.name_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    owner_ = std::exchange(other.owner_, false);
    mapping_ = std::exchange(other.mapping_, nullptr);
  }
  return *this;
}

SharedSection::~SharedSection() { release(); }

// Clears what it gives back, so a second call, or the destructor after a move, finds nothing to
// do.
void SharedSection::release() {
  if (data_ != nullptr) UnmapViewOfFile(std::exchange(data_, nullptr));
  if (mapping_ != nullptr) CloseHandle(std::exchange(mapping_, nullptr));
  size_ = 0;
  owner_ = false;
}

// A mapping's name lives as long as a handle to it: Windows cannot take it back early.
void SharedSection::remove_name() {}
void SharedSection::remove_name(std::string_view) {}

bool is_map_error(const common::Error& error) {
  const std::string& message = error.messages().back();
  // The colon is the one system_error puts after the call's name. The size test comes first so
  // that the index stays within the message.
  return message.size() > kMapCall.size() && message.compare(0, kMapCall.size(), kMapCall) == 0 &&
         message[kMapCall.size()] == ':';
}

}  // namespace platform

#pragma once
// A named block of memory shared between processes (also between 32-bit and 64-bit ones).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace platform {

class SharedSection {
 public:
  // Makes a new zero-filled section of size bytes, readable and writable by this user only. Fails when the name
  // is taken. The creator owns the name: it disappears when the creator's section is destroyed.
  static common::Result<SharedSection> create(std::string_view name, std::size_t size);
  // Maps the first size bytes of a section another process created; fails when it is smaller.
  static common::Result<SharedSection> open(std::string_view name, std::size_t size);

  SharedSection(SharedSection&& other) noexcept;
  SharedSection& operator=(SharedSection&& other) noexcept;
  SharedSection(const SharedSection&) = delete;
  SharedSection& operator=(const SharedSection&) = delete;
  ~SharedSection();

  std::byte* data() const { return static_cast<std::byte*>(data_); }
  std::size_t size() const { return size_; }
  const std::string& name() const { return name_; }

  // Removes the name now, a right of the creator: the memory stays mapped here and wherever it is open, but no
  // one can open it any more. Nothing when the name is already gone.
  void remove_name();
  // Removes the name of a section another process created, for a process that has it open and whose creator
  // leaves that to it. Nothing when the name is already gone (and on Windows, where a name lives with its handles).
  static void remove_name(std::string_view name);

 private:
  SharedSection(std::string name, void* data, std::size_t size, bool owner)
      : name_(std::move(name)), data_(data), size_(size), owner_(owner) {}
  void release();

  std::string name_;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool owner_ = false;
#ifdef _WIN32
  void* mapping_ = nullptr;  // the file mapping's handle
#endif
};

// Whether an error of create or open is the failure to map the memory (rather than to find or make the section).
bool is_map_error(const common::Error& error);

}  // namespace platform

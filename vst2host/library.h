#pragma once
// A loaded plug-in library: dlopen with immediate binding and local symbols, unloaded on destruction.

#include <filesystem>
#include <utility>

#include "common/result.h"

namespace vst2host::plugin {

class Library {
 public:
  // The error carries the loader's own text.
  static common::Result<Library> open(const std::filesystem::path& path);

  Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Library& operator=(Library&& other) noexcept;
  ~Library();

  // Unloads now; the symbols become invalid.
  void close();

  // The exported symbol, or null.
  void* symbol(const char* name) const;

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace vst2host::plugin

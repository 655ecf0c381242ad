#pragma once
// A shared library loaded at run time.

#include <filesystem>
#include <string>

#include "common/result.h"

namespace platform {

class DynamicLibrary {
 public:
  // Loads the library file at path, resolving all its symbols now and keeping them to itself. A bare file name
  // means the file in the current folder, never a search of the system's library folders.
  static common::Result<DynamicLibrary> open(const std::filesystem::path& path);

  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  // Unloads the library.
  ~DynamicLibrary() { close(); }

  // Unloads the library now; its symbols become invalid.
  void close();

  // The address of an exported symbol; an error when the library does not export it or is closed.
  common::Result<void*> symbol(const std::string& name) const;

  // The system's handle of the loaded library (some plug-in entry functions want it); null when closed.
  void* native_handle() const { return handle_; }

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace platform

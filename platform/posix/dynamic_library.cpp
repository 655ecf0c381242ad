#include "platform/dynamic_library.h"

#include <utility>

#include <dlfcn.h>

namespace platform {
namespace {

// The loader's text for the last failure of this thread.
std::string last_loader_error(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? text : fallback;
}

}  // namespace

common::Result<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path) {
  // dlopen searches the library path for names without a slash; a plug-in file is always meant as given.
  const std::filesystem::path file = path.has_parent_path() ? path : std::filesystem::path(".") / path;
  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return common::Error(last_loader_error("cannot load library"));
  return DynamicLibrary(handle);
}

void DynamicLibrary::close() {
  if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

common::Result<void*> DynamicLibrary::symbol(const std::string& name) const {
  if (handle_ == nullptr) return common::Error::format("{}: library is closed", name);
  dlerror();
  void* address = dlsym(handle_, name.c_str());
  if (address == nullptr) return common::Error(last_loader_error("symbol is null"));
  return address;
}

}  // namespace platform

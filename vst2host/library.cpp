/*
 * Wraps one dlopen handle with a single owner at a time; a moved-from or closed Library holds
 * null.
 */
#include "vst2host/library.h"

#include <dlfcn.h>

namespace vst2host::plugin {

common::Result<Library> Library::open(const std::filesystem::path& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return common::Error(why ? why : "dlopen");
  }
  return Library(handle);
}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    // The old library is unloaded first; the self-check above keeps assignment from closing its
    // own handle.
    if (handle_) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Library::~Library() { close(); }

void Library::close() {
  // Nulling the handle makes a second close harmless.
  if (handle_) dlclose(std::exchange(handle_, nullptr));
}

void* Library::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace vst2host::plugin

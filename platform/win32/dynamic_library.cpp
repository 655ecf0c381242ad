#include "platform/dynamic_library.h"

#include <utility>

#include "platform/win32/system_error.h"

namespace platform {

common::Result<DynamicLibrary> DynamicLibrary::open(const std::filesystem::path& path) {
  // LoadLibrary searches its folders for a bare name and for a relative path alike; a plug-in file is always meant
  // as given, so it is loaded by its full path (a bare name is the file in the current folder). The system's error
  // dialogs stay away while the file loads.
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(path, error);
  if (error) return common::Error(error.message());
  DWORD previous_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
  HMODULE handle = LoadLibraryW(file.c_str());
  const DWORD code = GetLastError();
  SetThreadErrorMode(previous_mode, nullptr);
  if (handle == nullptr) return common::Error(win32::error_text(code));
  return DynamicLibrary(handle);
}

void DynamicLibrary::close() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

common::Result<void*> DynamicLibrary::symbol(const std::string& name) const {
  if (handle_ == nullptr) return common::Error::format("{}: library is closed", name);
  auto address = GetProcAddress(static_cast<HMODULE>(handle_), name.c_str());
  if (address == nullptr) return win32::last_error(name);
  return reinterpret_cast<void*>(address);
}

}  // namespace platform

#pragma once
// VST 3 modules: the binary inside a ".vst3" bundle, loading it with its entry functions, its class factory, and
// the per-thread cache through which instances of one plug-in share one loaded module.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "common/result.h"
#include "platform/dynamic_library.h"
#include "vst3host/abi.h"
#include "vst3host/com.h"

namespace vst3host::module {

// The binary's folder inside a bundle on this platform, and the binary's extension.
#ifdef _WIN32
inline constexpr const char* kBinaryFolder = "x86_64-win";
inline constexpr const char* kBinaryExtension = "vst3";
#else
inline constexpr const char* kBinaryFolder = "x86_64-linux";
inline constexpr const char* kBinaryExtension = "so";
#endif

// The library file to load for a plug-in path: inside a bundle folder (or a link to one)
// Contents/x86_64-linux/{stem}.so (Contents/x86_64-win/{stem}.vst3 on Windows), else the first regular file there
// with that extension in any letter case;
// any other path as it is.
common::Result<std::filesystem::path> resolve_binary(const std::filesystem::path& path);

// One loaded module: its library, the path it was loaded from and one reference to its factory. Dropping it
// releases the factory, calls ModuleExit when exported and unloads the library.
class Module {
 public:
  // Resolves the path, loads the library, calls ModuleEntry (when exported) and takes the factory.
  static common::Result<Module> load(const std::filesystem::path& path);

  Module(Module&& other) noexcept
      : library_(std::exchange(other.library_, std::nullopt)),
        dll_path_(std::move(other.dll_path_)),
        factory_(std::move(other.factory_)) {}
  Module& operator=(Module&&) = delete;
  ~Module();

  // The factory, without a reference added; present while the module lives.
  abi::IPluginFactory* factory() const { return factory_.get(); }
  const std::filesystem::path& dll_path() const { return dll_path_; }

 private:
  Module(platform::DynamicLibrary library, std::filesystem::path dll_path, com::Ptr<abi::IPluginFactory> factory)
      : library_(std::move(library)), dll_path_(std::move(dll_path)), factory_(std::move(factory)) {}

  std::optional<platform::DynamicLibrary> library_;
  std::filesystem::path dll_path_;
  com::Ptr<abi::IPluginFactory> factory_;
};

// The live module of this thread for the plug-in path (keyed by its exact binary path), loaded when none is.
// The cache holds no module alive by itself. Control thread only.
common::Result<std::shared_ptr<Module>> shared(const std::filesystem::path& path);

}  // namespace vst3host::module

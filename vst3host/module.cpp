/*
 * Turns a plug-in path into a loaded module and shares that module between its users on one
 * thread. resolve_binary picks the library file, Module::load opens it, runs its entry function
 * and takes the factory, and shared puts a cache of weak pointers in front of both. The entry
 * function must succeed before the factory is asked for, and teardown runs in the opposite order.
 */
#include "vst3host/module.h"

#include <string>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "common/text.h"

namespace vst3host::module {
namespace {

namespace fs = std::filesystem;

// The first regular file of the folder whose extension is kBinaryExtension in any letter case.
std::optional<fs::path> first_library(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return std::nullopt;
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error)) continue;
    const std::string extension = it->path().extension().string();
    // extension() keeps the dot, so ".SO" is compared as "SO"; the size check drops files with no
    // extension or a bare dot.
    if (extension.size() > 1 &&
        common::text::equals_ascii_case_insensitive(std::string_view(extension).substr(1), kBinaryExtension))
      return it->path();
  }
  return std::nullopt;
}

// Every module alive on this thread, by binary path.
thread_local std::unordered_map<std::string, std::weak_ptr<Module>> MODULES;

}  // namespace

common::Result<fs::path> resolve_binary(const fs::path& path) {
  std::error_code error;
  (void)fs::symlink_status(path, error);
  if (error) return common::Error::format("файл не найден: {}", path.string());
  // A link to a folder is a bundle too: plug-in folders often hold links to bundles.
  if (!fs::is_directory(path, error)) return path;
  const fs::path folder = path / "Contents" / kBinaryFolder;
  // "Foo.vst3/" names the bundle Foo.vst3 too.
  const fs::path bundle = path.has_filename() ? path : path.parent_path();
  // On Linux the bundle Foo.vst3 gives Contents/x86_64-linux/Foo.so, since stem() drops the
  // bundle's own extension.
  const fs::path candidate = folder / (bundle.filename().stem().string() + "." + kBinaryExtension);
  if (fs::is_regular_file(candidate, error)) return candidate;
  if (auto found = first_library(folder)) return *found;
  return common::Error::format("в бандле {} нет бинарника для {}", path.string(), kBinaryFolder);
}

common::Result<Module> Module::load(const fs::path& path) {
  const fs::path dll = KV_TRY(resolve_binary(path));
  auto library = platform::DynamicLibrary::open(dll);
  if (!library.ok())
    return std::move(library).error().context(
        fmt::format("не удалось загрузить {} (32-битный файл или нет зависимостей?)", dll.string()));
  bool entered = false;
  if (auto entry = library->symbol(abi::kModuleEntryName); entry.ok()) {
    const auto call = reinterpret_cast<abi::ModuleEntryProc>(*entry);
#ifdef _WIN32
    const bool accepted = call();
#else
    const bool accepted = call(library->native_handle());
#endif
    if (!accepted) return common::Error::format("{} вернул ошибку", abi::kModuleEntryName);
    entered = true;
  }
  // A module that was entered is exited again before it is unloaded, whatever fails after the entry.
  const auto fail = [&](const char* text) {
    if (auto exit = library->symbol(abi::kModuleExitName); entered && exit.ok())
      reinterpret_cast<abi::ModuleExitProc>(*exit)();
    return common::Error(text);
  };
  auto get_factory = library->symbol(abi::kGetFactoryName);
  if (!get_factory.ok()) return fail("это не VST3-модуль (нет GetPluginFactory)");
  abi::IPluginFactory* factory = reinterpret_cast<abi::GetFactoryProc>(*get_factory)();
  if (!factory) return fail("GetPluginFactory вернул null");
  // adopt takes over the reference that GetPluginFactory returned; adding another would leave the
  // factory unreleased when the module goes.
  return Module(std::move(*library), dll, com::Ptr<abi::IPluginFactory>::adopt(factory));
}

Module::~Module() {
  if (!library_) return;  // moved from
  // The factory's code lives in the library, so it is released before ModuleExit runs, and the
  // library is unloaded last.
  factory_.reset();
  if (auto exit = library_->symbol(abi::kModuleExitName); exit.ok()) reinterpret_cast<abi::ModuleExitProc>(*exit)();
  library_.reset();
}

common::Result<std::shared_ptr<Module>> shared(const fs::path& path) {
  // Keyed by the resolved binary, so a bundle path and the path of the binary inside it can meet
  // in one entry.
  const std::string key = KV_TRY(resolve_binary(path)).string();
  if (const auto found = MODULES.find(key); found != MODULES.end()) {
    if (auto alive = found->second.lock()) return alive;
  }
  // A failed load returns here and leaves the cache as it was. The temporary Module gives up its
  // library when moved from, so its destructor does not call ModuleExit.
  auto module = std::make_shared<Module>(KV_TRY(Module::load(path)));
  // Expired entries are dropped only on a new load, which keeps the map from collecting modules
  // that are gone.
  std::erase_if(MODULES, [](const auto& entry) { return entry.second.expired(); });
  MODULES.insert_or_assign(key, module);
  return module;
}

}  // namespace vst3host::module

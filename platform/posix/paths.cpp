/*
 * Locates programs on disk: the running one through procfs, any other the way a shell searches
 * PATH. When nothing is found the result is an empty path or nullopt.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace platform {
namespace {

// The file type is checked too, because access() with X_OK also succeeds for a folder that may be
// searched.
bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::filesystem::path executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::optional<std::filesystem::path> find_program(const std::filesystem::path& name) {
  const std::string text = name.string();
  if (text.empty()) return std::nullopt;
  if (text.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    // Without a colon, substr takes the whole rest and this is the last entry. "/a::/b" tries /a,
    // then the current folder, then /b.
    const auto colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // An empty entry is the current folder, as the shell reads it.
    auto candidate = (folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)) / name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace platform

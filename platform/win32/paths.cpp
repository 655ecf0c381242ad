/*
 * Finds program files on disk: the running executable, and others by name. A name that includes a
 * folder is checked as it stands; a bare name is tried in the folders of PATH, in order, and the
 * first regular file wins.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/win32/system_error.h"

namespace platform {
namespace {

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The name itself, else with ".exe" when it has no extension.
std::optional<std::filesystem::path> program_file(const std::filesystem::path& candidate) {
  if (is_file(candidate)) return candidate;
  // "tool" is tried as "tool.exe" too, but "tool.1" is not, since ".1" counts as its extension.
  if (!candidate.has_extension()) {
    auto with_exe = candidate;
    with_exe += ".exe";
    if (is_file(with_exe)) return with_exe;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A path that does not fit is cut and the length equals the buffer size, so only a smaller
    // length is a whole path; otherwise 260 characters grow to 520, and so on.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> find_program(const std::filesystem::path& name) {
  if (name.empty()) return std::nullopt;
  if (name.has_parent_path()) return program_file(name);
  const wchar_t* path = _wgetenv(L"PATH");
  std::wstring_view folders = path != nullptr ? path : L"";
  while (!folders.empty()) {
    const auto semicolon = folders.find(L';');
    const std::wstring_view folder = folders.substr(0, semicolon);
    // An empty entry, as in "a;;b", would leave the bare name, to be looked up in the current
    // directory.
    if (!folder.empty()) {
      if (auto found = program_file(std::filesystem::path(folder) / name)) return found;
    }
    if (semicolon == std::wstring_view::npos) break;
    folders.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

}  // namespace platform

/*
 * Builds paths under the shared folder, each helper on top of the previous one, so
 * KELVANE_SHARED_DIR is read again on every call.
 */
#include "tests/support/shared_files.h"

#include <cstdlib>

namespace kelvane::testing {

std::filesystem::path shared_dir() {
  const char* dir = std::getenv("KELVANE_SHARED_DIR");
  if (dir != nullptr && *dir != '\0') return std::filesystem::path(dir);
  // Run from /a/repo, this gives /a/shared.
  return (std::filesystem::current_path().parent_path() / "shared").lexically_normal();
}

std::filesystem::path shared_path(const std::string& relative) { return (shared_dir() / relative).lexically_normal(); }

std::filesystem::path fixture(const std::string& relative) { return shared_path("fixtures/" + relative); }

void copy_fixture(const std::string& relative, const std::filesystem::path& to) {
  std::filesystem::copy_file(fixture(relative), to);
  // copy_file carries the permissions over too, so a read-only fixture would leave a read-only
  // copy.
  std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

}  // namespace kelvane::testing

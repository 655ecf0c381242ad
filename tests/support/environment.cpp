/*
 * Reads the test run's settings from environment variables, and makes and removes its temporary
 * folders.
 */
#include "tests/support/environment.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kelvane::testing {

bool in_ci() {
  const char* ci = std::getenv("CI");
  // Only the exact text "true" counts; "1" or "TRUE" does not.
  return ci != nullptr && std::string(ci) == "true";
}

std::filesystem::path build_dir() {
  const char* dir = std::getenv("KELVANE_BUILD_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path() / "build";
}

std::filesystem::path fresh_temp_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
  // The process id separates test programs running at once, the counter separates calls within
  // one. An ended process may have had the same id, so leftovers are cleared first.
  auto dir = std::filesystem::temp_directory_path() /
             ("kelvane-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void remove_folder(const std::filesystem::path& dir) {
  std::error_code error;
  for (int tries = 0; tries < 300; ++tries) {
    // This overload reports through error instead of throwing, which lets the loop retry.
    std::filesystem::remove_all(dir, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "cannot remove " << dir << ": " << error.message();
}

}  // namespace kelvane::testing

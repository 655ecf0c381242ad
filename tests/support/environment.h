#pragma once
// What tests need to know about where they run.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace kelvane::testing {

// True under CI (CI=true): tests that need a real server, toolchain or display must run there.
bool in_ci();

// The build folder (set by CTest), for programs and plug-ins the build made.
std::filesystem::path build_dir();

// A real-world file from the shared fixtures, e.g. fixture("styles/Cantabile.prs"). The fixtures live outside the
// repository (../shared/fixtures from its root): a test that reads them starts with KELVANE_REQUIRE_FIXTURES.
std::filesystem::path fixture(const std::string& relative);

// A fresh empty folder under the system temp folder, removed by the caller when done.
std::filesystem::path fresh_temp_dir(const std::string& tag);

}  // namespace kelvane::testing

// Skips the test with the reason outside CI; fails it under CI.
#define KELVANE_REQUIRE(condition, reason)                                   \
  do {                                                                       \
    if (!(condition)) {                                                      \
      if (::kelvane::testing::in_ci()) FAIL() << "required under CI: " << (reason); \
      GTEST_SKIP() << (reason);                                              \
    }                                                                        \
  } while (0)

// Skips the test, naming the missing folder, when a folder of the shared fixtures (e.g. "styles") is absent; fails
// it under CI.
#define KELVANE_REQUIRE_FIXTURES(folder)                                                     \
  KELVANE_REQUIRE(std::filesystem::is_directory(::kelvane::testing::fixture(folder)),        \
                  "the fixtures folder " + ::kelvane::testing::fixture(folder).string() + " is missing")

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

// A fresh empty folder under the system temp folder, removed by the caller when done.
std::filesystem::path fresh_temp_dir(const std::string& tag);

// Removes a folder and all in it. A program that has just ended may hold its files a moment longer (Windows keeps
// a program's file while its process is being torn down): a removal refused is tried again for up to half a minute,
// as a loaded machine takes its time.
void remove_folder(const std::filesystem::path& dir);

}  // namespace kelvane::testing

// Skips the test with the reason outside CI; fails it under CI.
#define KELVANE_REQUIRE(condition, reason)                                   \
  do {                                                                       \
    if (!(condition)) {                                                      \
      if (::kelvane::testing::in_ci()) FAIL() << "required under CI: " << (reason); \
      GTEST_SKIP() << (reason);                                              \
    }                                                                        \
  } while (0)


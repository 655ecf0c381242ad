#pragma once
// The files beside the repository that no test here wrote: real-world style and MIDI files (fixtures/) and the data
// the program is built from (data/). They live in ../shared from the repository root, where the tests run, or in the
// folder KELVANE_SHARED_DIR names; a clone alone has none. A test that reads them starts with KELVANE_REQUIRE_SHARED
// or KELVANE_REQUIRE_FIXTURES, which skip it naming the missing folder (and fail it under CI=true), so that no test
// reads or indexes what is not there. A test program that uses them links kelvane_shared_files, which labels its
// tests "shared": the test run runs them once more without the folder.

#include <filesystem>
#include <string>

#include "tests/support/environment.h"

namespace kelvane::testing {

// The shared folder: KELVANE_SHARED_DIR when set, else ../shared from the working folder.
std::filesystem::path shared_dir();

// A file or folder of the shared folder, e.g. shared_path("data/xg-voices.csv").
std::filesystem::path shared_path(const std::string& relative);

// A real-world file of the shared fixtures, e.g. fixture("styles/Cantabile.prs").
std::filesystem::path fixture(const std::string& relative);

// Copies a fixture to `to` as a file the test may change and remove: the fixtures are read-only files, and on
// Windows a read-only file can be neither replaced nor deleted.
void copy_fixture(const std::string& relative, const std::filesystem::path& to);

}  // namespace kelvane::testing

// Skips the test when the file or folder of the shared folder is missing, naming it; fails it under CI.
#define KELVANE_REQUIRE_SHARED(relative)                                                     \
  KELVANE_REQUIRE(std::filesystem::exists(::kelvane::testing::shared_path(relative)),        \
                  ::kelvane::testing::shared_path(relative).string() + " is missing")

// The same for a folder of the fixtures (e.g. "styles").
#define KELVANE_REQUIRE_FIXTURES(folder) KELVANE_REQUIRE_SHARED(std::string("fixtures/") + (folder))

/*
 * Checks that executable_path gives the absolute path of the running test program.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "tests/support/environment.h"

namespace platform {
namespace {

TEST(ExecutablePath, NamesThisTestProgram) {
  const auto path = executable_path();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "kelvane_platform_tests");
  // Compares the folders on disk, so a symlink or another spelling of the path still matches.
  EXPECT_TRUE(std::filesystem::equivalent(path.parent_path(), kelvane::testing::build_dir() / "platform"));
}

}  // namespace
}  // namespace platform

#include "platform/atomic_file.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/environment.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  std::size_t files() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++count;
    return count;
  }

  fs::path dir_ = kelvane::testing::fresh_temp_dir("atomic-file");
};

TEST_F(AtomicFile, TemporaryNamesDifferPerProcessAndSaveOrAppendTmp) {
  const auto target = dir_ / "kelvane.config.json";
  const auto a = temp_path_for(target);
  const auto b = temp_path_for(target);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.extension(), ".tmp");
  EXPECT_NE(a.filename().string().find(std::to_string(::getpid())), std::string::npos);
  EXPECT_EQ(a.parent_path(), dir_);
  EXPECT_EQ(temp_path_for(dir_ / "style.sty", TempName::Appended), dir_ / "style.sty.tmp");
}

TEST_F(AtomicFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  const auto target = dir_ / "sub" / "state.json";
  ASSERT_TRUE(write_atomic(target, "first").ok());
  ASSERT_TRUE(write_atomic(target, "second").ok());
  EXPECT_EQ(read(target), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace platform

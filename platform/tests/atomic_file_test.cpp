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

// Saving through a symbolic link keeps the link and replaces the file it points to, through a temporary file
// beside that file.
TEST_F(AtomicFile, ALinkedTargetStaysALinkAndItsFileIsReplaced) {
  fs::create_directories(dir_ / "real");
  fs::create_directories(dir_ / "links");
  const auto file = dir_ / "real" / "project.json";
  write(file, "old");
  const auto link = dir_ / "links" / "project.json";
  fs::create_symlink("../real/project.json", link);
  const auto link_to_link = dir_ / "links" / "again.json";
  fs::create_symlink(link, link_to_link);

  ASSERT_TRUE(write_atomic(link_to_link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link_to_link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(file), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "links"), fs::directory_iterator()), 2);

  // A link to a file not there yet makes the file.
  fs::create_symlink("real/later.json", dir_ / "later.json");
  ASSERT_TRUE(write_atomic(dir_ / "later.json", "made").ok());
  EXPECT_EQ(read(dir_ / "real" / "later.json"), "made");
  EXPECT_TRUE(fs::is_symlink(dir_ / "later.json"));

  // A loop of links is an error, and nothing is written.
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  const auto looped = write_atomic(dir_ / "loop-a", "x");
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error().chain(),
            "не удалось прочитать ссылку " + (dir_ / "loop-a").string() + ": Too many levels of symbolic links");
}

}  // namespace
}  // namespace platform

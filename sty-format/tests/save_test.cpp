#include "sty-format/save.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "sty-format/style.h"
#include "tests/support/shared_files.h"

namespace sty_format {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<u8>;

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class Save : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = kelvane::testing::fresh_temp_dir("sty-save");
  fs::path target_ = dir_ / "style.sty";
  fs::path backup_ = dir_ / "style.sty.bak";
  fs::path temporary_ = dir_ / "style.sty.tmp";
};

TEST_F(Save, NewFileGetsNoBackup) {
  ASSERT_TRUE(save_with_backup(target_, Bytes{1, 2, 3}).ok());
  EXPECT_EQ(read_file(target_), (Bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(backup_));
  EXPECT_FALSE(fs::exists(temporary_));
}

TEST_F(Save, BackupIsMadeOnceAndKeepsTheOldest) {
  write_file(target_, {1});
  ASSERT_TRUE(save_with_backup(target_, Bytes{2}).ok());
  EXPECT_EQ(read_file(backup_), (Bytes{1}));
  ASSERT_TRUE(save_with_backup(target_, Bytes{3}).ok());
  EXPECT_EQ(read_file(backup_), (Bytes{1}));
  EXPECT_EQ(read_file(target_), (Bytes{3}));
}

TEST_F(Save, FailedWriteLeavesTheTargetAlone) {
  write_file(target_, {1, 2});
  fs::create_directories(temporary_ / "full");  // the temporary path cannot be removed or created
  const auto status = save_with_backup(target_, Bytes{9, 9, 9});
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().chain().find("style.sty.tmp"), std::string::npos) << status.error().chain();
  EXPECT_EQ(read_file(target_), (Bytes{1, 2}));
}

TEST_F(Save, StaleTemporaryIsReplacedNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "MinGW's standard library makes no symbolic links";
#endif
  write_file(target_, {1});
  const auto elsewhere = dir_ / "elsewhere";
  write_file(elsewhere, {7});
  fs::create_symlink(elsewhere, temporary_);
  ASSERT_TRUE(save_with_backup(target_, Bytes{2}).ok());
  EXPECT_EQ(read_file(elsewhere), (Bytes{7}));
  EXPECT_EQ(read_file(target_), (Bytes{2}));
  EXPECT_FALSE(fs::is_symlink(target_));
}

// A folder at the path is an error returned, never an exception out of the call.
TEST_F(Save, AFolderAtThePathIsAnError) {
  fs::create_directories(target_ / "inside");
  const auto copied = save_with_backup(target_, Bytes{1});
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error().chain(), "не удалось прочитать " + target_.string() + ": это папка, а не файл");
  write_file(backup_, {7});  // a backup in place: no copy is made, the rename fails instead
  const auto renamed = save_with_backup(target_, Bytes{1});
  ASSERT_FALSE(renamed.ok());
  EXPECT_TRUE(renamed.error().chain().starts_with("не удалось заменить " + target_.string() + ": "))
      << renamed.error().chain();
  EXPECT_TRUE(fs::is_directory(target_ / "inside"));
  EXPECT_EQ(read_file(backup_), (Bytes{7}));
}

TEST_F(Save, StyleIsValidatedBeforeAnythingIsWritten) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const Bytes original = read_file(kelvane::testing::fixture("styles/16beat.S556.prs"));
  write_file(target_, original);
  auto style = Style::parse(original);
  ASSERT_TRUE(style.ok());

  Style broken = *style;
  broken.sections.erase(broken.sections.begin());  // drops the SFF1 marker
  const auto refused = save_style(target_, broken);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "стиль не сохранён: нет маркера SFF1/SFF2");
  EXPECT_EQ(read_file(target_), original);
  EXPECT_FALSE(fs::exists(backup_));

  ASSERT_TRUE(save_style(target_, *style).ok());
  EXPECT_EQ(read_file(target_), original);
  EXPECT_EQ(read_file(backup_), original);
}

}  // namespace
}  // namespace sty_format

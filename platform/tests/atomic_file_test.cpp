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
  EXPECT_TRUE(a.filename().string().starts_with("kelvane.config.json.")) << a;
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

// A save killed before its rename leaves its unique temporary file; the next write of the same file removes it.
// Files of other names, other files' temporary files and those of running processes stay.
TEST_F(AtomicFile, TemporaryFilesOfAGoneProcessAreRemovedByTheNextWrite) {
  const auto target = dir_ / "kelvane.config.json";
  write(target, "old");
  // No process has this id: Linux ids stay below 2^22, Windows ids are multiples of 4.
  const std::string gone = "2147483001";
  const std::string running = std::to_string(::getpid());
  for (const std::string& name : {"kelvane.config.json." + gone + "-0.tmp", "kelvane.config.json." + gone + "-17.tmp"}) {
    write(dir_ / name, "half a save");
  }
  const std::string others[] = {
      "kelvane.config.json." + running + "-3.tmp",  // this process: a save in flight
      "other.json." + gone + "-0.tmp",              // another file's
      "kelvane.config.json.tmp",                    // not the unique pattern
      "kelvane.config.json." + gone + "-x.tmp",
      "kelvane.config.json." + gone + ".tmp",
      "kelvane.config.json." + gone + "-0.tmp.bak",
      "kelvane.config." + gone + "-0.tmp",
      "notes.txt",
  };
  for (const auto& name : others) write(dir_ / name, "kept");
  const auto folder = dir_ / ("kelvane.config.json." + gone + "-5.tmp");
  fs::create_directories(folder);

  ASSERT_TRUE(write_atomic(target, "new").ok());
  EXPECT_EQ(read(target), "new");
  EXPECT_FALSE(fs::exists(dir_ / ("kelvane.config.json." + gone + "-0.tmp")));
  EXPECT_FALSE(fs::exists(dir_ / ("kelvane.config.json." + gone + "-17.tmp")));
  for (const auto& name : others) EXPECT_EQ(read(dir_ / name), "kept") << name;
  EXPECT_TRUE(fs::is_directory(folder)) << "only files are removed";
  EXPECT_EQ(files(), 2 + std::size(others));
}

// The durable save with a backup: a first ".bak" of the file it replaces, through "<name>.tmp".
class WithBackup : public AtomicFile {
 protected:
  fs::path target_ = dir_ / "style.sty";
  fs::path backup_ = dir_ / "style.sty.bak";
  fs::path temporary_ = dir_ / "style.sty.tmp";
};

TEST_F(WithBackup, NewFileGetsNoBackup) {
  ASSERT_TRUE(write_with_backup(target_, "\x01\x02\x03").ok());
  EXPECT_EQ(read(target_), "\x01\x02\x03");
  EXPECT_FALSE(fs::exists(backup_));
  EXPECT_FALSE(fs::exists(temporary_));
}

TEST_F(WithBackup, BackupIsMadeOnceAndKeepsTheOldest) {
  write(target_, "1");
  ASSERT_TRUE(write_with_backup(target_, "2").ok());
  EXPECT_EQ(read(backup_), "1");
  ASSERT_TRUE(write_with_backup(target_, "3").ok());
  EXPECT_EQ(read(backup_), "1");
  EXPECT_EQ(read(target_), "3");
  EXPECT_EQ(backup_path_for(target_), backup_);
}

TEST_F(WithBackup, FailedWriteLeavesTheTargetAlone) {
  write(target_, "12");
  fs::create_directories(temporary_ / "full");  // the temporary path cannot be removed or created
  const auto status = write_with_backup(target_, "999");
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().chain().find("style.sty.tmp"), std::string::npos) << status.error().chain();
  EXPECT_EQ(read(target_), "12");
}

TEST_F(WithBackup, StaleTemporaryIsReplacedNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "MinGW's standard library makes no symbolic links";
#endif
  write(target_, "1");
  const auto elsewhere = dir_ / "elsewhere";
  write(elsewhere, "7");
  fs::create_symlink(elsewhere, temporary_);
  ASSERT_TRUE(write_with_backup(target_, "2").ok());
  EXPECT_EQ(read(elsewhere), "7");
  EXPECT_EQ(read(target_), "2");
  EXPECT_FALSE(fs::is_symlink(target_));
}

// A folder at the path is an error returned, never an exception out of the call.
TEST_F(WithBackup, AFolderAtThePathIsAnError) {
  fs::create_directories(target_ / "inside");
  const auto copied = write_with_backup(target_, "1");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error().chain(), "не удалось прочитать " + target_.string() + ": это папка, а не файл");
  write(backup_, "7");  // a backup in place: no copy is made, the rename fails instead
  const auto renamed = write_with_backup(target_, "1");
  ASSERT_FALSE(renamed.ok());
  EXPECT_TRUE(renamed.error().chain().starts_with("не удалось заменить " + target_.string() + ": "))
      << renamed.error().chain();
  EXPECT_TRUE(fs::is_directory(target_ / "inside"));
  EXPECT_EQ(read(backup_), "7");
}

// A backup of its own bytes (settings that could not be read) replaces the one there.
TEST_F(WithBackup, AKeptBackupReplacesTheOneThere) {
  write(backup_, "older");
  ASSERT_TRUE(write_backup(target_, "broken").ok());
  EXPECT_EQ(read(backup_), "broken");
  EXPECT_FALSE(fs::exists(target_));
}

}  // namespace
}  // namespace platform

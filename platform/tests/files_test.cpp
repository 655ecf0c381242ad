/*
 * Checks read_file and read_file_part against real files in a temporary folder, which the fixture
 * makes for a test and removes after it. The two treat a missing file differently: the whole read
 * succeeds with an empty optional, the part read fails with the system's message. Too large a
 * file, or a path that is no regular file, is an error whose exact text is compared.
 */
#include "platform/files.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tests/support/fifo.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = kelvane::testing::fresh_temp_dir("files");
};

TEST_F(Files, ReadsWholeFilesAndPartsAndTellsAMissingOne) {
  std::ofstream(dir_ / "text", std::ios::binary) << "0123456789";
  const auto whole = read_file(dir_ / "text");
  ASSERT_TRUE(whole.ok()) << whole.error().chain();
  EXPECT_EQ(**whole, "0123456789");
  // Bytes 8 to 11 are asked of a 10-byte file: the part is cut to the two that exist, without an
  // error.
  const auto part = read_file_part(dir_ / "text", 8, 4);
  ASSERT_TRUE(part.ok()) << part.error().chain();
  EXPECT_EQ(*part, (std::vector<std::uint8_t>{'8', '9'}));

  const auto missing = read_file(dir_ / "missing");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  const auto missing_part = read_file_part(dir_ / "missing", 0, 4);
  ASSERT_FALSE(missing_part.ok());
  EXPECT_EQ(missing_part.error().chain(), "No such file or directory");
}

TEST_F(Files, StopsPastTheLimit) {
  // One byte more than 1 << 20: a limit of 1 refuses it and a limit of 2 lets it through, so the
  // limit counts megabytes.
  std::ofstream(dir_ / "big", std::ios::binary) << std::string((1u << 20) + 1, 'x');
  const auto refused = read_file(dir_ / "big", 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "файл больше 1 МБ");
  EXPECT_TRUE(read_file(dir_ / "big", 2).ok());
}

// A FIFO, a device or a folder is refused at once: opening a FIFO with no writer would wait for ever.
TEST_F(Files, RefusesWhatIsNotARegularFileWithoutWaiting) {
  kelvane::testing::Fifo fifo(dir_ / "fifo");
  ASSERT_TRUE(fifo.made());
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {fifo.path(), "не обычный файл"},
      {"/dev/null", "не обычный файл"},
      {dir_, "это папка, а не файл"},
  };
  for (const auto& c : cases) {
    const auto whole = read_file(c.path);
    ASSERT_FALSE(whole.ok()) << c.path;
    EXPECT_EQ(whole.error().chain(), c.error);
    const auto part = read_file_part(c.path, 0, 64);
    ASSERT_FALSE(part.ok()) << c.path;
    EXPECT_EQ(part.error().chain(), c.error);
  }
}

}  // namespace
}  // namespace platform

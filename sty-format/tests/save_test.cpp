/*
 * Saves a real style over an existing file in a fresh temporary directory and compares the bytes
 * on disk afterwards. A style that fails validation must leave the target as it was and create no
 * backup; a fit one must leave the former contents in the .bak file.
 */
#include "sty-format/save.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "sty-format/style.h"
#include "tests/support/files.h"
#include "tests/support/shared_files.h"

namespace sty_format {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<u8>;

using kelvane::testing::read_bytes;

void write_file(const fs::path& path, const Bytes& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // test reads them.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class Save : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  // Must stay ahead of the two paths below, which are built from it in declaration order.
  fs::path dir_ = kelvane::testing::fresh_temp_dir("sty-save");
  fs::path target_ = dir_ / "style.sty";
  fs::path backup_ = dir_ / "style.sty.bak";
};

TEST_F(Save, StyleIsValidatedBeforeAnythingIsWritten) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const Bytes original = read_bytes(kelvane::testing::fixture("styles/16beat.S556.prs"));
  write_file(target_, original);
  auto style = Style::parse(original);
  ASSERT_TRUE(style.ok());

  // Breaks a copy, so the parsed style stays fit for the second save.
  Style broken = *style;
  broken.sections.erase(broken.sections.begin());  // drops the SFF1 marker
  const auto refused = save_style(target_, broken);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "стиль не сохранён: нет маркера SFF1/SFF2");
  EXPECT_EQ(read_bytes(target_), original);
  EXPECT_FALSE(fs::exists(backup_));

  ASSERT_TRUE(save_style(target_, *style).ok());
  EXPECT_EQ(read_bytes(target_), original);
  EXPECT_EQ(read_bytes(backup_), original);
}

}  // namespace
}  // namespace sty_format

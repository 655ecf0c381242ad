/*
 * Exercises the daily log file against real files in a temporary folder, with a clock the tests
 * set by hand. A file is opened for the clock's current UTC date, and each write looks at the
 * clock again, so moving it between writes causes a rotation. Both opening and rotating also prune
 * the folder to 14 log files. The tests compare contents and the full set of names, so a file
 * deleted or created by mistake is noticed too.
 */
#include "host/log_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace kelvane::run {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// An instant given in UTC.
system_clock::time_point utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  using namespace std::chrono;
  // Wrapping the year makes the slashes build a calendar date; with three plain ints they would
  // divide. sys_days counts days in UTC, so the time zone of the machine plays no part.
  const sys_days date = std::chrono::year(year) / month / day;
  return system_clock::time_point(date) + hours(hour) + minutes(minute) + seconds(second);
}

using kelvane::testing::read_text;

// Opening for output truncates, so a file that exists is emptied first; with no text given, the
// result is an empty file.
void touch(const fs::path& path, const std::string& text = "") { std::ofstream(path, std::ios::binary) << text; }

// A set makes comparisons independent of the order in which the directory is listed.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class DailyLogFileTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir); }

  // The clock the file reads; tests move it.
  LogClock clock() {
    // Captures the fixture, not the time, so each call sees the latest value of `now`. The clock
    // must not be used after the fixture is gone.
    return [this] { return now; };
  }

  fs::path dir = kelvane::testing::fresh_temp_dir("log-file");
  system_clock::time_point now;
};

TEST(LogFileName, UtcDateOfTheInstant) {
  EXPECT_EQ(log_file_name(utc(2025, 3, 14)), "kelvane.2025-03-14.log");
  // The date is cut down to the day, not rounded: the last millisecond still belongs to the 14th.
  EXPECT_EQ(log_file_name(utc(2025, 3, 14, 23, 59, 59) + std::chrono::milliseconds(999)), "kelvane.2025-03-14.log");
  EXPECT_EQ(log_file_name(utc(2025, 3, 15, 0, 0, 0)), "kelvane.2025-03-15.log");
  EXPECT_EQ(log_file_name(utc(2024, 12, 31, 23, 0, 0)), "kelvane.2024-12-31.log");
}

TEST_F(DailyLogFileTest, RotatesAtUtcMidnightAndAppends) {
  // Nine hours east of UTC: a local-time writer would name the wrong day.
#ifdef _WIN32
  _putenv_s("TZ", "XYZ-9");
  _tzset();
#else
  ::setenv("TZ", "XYZ-9", 1);
  ::tzset();
#endif
  // Today's file already has content, so opening must append; truncating would lose "old".
  touch(dir / "kelvane.2025-01-15.log", "old\n");

  // One second before midnight in UTC, but already 08:59:59 on the 16th in the zone set above.
  now = utc(2025, 1, 15, 23, 59, 59);
  auto file = DailyLogFile::open(dir, clock());
  ASSERT_TRUE(file.ok()) << file.error().chain();
  file->write("a\n");
  now = utc(2025, 1, 16, 0, 0, 0);
  // The first write of the new day must rotate before it writes, or "b" would end up in the old
  // file.
  file->write("b\n");
  file->write("c\n");

  EXPECT_EQ(read_text(dir / "kelvane.2025-01-15.log"), "old\na\n");
  EXPECT_EQ(read_text(dir / "kelvane.2025-01-16.log"), "b\nc\n");
  EXPECT_EQ(file->path(), dir / "kelvane.2025-01-16.log");
}

TEST_F(DailyLogFileTest, KeepsTheNewest14OfItsOwnFiles) {
  for (int day = 1; day <= 14; ++day) touch(dir / log_file_name(utc(2025, 1, day)));
  // Near misses: another prefix, no date, a date without leading zeros, an extra suffix. They
  // neither count towards the 14 nor get deleted, however old their dates.
  const std::set<std::string> others = {"kelvane.log", "other.2025-01-01.log", "kelvane.2025-1-1.log",
                                        "kelvane.2024-01-01.log.gz", "notes.txt"};
  for (const auto& name : others) touch(dir / name);

  // Set-up begins the 15th file and drops the oldest.
  now = utc(2025, 1, 15);
  auto file = DailyLogFile::open(dir, clock());
  ASSERT_TRUE(file.ok()) << file.error().chain();
  auto expected = others;
  for (int day = 2; day <= 15; ++day) expected.insert(log_file_name(utc(2025, 1, day)));
  EXPECT_EQ(names_in(dir), expected);

  // So does each rotation.
  now = utc(2025, 1, 16);
  file->write("x\n");
  expected.erase(log_file_name(utc(2025, 1, 2)));
  expected.insert(log_file_name(utc(2025, 1, 16)));
  EXPECT_EQ(names_in(dir), expected);
}

// By date the new file is the oldest of 15, so plain pruning would pick it. It has to be exempt,
// and 2030-01-01, the next oldest, goes instead.
TEST_F(DailyLogFileTest, NeverDeletesTheFileItBegins) {
  // The clock went back: 14 files of later dates exist.
  for (int day = 1; day <= 14; ++day) touch(dir / log_file_name(utc(2030, 1, day)));
  now = utc(2025, 1, 1);
  auto file = DailyLogFile::open(dir, clock());
  ASSERT_TRUE(file.ok());
  file->write("back\n");
  EXPECT_EQ(read_text(dir / "kelvane.2025-01-01.log"), "back\n");
  EXPECT_EQ(names_in(dir).size(), 14u);
  EXPECT_FALSE(fs::exists(dir / log_file_name(utc(2030, 1, 1))));
}

TEST_F(DailyLogFileTest, FolderThatCannotHoldFilesIsAnError) {
  // Opening does not create the folder; the caller has to do that first.
  EXPECT_FALSE(DailyLogFile::open(dir / "missing", clock()).ok());
  touch(dir / "plain-file");
  EXPECT_FALSE(DailyLogFile::open(dir / "plain-file", clock()).ok());
}

}  // namespace
}  // namespace kelvane::run

/*
 * Exercises two kinds of output: messages for the user, which say prints to standard output and
 * keeps in memory, and log events, which go to a dated file. The say tests swap the standard
 * output descriptor for a file or a pseudo-terminal and compare the bytes. The logging tests share
 * a fixture with a fixed clock; they set logging up, send events and release the guard before
 * reading the file, since the release is what writes out the queue. LogQueue is tested alone at
 * the end.
 */
#include "host/log.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "host/log_writer.h"
#include "platform/log_sink.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace kelvane::run {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

using kelvane::testing::read_text;

// Points standard output at another descriptor while it lives.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) : saved_(::dup(STDOUT_FILENO)) {
    // Text already buffered goes to the old target first; after dup2 the same buffer would empty
    // into the new one.
    std::fflush(stdout);
    ::dup2(fd, STDOUT_FILENO);
  }
  ~StdoutTo() {
    // Flushed while the redirection still holds, so what the test printed ends up in its own
    // target and not in the restored one.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(Say, KeepsTheNewest200InOrder) {
  const auto dir = kelvane::testing::fresh_temp_dir("say");
  const auto out_path = dir / "out.txt";
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  {
    StdoutTo redirect(out);
    for (int i = 1; i <= 201; ++i) {
      if (i % 2 == 0) {
        say(fmt::format("сообщение {}", i));
      } else {
        const std::string text = fmt::format("сообщение {}", i);
        say(std::string_view(text));
      }
    }
  }
  ::close(out);

  const auto log = messages();
  ASSERT_EQ(log.size(), MESSAGES_KEPT);
  // With 201 messages said and 200 kept, message 1 has dropped out: entry 0 is message 2 and entry
  // 199 is message 201.
  for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i], fmt::format("сообщение {}", i + 2));

  // Not a console: the message and a line feed, no blanking.
  std::string expected;
  for (int i = 1; i <= 201; ++i) expected += fmt::format("сообщение {}\n", i);
  EXPECT_EQ(read_text(out_path), expected);
  fs::remove_all(dir);
}

TEST(Say, BlanksTheStatusLineOnAConsole) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // Raw mode turns off output processing, which could otherwise turn the line feed into a carriage
  // return and a line feed and break the byte comparison.
  termios raw{};
  ::tcgetattr(terminal, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(terminal, TCSANOW, &raw);
  {
    StdoutTo redirect(terminal);
    say("Слот 1: готово");
  }

  const std::string expected = "\r" + std::string(140, ' ') + "\r" + "Слот 1: готово\n";
  std::string got;
  char buffer[512];
  pollfd ready{master, POLLIN, 0};
  // One read may bring only part of the output, so pieces are joined up to the expected length; 5
  // s without data ends the loop, and the comparison then fails instead of the test hanging.
  while (got.size() < expected.size() && ::poll(&ready, 1, 5000) > 0) {
    const auto n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(messages().back(), "Слот 1: готово");
  ::close(terminal);
  ::close(master);
}

// An instant given in UTC.
system_clock::time_point at_utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC, so the result does not depend on the machine's time zone, as
  // that of mktime would.
  return system_clock::from_time_t(timegm(&tm));
}

class LoggingTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir); }

  // Members are initialised in this order: file is built from dir, and now has to fall on the date
  // in its name.
  fs::path dir = kelvane::testing::fresh_temp_dir("logging");
  system_clock::time_point now = at_utc(2025, 3, 14, 9, 26, 53) + std::chrono::microseconds(123456);
  LogClock clock = [this] { return now; };
  fs::path file = dir / "logs" / "kelvane.2025-03-14.log";
};

TEST_F(LoggingTest, LinesInTheStandardFormat) {
  auto guard = init_logging(dir, "info", clock);
  ASSERT_TRUE(guard.has_value());
  log_event(Level::Info, "kelvane::run", "plugin loaded", field("plugin", "Synth"), field("ms", 12),
            field("outputs", 2));
  log_event(Level::Warn, "kelvane::run", "NaN/Inf replaced with silence", field("slot", 3), field("plugin", "Fx"),
            field("total", 512u));
  log_event(Level::Error, "engine::audio", "not saved: диск полон");
  log_event(Level::Info, "kelvane::run", "stopped");
  guard.reset();

  EXPECT_EQ(read_text(file),
            "2025-03-14T09:26:53.123456Z  INFO kelvane::run: plugin loaded plugin=Synth ms=12 outputs=2\n"
            "2025-03-14T09:26:53.123456Z  WARN kelvane::run: NaN/Inf replaced with silence slot=3 plugin=Fx "
            "total=512\n"
            "2025-03-14T09:26:53.123456Z ERROR engine::audio: not saved: диск полон\n"
            "2025-03-14T09:26:53.123456Z  INFO kelvane::run: stopped\n");
}

TEST_F(LoggingTest, PlatformEventsGoToTheSameFiles) {
  platform::log_info("platform::child_process", "before logging");
  auto guard = init_logging(dir, "info", clock);
  ASSERT_TRUE(guard.has_value());
  platform::log_info("platform::child_process", "kernel refuses 32-bit x86 programs program=/x emulator=/y");
  guard.reset();
  platform::log_info("platform::child_process", "after logging");

  EXPECT_EQ(read_text(file), "2025-03-14T09:26:53.123456Z  INFO platform::child_process: kernel refuses 32-bit x86 "
                        "programs program=/x emulator=/y\n");
}

struct FilterCase {
  std::string level;
  std::string expected_levels;  // the levels written, one letter each
};

// "=" and the empty text do not parse and fall back to info; "engine=trace" says nothing about
// kelvane::run, which is therefore off.
TEST_F(LoggingTest, LevelFilterOfTheProject) {
  const std::vector<FilterCase> cases = {
      {"info", "EWI"}, {"debug", "EWID"}, {"trace", "EWIDT"}, {"warn", "EW"}, {"off", ""},
      {"=", "EWI"},    {"", "EWI"},       {"kelvane::run=debug", "EWID"},   {"engine=trace", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("«" + c.level + "»");
    // A new set-up appends to the day's file, so without this the letters of the previous case
    // would be counted again.
    fs::remove(file);
    auto guard = init_logging(dir, c.level, clock);
    ASSERT_TRUE(guard.has_value());
    for (auto level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
      log_event(level, "kelvane::run", "event");
    }
    guard.reset();

    std::string written;
    std::istringstream lines(read_text(file));
    for (std::string line; std::getline(lines, line);) {
      // The time takes 27 characters and a space follows, so the level fills positions 28 to 32.
      // Four-letter names are padded in front: " WARN" yields its second character, W.
      ASSERT_GT(line.size(), 33u);
      const auto level = line.substr(28, 5);  // "ERROR", " WARN", ...
      written += level[level[0] == ' ' ? 1 : 0];
    }
    EXPECT_EQ(written, c.expected_levels);
  }
}

TEST_F(LoggingTest, ReleasingTheGuardWritesTheQueueAndStopsLogging) {
  auto guard = init_logging(dir, "trace", clock);
  ASSERT_TRUE(guard.has_value());
  EXPECT_FALSE(init_logging(dir, "info", clock).has_value()) << "logging is on already";
  for (int i = 0; i < 5000; ++i) log_event(Level::Debug, "kelvane::run", "line", field("n", i));
  guard.reset();

  EXPECT_FALSE(log_enabled(Level::Error, "kelvane::run"));
  log_event(Level::Error, "kelvane::run", "after release");
  const auto text = read_text(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5000);
  EXPECT_NE(text.find(" n=4999\n"), std::string::npos);
  EXPECT_EQ(text.find("after release"), std::string::npos);

  // A later set-up appends to the day's file.
  guard = init_logging(dir, "info", clock);
  ASSERT_TRUE(guard.has_value());
  log_event(Level::Info, "kelvane::run", "again");
  guard.reset();
  EXPECT_TRUE(read_text(file).ends_with(" INFO kelvane::run: again\n"));
}

TEST_F(LoggingTest, NoLogFilesWhereTheFolderCannotBeMade) {
  // A regular file stands where the project folder should be, so no logs folder can be made inside
  // it.
  std::ofstream(dir / "project") << "a file, not a folder";
  EXPECT_FALSE(init_logging(dir / "project", "info", clock).has_value());
  EXPECT_FALSE(log_enabled(Level::Error, "kelvane::run"));
  log_event(Level::Error, "kelvane::run", "goes nowhere");
}

// A capacity of 2 refuses the third line; take_all empties the queue and makes room again. Closing
// stops new lines but leaves "d" to be taken.
TEST(LogQueue, DropsWhenFullOrClosed) {
  LogQueue queue(2);
  EXPECT_TRUE(queue.push("a\n"));
  EXPECT_TRUE(queue.push("b\n"));
  EXPECT_FALSE(queue.push("c\n"));
  EXPECT_EQ(queue.take_all(), (std::vector<std::string>{"a\n", "b\n"}));
  EXPECT_TRUE(queue.push("d\n"));
  queue.close();
  EXPECT_FALSE(queue.push("e\n"));
  EXPECT_EQ(queue.take_all(), (std::vector<std::string>{"d\n"}));
  EXPECT_TRUE(queue.take_all().empty());
}

}  // namespace
}  // namespace kelvane::run

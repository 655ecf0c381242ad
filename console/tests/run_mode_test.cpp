#include "console/run_mode.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "host/log.h"
// Both queues in one translation unit: two classes of one name would not compile here, and across the two
// libraries they broke the one-definition rule (a Debug build crashed in the log writer's destructor).
#include "host/log_writer.h"
#include "host/session.h"
#include "tests/support/environment.h"

namespace kelvane::run {
namespace {

// Bytes this process has read so far.
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// A large file of garbage named as the project is read once, then the run stops at its error.
TEST(Run, ReadsABadProjectOnceAndStops) {
  const auto folder = kelvane::testing::fresh_temp_dir("run-garbage");
  const auto path = folder / "garbage.json";
  constexpr std::size_t kSize = 16u << 20;
  std::ofstream(path, std::ios::binary) << std::string(kSize, 'x');
  const auto before = bytes_read();
  const auto status = run(path, false, [](EngineRequest) -> common::Result<StartedEngine> {
    ADD_FAILURE() << "the engine started on a project that could not be read";
    return common::Error("no engine");
  });
  const auto read = bytes_read() - before;
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().chain().starts_with("ошибка в " + path.string() + ": ")) << status.error().chain();
  EXPECT_GE(read, kSize);
  EXPECT_LT(read, kSize + kSize / 2);
  std::filesystem::remove_all(folder);
}

TEST(StatusLine, FillsTheTemplate) {
  StatusValues v;
  v.sent = 42;
  v.channels = 1u << 9;
  v.held_notes = 3;
  v.running = true;
  v.tempo = 120.5;
  v.peak_left = 1.0f;
  v.peak_right = 0.0f;
  v.dsp_load = 999;
  v.dsp_load_peak = 1500;
  v.xruns = 1;
  v.overloads = 2;
  v.dropped = 3;
  v.overflows = 4;
  EXPECT_EQ(status_line(v),
            "MIDI     42 кан.[10] нот   3 | ▶ 120 | мастер 0.0/−∞ дБ | DSP  99% (макс 150%) | xrun 1 | сбоев 2 | "
            "потери MIDI 3/4");
  v.running = false;
  v.tempo = 121.5;
  v.clock_tempo = true;
  v.peak_left = NAN;
  v.peak_right = 1.5e-5f;
  v.playing = "song.mid";
  v.sent = 1234567;
  EXPECT_EQ(status_line(v),
            "MIDI 1234567 кан.[10] нот   3 | ■ 122 (MIDI Clock) | мастер −∞/−∞ дБ | DSP  99% (макс 150%) | xrun 1 | "
            "сбоев 2 | потери MIDI 3/4 | ▶ song.mid");
}

// Writes `input` into a pipe, closes it, and reads it the way the reader thread does.
std::vector<std::string> read_all(const std::string& input) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  auto [sender, receiver] = line_channel();
  std::thread reader([fd = fds[0], s = std::move(sender)]() mutable { read_lines(fd, std::move(s)); });
  EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  return receiver.take_all();
}

TEST(ReadLines, DeliversLinesWithTerminatorsAndTheLastWithout) {
  EXPECT_EQ(read_all("v 1 -6\nmix\r\nq"), (std::vector<std::string>{"v 1 -6\n", "mix\r\n", "q"}));
  EXPECT_TRUE(read_all("").empty());
}

TEST(ReadLines, RefusesALineThatIsNotUtf8AndGoesOn) {
  say("-- before bad line --");
  auto lines = read_all("v 1 -6\n\xff\xfe bad\nh\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"v 1 -6\n", "h\n"}));
  auto log = messages();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "-- before bad line --");
  EXPECT_EQ(log.back(), "Строка не в кодировке UTF-8 — пропущена");
}

TEST(ReadLines, StopsWhenTheReceiverIsGone) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto channel = std::make_unique<LineChannel>(line_channel());
  LineSender sender = std::move(channel->sender);
  channel.reset();  // the receiver is gone
  ASSERT_EQ(::write(fds[1], "a\nb\n", 4), 4);
  read_lines(fds[0], std::move(sender));  // returns at the first line instead of waiting for more
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LineChannel, LivesBesideTheLogWriter) {
  const auto folder = kelvane::testing::fresh_temp_dir("line-channel");
  {
    auto file = DailyLogFile::open(folder, [] { return std::chrono::system_clock::now(); });
    ASSERT_TRUE(file.ok()) << file.error().chain();
    LogWriter writer(std::move(*file), 4);
    auto [sender, receiver] = line_channel();
    EXPECT_TRUE(writer.push("logged\n"));
    EXPECT_TRUE(sender.send("typed\n"));
    EXPECT_EQ(receiver.take_all(), (std::vector<std::string>{"typed\n"}));
    writer.finish(std::chrono::seconds(1));
  }
  std::filesystem::remove_all(folder);
}

TEST(LineChannel, TakesOldestFirstAndNeverWaits) {
  auto [sender, receiver] = line_channel();
  EXPECT_TRUE(receiver.take_all().empty());
  EXPECT_TRUE(sender.send("1"));
  EXPECT_TRUE(sender.send("2"));
  EXPECT_EQ(receiver.take_all(), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(receiver.take_all().empty());
}

}  // namespace
}  // namespace kelvane::run

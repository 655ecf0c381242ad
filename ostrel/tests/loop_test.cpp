// The command loop and its request reader.

#include "ostrel/loop.h"

#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ostrel/tests/support.h"

namespace ostrel {
namespace {

using namespace testing;

// Runs the loop over the given lines (the input then ends) and returns the replies it wrote.
std::vector<bridge::Reply> run_lines(State& state, const std::vector<std::string>& input, bool close = true) {
  auto lines = Lines::make();
  for (const auto& line : input) lines->send(line);
  if (close) lines->close();
  std::vector<bridge::Reply> replies;
  LoopIo io{[&](std::string_view line) {
              const auto text = bridge::reply_text(line.substr(0, line.size() - 1));
              ASSERT_EQ(line.substr(0, 1), "\n");
              ASSERT_TRUE(text.has_value()) << line;
              replies.push_back(*bridge::decode_reply(*text));
            },
            nullptr};
  run(state, *lines, io);
  return replies;
}

TEST(OstrelLoop, AnswersEveryLineInOrderUntilTheQuitRequest) {
  State state(nullptr);
  const auto replies = run_lines(state, {
                                            "",
                                            R"({"cmd":"get_state"})",
                                            R"({"cmd":"load","path":"quit","sample_rate":48000.0,"channel":"x"})",
                                            R"({"cmd":"close_editor","note":"quit"})",
                                            R"({"cmd":"Load"})",
                                            R"({"cmd":"quit"})",
                                            R"({"cmd":"close_editor"})",
                                        });
  ASSERT_EQ(replies.size(), 6u) << "the line after the quit request is not answered";
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(replies[0].error.rfind("непонятная команда: ", 0), 0u) << replies[0].error;
  EXPECT_NE(replies[0].error.find(" at line 1 column "), std::string::npos) << replies[0].error;
  EXPECT_EQ(replies[1].error, "плагин не загружен");
  // A plug-in path or a value that reads "quit" is no quit request.
  EXPECT_FALSE(replies[2].ok);
  EXPECT_EQ(replies[2].error.rfind("общая память хоста: ", 0), 0u) << replies[2].error;
  EXPECT_TRUE(replies[3].ok);
  EXPECT_EQ(replies[4].error, "непонятная команда: unknown variant `Load`, expected one of `load`, `get_state`, "
                              "`set_state`, `open_editor`, `close_editor`, `quit` at line 1 column 8");
  EXPECT_TRUE(replies[5].ok);
  EXPECT_EQ(replies[5].error, "");
}

TEST(OstrelLoop, AtTheEndOfInputAnswersWhatWasReadAndTearsDown) {
  ClientChannel client;
  State state(nullptr);
  const auto load = request_line(load_request("test-synth", client.base));
  const auto replies = run_lines(state, {load.substr(0, load.size() - 1), R"({"cmd":"get_state"})"});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].ok) << replies[0].error;
  EXPECT_FALSE(replies[1].data.empty());
  EXPECT_EQ(state.current, nullptr) << "torn down after the loop";
  EXPECT_FALSE(client.round_trip(16, std::chrono::milliseconds(300)));
}

// Feeds bytes through a pipe into the reader and collects what it sends.
std::vector<std::string> read_all(std::string_view bytes) {
  int fds[2];
#if defined(_WIN32)
  EXPECT_EQ(::_pipe(fds, 4096, _O_BINARY), 0);
#else
  EXPECT_EQ(::pipe(fds), 0);
#endif
  std::thread writer([fd = fds[1], bytes] {
    (void)!::write(fd, bytes.data(), bytes.size());
    ::close(fd);
  });
  auto lines = Lines::make();
  read_requests(platform::Pipe(fds[0]), *lines);
  writer.join();
  std::vector<std::string> out;
  std::string line;
  while (lines->try_take(line) == Lines::Status::Item) out.push_back(line);
  EXPECT_EQ(lines->try_take(line), Lines::Status::Closed);
  return out;
}

TEST(OstrelLoop, ReaderCutsLinesAndStopsAtBytesThatAreNotUtf8) {
  EXPECT_EQ(read_all("a\r\nb\n\n{\"cmd\":\"quit\"}"), (std::vector<std::string>{"a", "b", "", "{\"cmd\":\"quit\"}"}));
  EXPECT_EQ(read_all("один\nr\r\r\n"), (std::vector<std::string>{"один", "r\r"}));
  EXPECT_EQ(read_all("first\nbad \xC3\x28 line\nnever\n"), std::vector<std::string>{"first"});
  EXPECT_EQ(read_all(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace ostrel

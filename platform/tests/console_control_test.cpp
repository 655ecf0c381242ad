/*
 * Checks how a console signal becomes a raised flag, a rung wake-up and, for closing signals, the
 * end of the process. One test calls the handler directly; the others send a real signal to a peer
 * program and compare what it prints and its exit code.
 */
#include "platform/console_control.h"

#include <csignal>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/tests/peer_support.h"

namespace platform {
namespace {

using test::read_line;

TEST(ConsoleSignal, EverySignalRaisesCtrlCAndRingsOnlyClosingOnesEndTheProcess) {
  struct Case {
    int signal;
    bool ends;
  };
  for (const auto& c : {Case{SIGINT, false}, Case{SIGTERM, true}, Case{SIGHUP, true}}) {
    std::atomic<bool> ctrl_c{false};
    // True from the start, so the closing signals find the session already finished.
    const std::atomic<bool> shutdown_done{true};
    Wakeup wakeup;
    EXPECT_EQ(handle_console_signal(c.signal, ctrl_c, shutdown_done, &wakeup), c.ends) << c.signal;
    EXPECT_TRUE(ctrl_c.load()) << c.signal;
    // With a zero time-out this passes only if the wake-up was already rung when the handler
    // returned.
    EXPECT_TRUE(wakeup.wait(std::chrono::microseconds(0))) << c.signal;
  }
}

// The peer program runs console control as run mode does; see platform_peer.cpp.
ChildProcess start_console(const char* mode) {
  ChildOptions options;
  options.output = Stream::Pipe;
  auto child = ChildProcess::spawn(KELVANE_PLATFORM_PEER, {"console", mode}, options);
  EXPECT_TRUE(child.ok()) << child.error().chain();
  auto process = std::move(child).value();
  // The tests send their signal only after this line; one that came before the peer handles
  // signals would simply end it.
  EXPECT_EQ(read_line(process.output()), "ready");
  return process;
}

TEST(ConsoleControl, InterruptOnlyRaisesTheFlag) {
  auto child = start_console("stay");
  ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
  EXPECT_EQ(child.output().read_to_end().value(), "ctrl_c\n");
  EXPECT_EQ(child.wait().value(), 0) << "the program ended by itself, not by the signal";
}

TEST(ConsoleControl, ClosingWaitsForTheSessionThenEnds) {
  for (int signal : {SIGTERM, SIGHUP}) {
    auto child = start_console("close");
    ASSERT_EQ(::kill(child.pid(), signal), 0);
    EXPECT_EQ(child.output().read_to_end().value(), "ctrl_c\nsaved\n") << signal;
    EXPECT_EQ(child.wait().value(), 0) << "a closed session ends the program as a success";
  }
}

// A failure reported as success is worse than none: a failed final save ends the process with exit code 1.
TEST(ConsoleControl, ClosingThatFailedEndsWithExitCodeOne) {
  auto child = start_console("fail");
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.output().read_to_end().value(), "ctrl_c\nnot saved\n");
  EXPECT_EQ(child.wait().value(), 1);
}

TEST(ConsoleControl, ClosingEndsEvenWhenTheSessionNeverReportsClosed) {
  auto child = start_console("hang");
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.output().read_to_end().value(), "ctrl_c\n");
  // SIGTERM is 15, so 143: a close that never finished differs from a saved one (0) and a failed
  // one (1).
  EXPECT_EQ(child.wait().value(), 128 + SIGTERM);
}

}  // namespace
}  // namespace platform

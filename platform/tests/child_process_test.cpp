/*
 * Starts real child processes and checks what the parent sees of them: piped streams, exit codes,
 * time-outs, kills and failed starts. Most tests run a peer program whose first argument picks
 * what it does; start() spawns it and hands back the running child. A test that pipes output
 * usually reads it to the end before it waits for the exit code. The state of processes is read
 * from /proc, apart from the class being tested. The last tests cover 32-bit x86 programs and the
 * emulator they may be run through.
 */
#include "platform/child_process.h"

#include <csignal>
#include <fstream>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/log_sink.h"
#include "platform/paths.h"
#include "platform/tests/peer_support.h"
#include "tests/support/environment.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test::read_line;

const std::filesystem::path kPeer = KELVANE_PLATFORM_PEER;
const std::filesystem::path kPeer32 = KELVANE_SHARED_MEMORY_PEER32;

ChildProcess start(const std::vector<std::string>& args, ChildOptions options = {}) {
  auto child = ChildProcess::spawn(kPeer, args, options);
  EXPECT_TRUE(child.ok()) << child.error().chain();
  return std::move(child).value();
}

ChildOptions piped_output() {
  ChildOptions options;
  options.output = Stream::Pipe;
  return options;
}

// Whether the process is gone (or a zombie nobody has reaped yet).
bool is_gone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No file or no line to read means that no process has this id any more.
  if (!std::getline(in, line)) return true;
  // The line reads "id (name) state ...", and the name may itself hold a parenthesis, so the last
  // one is searched for. In "12 (a) b) Z 1" the state letter Z stands two characters after it.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ChildProcess, PipesCarryInputAndOutput) {
  ChildOptions options = piped_output();
  options.input = Stream::Pipe;
  auto child = start({"echo"}, options);
  ASSERT_TRUE(child.input().write("первая строка\nsecond\n").ok());
  child.input().close();  // end of input ends the child
  auto output = child.output().read_to_end();
  ASSERT_TRUE(output.ok());
  EXPECT_EQ(*output, "первая строка\nsecond\n");
  EXPECT_EQ(child.wait().value(), 0);
}

TEST(ChildProcess, ArgumentsArriveAsGivenWithoutAShell) {
  // The first argument picks the peer's mode; the others come back one per line in brackets. A
  // shell would have split, expanded or run several of them, and the empty one must still arrive,
  // as "[]".
  const std::vector<std::string> args = {"args", "two words", "$HOME", "*", "; echo injected", "", "'\"\\"};
  auto child = start(args, piped_output());
  EXPECT_EQ(child.output().read_to_end().value(), "[two words]\n[$HOME]\n[*]\n[; echo injected]\n[]\n['\"\\]\n");
  EXPECT_EQ(child.wait().value(), 0);
}

TEST(ChildProcess, ReportsExitCodes) {
  // 0 and 255 are the two ends of what an eight-bit exit status can carry.
  for (int code : {0, 3, 255}) {
    auto child = start({"exit", std::to_string(code)});
    EXPECT_EQ(child.wait().value(), code);
    // Asking again gives the same answer.
    EXPECT_EQ(child.try_wait().value(), code);
  }
}

TEST(ChildProcess, WaitWithTimeOutThenKill) {
  auto child = start({"sleep"});
  // Running out of time is no error: the result is ok and holds an empty optional.
  auto running = child.wait_for(20ms);
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(running->has_value());
  EXPECT_FALSE(child.try_wait().value().has_value());
  ASSERT_TRUE(child.kill().ok());
  // Death by a signal is reported as 128 plus the signal's number: SIGKILL is 9, so 137.
  EXPECT_EQ(child.wait().value(), 128 + SIGKILL);
  EXPECT_TRUE(child.kill().ok());  // nothing left to kill
}

TEST(ChildProcess, StandardErrorPipedOrDiscarded) {
  ChildOptions options = piped_output();
  options.error = Stream::Pipe;
  auto piped = start({"stderr"}, options);
  // Reading one pipe to its end before the other works because both texts are tiny. A child that
  // filled the unread pipe would block, and this read would never see the end.
  EXPECT_EQ(piped.output().read_to_end().value(), "out\n");
  EXPECT_EQ(piped.error().read_to_end().value(), "oops\n");
  EXPECT_EQ(piped.wait().value(), 0);

  options.error = Stream::Discard;
  auto discarded = start({"stderr"}, options);
  // A discarded stream leaves the parent nothing to read from, while the output beside it stays
  // piped.
  EXPECT_FALSE(discarded.error().is_open());
  EXPECT_EQ(discarded.output().read_to_end().value(), "out\n");
  EXPECT_EQ(discarded.wait().value(), 0);
}

TEST(ChildProcess, MissingProgramIsAnError) {
  auto child = ChildProcess::spawn("/nonexistent/kelvane-peer", {}, {});
  ASSERT_FALSE(child.ok());
  // The error must name the program as well as carry the system's reason.
  EXPECT_NE(child.error().chain().find("/nonexistent/kelvane-peer"), std::string::npos);
  EXPECT_NE(child.error().chain().find("No such file"), std::string::npos) << child.error().chain();
}

TEST(ChildProcess, NameWithoutSlashIsLookedUpInPath) {
  auto child = ChildProcess::spawn("true", {}, {});
  ASSERT_TRUE(child.ok()) << child.error().chain();
  EXPECT_EQ(child->wait().value(), 0);
}

TEST(ChildProcess, ChildGetsOnlyStandardStreamsAndDefaultSignals) {
  // A descriptor opened without close-on-exec, and console signals blocked in this thread.
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  // A signal mask is inherited through fork and exec, so the child would start with SIGTERM
  // blocked unless the start resets it.
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);

  auto fds = start({"fds"}, piped_output());
  EXPECT_EQ(fds.output().read_to_end().value(), "0\n");
  auto signals = start({"signals"}, piped_output());
  EXPECT_EQ(signals.output().read_to_end().value(), "sigpipe=default mask=empty\n");

  // Restored only after both starts, which had to happen with the signal blocked; later tests in
  // this process get their old mask back.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(leaky);
  EXPECT_EQ(fds.wait().value(), 0);
  EXPECT_EQ(signals.wait().value(), 0);
}

TEST(ChildProcess, WritingToAnEndedChildIsAnErrorNotAKill) {
  ChildOptions options;
  options.input = Stream::Pipe;
  auto child = start({"exit", "0"}, options);
  // Waiting first makes sure that the child is gone, and its reading end of the pipe with it,
  // before anything is written.
  EXPECT_EQ(child.wait().value(), 0);
  const std::string block(1 << 16, 'x');
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the writer. The test
  // gets past this line only if the call returns an error instead.
  auto written = child.input().write(block);
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().chain().find("Broken pipe"), std::string::npos) << written.error().chain();
}

TEST(ChildProcess, KillReachesGrandchildrenOnlyInOwnGroup) {
  for (bool own_group : {true, false}) {
    ChildOptions options = piped_output();
    options.own_process_group = own_group;
    auto child = start({"grandchild"}, options);
    // The peer prints the grandchild's id, so once the line is read the grandchild exists and the
    // kill below cannot come too early.
    const pid_t grandchild = std::stoi(read_line(child.output()));
    ASSERT_GT(grandchild, 0);
    ASSERT_TRUE(child.kill().ok());
    EXPECT_EQ(child.wait().value(), 128 + SIGKILL);
    if (own_group) {
      // The grandchild is not our child and cannot be waited for, so its state is polled, 10,000
      // times with 1 ms between, at least ten seconds in all.
      for (int i = 0; i < 10'000 && !is_gone(grandchild); ++i) std::this_thread::sleep_for(1ms);
      EXPECT_TRUE(is_gone(grandchild));
    } else {
      // Without a group of its own only the direct child is killed. The test then ends the
      // grandchild itself, or it would outlive the test.
      EXPECT_FALSE(is_gone(grandchild));
      ::kill(grandchild, SIGKILL);
    }
  }
}

TEST(ChildProcess, DroppingARunningChildKillsAndReapsIt) {
  pid_t pid = 0;
  {
    auto child = start({"sleep"});
    pid = child.pid();
    EXPECT_FALSE(is_gone(pid));
  }
  // Reaped by us: not even a zombie is left.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

TEST(ChildProcess, ThirtyTwoBitProgramWithNeitherWayNamesBoth) {
  KELVANE_REQUIRE(std::filesystem::exists(kPeer32), "the 32-bit toolchain (g++-multilib) is missing");
  // One emulator is given by path and the other by bare name; neither exists, and the error must
  // repeat each as it was given.
  for (const char* emulator : {"/nonexistent/qemu-i386", "kelvane-no-such-emulator"}) {
    ChildOptions options;
    // Makes the start behave as on a kernel that runs no 32-bit programs, so the result is the
    // same on a kernel that does.
    options.refuse_native_x86 = true;
    options.x86_emulator = emulator;
    auto child = ChildProcess::spawn(kPeer32, {"unused"}, options);
    ASSERT_FALSE(child.ok());
    const auto text = child.error().chain();
    EXPECT_NE(text.find(kPeer32.string() + ": Exec format error"), std::string::npos) << text;
    EXPECT_NE(text.find("the kernel does not run 32-bit x86 programs"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(emulator) + " to run it through is not installed (Debian package qemu-user)"),
              std::string::npos)
        << text;
  }
}

TEST(ChildProcess, RefusingThirtyTwoBitProgramsLeavesOthersNative) {
  ChildOptions options = piped_output();
  options.refuse_native_x86 = true;
  // The start succeeds although this emulator does not exist, which shows that the program was not
  // sent through it.
  options.x86_emulator = "/nonexistent/qemu-i386";
  auto child = start({"args", "native"}, options);
  EXPECT_EQ(child.output().read_to_end().value(), "[native]\n");
  EXPECT_EQ(child.wait().value(), 0);
}

// The log hears of the emulator once per process, naming the program and the emulator. Run in a fresh process of
// its own, so that no earlier start in this one has said it already.
std::vector<std::string> logged;

TEST(ChildProcess, EmulatedStartIsLoggedOnce) {
  KELVANE_REQUIRE(std::filesystem::exists(kPeer32), "the 32-bit toolchain (g++-multilib) is missing");
  const auto emulator = find_program("qemu-i386");
  KELVANE_REQUIRE(emulator.has_value(), "qemu-i386 is not installed (Debian package qemu-user)");
  // In this style the test program is executed anew for the statement below instead of only
  // forked, so state left by earlier tests does not carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_log_sink([](std::string_view target, std::string_view text) {
          logged.push_back(std::string(target) + " " + std::string(text));
        });
        ChildOptions options;
        options.refuse_native_x86 = true;
        for (int i = 0; i < 2; ++i) {
          // Two starts must leave exactly one line in the log. The exit code tells failures apart:
          // 3 when a start failed, 4 when the log differs from the wanted line.
          auto child = ChildProcess::spawn(kPeer32, {"missing-section"}, options);
          if (!child.ok()) std::_Exit(3);
          (void)child->wait();
        }
        const std::string want = "platform::child_process kernel refuses 32-bit x86 programs, running them through "
                                 "an emulator program=" + kPeer32.string() + " emulator=" + emulator->string();
        std::_Exit(logged == std::vector<std::string>{want} ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform

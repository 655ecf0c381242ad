// The Windows forms of the platform services: processes, shared memory, events, libraries, console control.

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/console_control.h"
#include "platform/dynamic_library.h"
#include "platform/futex.h"
#include "platform/named_event.h"
#include "platform/paths.h"
#include "platform/shared_section.h"
#include "platform/thread.h"
#include "platform/win32/system_error.h"
#include "tests/support/environment.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The child program of these tests; its first argument picks what it does, and an unknown one
// makes it exit with 64.
const std::filesystem::path kPeer = KELVANE_WIN32_PEER;
const std::filesystem::path kModule = KELVANE_WIN32_TEST_MODULE;

TEST(ChildProcess, ArgumentsArriveUnchangedThroughTheCommandLine) {
  // These are the hard cases for quoting: an empty argument vanishes without quotes, and
  // backslashes count as escapes only before a quote. "C:\Program Files\x\" needs quotes for its
  // space, and then its last backslash must be doubled, or it would escape the closing quote.
  const std::vector<std::string> args = {"plain", "two words", "", "tab\there", "quote\"inside", "\"", "trailing\\",
                                         "back\\\\slashes\\", "C:\\Program Files\\x\\", "a\\\"b", "юникод — ok"};
  // The mode comes first; the peer prints the arguments after it, each in brackets on its own
  // line, so an empty one shows as [].
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), args.begin(), args.end());
  ChildOptions options;
  options.output = Stream::Pipe;
  auto child = ChildProcess::spawn(kPeer, all, options);
  ASSERT_TRUE(child.ok()) << child.error().chain();
  // The output is read to its end before the wait: a child that fills the pipe would block, and
  // waiting for it first would never finish.
  const std::string output = child->output().read_to_end().value();
  EXPECT_EQ(child->wait().value(), 0);
  std::string expected;
  for (const auto& arg : args) expected += "[" + arg + "]\n";
  // Only the beginning is compared, so text after the expected lines does not fail the test.
  ASSERT_GE(output.size(), expected.size());
  EXPECT_EQ(output.substr(0, expected.size()), expected);
}

TEST(CommandLine, SplitsAsTheSystemDoes) {
  // Three backslashes and a quote give one backslash and a plain quote, so the first line holds
  // a\"b. In the third line two backslashes give one and the quote then opens a quoted part, which
  // makes the single argument a\b c. Backslashes before anything else stay as they are.
  const std::vector<std::string> lines = {"k.exe a\\\\\\\"b", "k.exe \"a b\" c", "k.exe a\\\\\"b c\"",
                                          "k.exe \"\"", "k.exe x\\y\\", "\"C:\\P F\\k.exe\" z"};
  for (const auto& line : lines) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(win32::wide(line).c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> system;
    for (int i = 0; i < count; ++i) system.push_back(win32::utf8(argv[i]));
    // The system returns the array and its strings as one block, freed only after they have been
    // copied.
    LocalFree(argv);
    EXPECT_EQ(split_command_line(line), system) << line;
  }
}

TEST(ChildProcess, PipesCarryInputAndOutputAndExitCodesArrive) {
  ChildOptions options;
  options.input = Stream::Pipe;
  options.output = Stream::Pipe;
  auto child = ChildProcess::spawn(kPeer, {"echo"}, options);
  ASSERT_TRUE(child.ok()) << child.error().chain();
  ASSERT_TRUE(child->input().write("первая строка\nsecond\n").ok());
  // The peer echoes until its input ends, so without this close it would go on reading and
  // read_to_end would never return.
  child->input().close();
  EXPECT_EQ(child->output().read_to_end().value(), "первая строка\nsecond\n");
  EXPECT_EQ(child->wait().value(), 0);

  auto exits = ChildProcess::spawn(kPeer, {"exit", "7"}, {});
  ASSERT_TRUE(exits.ok());
  EXPECT_EQ(exits->wait().value(), 7);
}

TEST(ChildProcess, KillEndsAChildAndWaitForTimesOut) {
  for (const bool own_group : {false, true}) {
    ChildOptions options;
    options.own_process_group = own_group;
    auto child = ChildProcess::spawn(kPeer, {"sleep"}, options);
    ASSERT_TRUE(child.ok()) << child.error().chain();
    // No value means that the time ran out with the child still running; the peer sleeps for a
    // minute.
    EXPECT_EQ(child->wait_for(20ms).value(), std::nullopt);
    ASSERT_TRUE(child->kill().ok());
    // The 5 s are far below the peer's minute of sleep, so an exit within them comes from the
    // kill.
    EXPECT_TRUE(child->wait_for(5s).value().has_value());
    EXPECT_TRUE(child->kill().ok()) << "killing an ended child is no error";
  }
}

// The peer starts a grandchild that ties itself to the peer's life, and ends: the grandchild ends too (with code 1,
// where it would otherwise sleep for a minute).
TEST(ChildProcess, AChildTiedToItsParentEndsWithIt) {
  ChildOptions options;
  options.output = Stream::Pipe;
  auto parent = ChildProcess::spawn(kPeer, {"orphan"}, options);
  ASSERT_TRUE(parent.ok()) << parent.error().chain();
  // The read ends when the last writer closes the pipe. The peer starts the grandchild without
  // inheriting handles, so the grandchild does not keep the pipe open.
  const auto said = parent->output().read_to_end();
  ASSERT_TRUE(said.ok()) << said.error().chain();
  EXPECT_EQ(parent->wait().value(), 0);
  const DWORD id = static_cast<DWORD>(std::stoul(*said));
  // SYNCHRONIZE is needed for the wait, and the query right for the exit code.
  win32::Handle grandchild(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (grandchild) {  // else it has already gone
    // 20 s is less than the grandchild's minute of sleep, and a sleep that ran out would end with
    // code 0, not 1.
    EXPECT_EQ(WaitForSingleObject(grandchild.get(), 20'000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(grandchild.get(), &code));
    EXPECT_EQ(code, 1u);
  }
}

TEST(ChildProcess, AMissingProgramIsAnError) {
  auto child = ChildProcess::spawn(kPeer.parent_path() / "no-such-program.exe", {}, {});
  ASSERT_FALSE(child.ok());
  EXPECT_NE(child.error().chain().find("no-such-program.exe"), std::string::npos) << child.error().chain();
}

TEST(SharedMemory, APeerProcessSeesTheSectionAndTheEvents) {
  // The process id keeps test programs running at the same time from meeting each other's names.
  const std::string base = "Local\\KelvaneTest-" + std::to_string(GetCurrentProcessId());
  auto section = SharedSection::create(base + "-shm", 64);
  ASSERT_TRUE(section.ok()) << section.error().chain();
  EXPECT_FALSE(SharedSection::create(base + "-shm", 64).ok()) << "a taken name is refused";
  auto request = NamedEvent::create(base + "-req");
  auto done = NamedEvent::create(base + "-done");
  ASSERT_TRUE(request.ok() && done.ok());
  EXPECT_FALSE(NamedEvent::create(base + "-req").ok());
  *reinterpret_cast<std::uint32_t*>(section->data()) = 41;

  auto peer = ChildProcess::spawn(kPeer, {"shared-memory", base}, {});
  ASSERT_TRUE(peer.ok()) << peer.error().chain();
  // The peer sets this event only after the request, which has not been sent yet.
  EXPECT_FALSE(done->try_wait());
  request->set();
  ASSERT_TRUE(done->wait(10s));
  EXPECT_FALSE(done->try_wait()) << "the event resets when taken";
  // The peer added 1 to the 41 written before it started. Its done event comes after that write,
  // so the word is read only once it is finished.
  EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(section->data()), 42u);
  // The peer exits with 2 when it cannot open one of the names and with 3 when the request never
  // comes.
  EXPECT_EQ(peer->wait().value(), 0);
  EXPECT_FALSE(SharedSection::open(base + "-missing", 64).ok());
}

TEST(NamedEvent, WaitTimesOutAndASetWakesAWaiter) {
  auto event = NamedEvent::create("Local\\KelvaneTestEvent-" + std::to_string(GetCurrentProcessId()));
  ASSERT_TRUE(event.ok());
  EXPECT_FALSE(event->wait(5ms));
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    event->set();
  });
  // It does not matter which side comes first: an event set before the wait stays set until a wait
  // takes it.
  EXPECT_TRUE(event->wait(10s));
  setter.join();
}

TEST(NamedEvent, SignalledLooksWithoutTakingTheSignal) {
  const std::string name = "Local\\KelvaneTestLook-" + std::to_string(GetCurrentProcessId());
  auto event = NamedEvent::create(name);
  // A second handle to the same event: what is set through one is seen, and taken, through the
  // other.
  auto other = NamedEvent::open(name);
  ASSERT_TRUE(event.ok() && other.ok());
  EXPECT_FALSE(event->signalled());
  other->set();
  EXPECT_TRUE(event->signalled());
  EXPECT_TRUE(event->signalled()) << "looking leaves the signal";
  EXPECT_TRUE(event->try_wait());
  EXPECT_FALSE(event->signalled());
  EXPECT_FALSE(other->signalled());
}

TEST(WaitOnAddress, WakesAndTimesOut) {
  std::atomic<uint32_t> word{0};
  // The word still holds the expected 0, so the call sleeps until its time is up and returns
  // false.
  EXPECT_FALSE(wait_on_address(word, 0, 2000us));
  // The word is 0 and not the expected 1, so the call returns true without sleeping.
  EXPECT_TRUE(wait_on_address(word, 1, 2000us));
  // The store comes before the wake: a waiter woken first could still read 0 and go back to sleep.
  // The loop below checks the word again after each return, as a wait may end without a change.
  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    word.store(1);
    wake_all(word);
  });
  while (word.load() == 0) wait_on_address(word, 0, 10s);
  waker.join();
  EXPECT_EQ(word.load(), 1u);
}

TEST(WaitOnAddress, AWordChangedWithoutAWakeStillTimesOut) {
  std::atomic<uint32_t> word{0};
  std::atomic<bool> waiting{false};
  std::thread changer([&] {
    while (!waiting.load()) std::this_thread::yield();
    // Gives the main thread time to get into its wait. Were the word changed before that, it would
    // differ from the expected 0 and the wait would return true at once.
    std::this_thread::sleep_for(30ms);
    word.store(1);
  });
  waiting.store(true);
  // The word changes after about 30 ms, but nobody wakes the waiter, so it sleeps out its 200 ms
  // and reports a timeout although the value is new.
  EXPECT_FALSE(wait_on_address(word, 0, 200ms));
  changer.join();
}

TEST(DynamicLibrary, ABareNameLoadsFromTheCurrentFolderOnly) {
  // The same library in a folder of the loader's search path, under a name found nowhere else.
  const auto elsewhere = kelvane::testing::fresh_temp_dir("dll-search");
  std::filesystem::copy_file(kModule, elsewhere / "kelvane-searched.dll");
  // Adds the folder to the process's DLL search path, so a plain lookup by name would find the
  // copy there.
  ASSERT_TRUE(SetDllDirectoryW(elsewhere.c_str()));
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(kModule.parent_path());
  auto bare = DynamicLibrary::open(kModule.filename());
  auto searched = DynamicLibrary::open("kelvane-searched.dll");
  // The current folder and the search path belong to the whole process. They are put back before
  // the first ASSERT that depends on the loads, so a failure there does not carry them into later
  // tests.
  std::filesystem::current_path(saved);
  SetDllDirectoryW(nullptr);
  ASSERT_TRUE(bare.ok()) << bare.error().chain();
  EXPECT_FALSE(searched.ok()) << "a bare name was looked up in the search path";
  auto answer = bare->symbol("kelvane_test_answer");
  ASSERT_TRUE(answer.ok()) << answer.error().chain();
  EXPECT_EQ(reinterpret_cast<int (*)()>(*answer)(), 42);
  EXPECT_FALSE(bare->symbol("no_such_symbol").ok());
  EXPECT_FALSE(DynamicLibrary::open(kModule.parent_path() / "missing.dll").ok());
  bare->close();
  searched = DynamicLibrary::open(elsewhere / "kelvane-searched.dll");  // by its full path it loads
  EXPECT_TRUE(searched.ok()) << searched.error().chain();
  // Assigning an error destroys the library held in the result. Windows does not delete the file
  // of a loaded DLL, so this comes before the folder is removed.
  searched = common::Error("closed");
  std::error_code ignored;
  std::filesystem::remove_all(elsewhere, ignored);
}

TEST(ConsoleControl, EveryEventRaisesCtrlCAndOnlyCloseWaits) {
  std::atomic<bool> ctrl_c{false}, shutdown_done{false};
  // The handler's function is called directly, so no real console event is needed. False leaves
  // the event to the next handler in the system's terms, while the flag is raised either way.
  EXPECT_FALSE(handle_console_signal(CTRL_C_EVENT, ctrl_c, shutdown_done));
  EXPECT_TRUE(ctrl_c.load());
  ctrl_c = false;
  EXPECT_FALSE(handle_console_signal(CTRL_BREAK_EVENT, ctrl_c, shutdown_done));
  EXPECT_TRUE(ctrl_c.load());
  // The time of the close is kept for the whole process, so this holds only as long as no earlier
  // test has sent a close.
  EXPECT_FALSE(console_closing_since().has_value());
  shutdown_done = true;  // a closed session: no wait
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(handle_console_signal(CTRL_CLOSE_EVENT, ctrl_c, shutdown_done));
  // The close is noted once, when it began.
  const auto since = console_closing_since();
  ASSERT_TRUE(since.has_value());
  EXPECT_GE(*since, before);
  EXPECT_TRUE(handle_console_signal(CTRL_CLOSE_EVENT, ctrl_c, shutdown_done));
  EXPECT_EQ(console_closing_since(), since);
}

TEST(ConsoleControl, TheHandlerInstallsOnce) {
  // Static because the installed handler stays with the process and may use the flags after this
  // test has returned.
  static std::atomic<bool> ctrl_c{false}, shutdown_done{false}, shutdown_failed{false};
  EXPECT_TRUE(start_console_control(ctrl_c, shutdown_done, shutdown_failed).ok());
  EXPECT_TRUE(start_console_control(ctrl_c, shutdown_done, shutdown_failed).ok());
  EXPECT_FALSE(ctrl_c.load());
}

TEST(Paths, TheExecutableAndProgramsOnThePath) {
  const auto self = executable_path();
  EXPECT_EQ(self.extension(), ".exe");
  EXPECT_TRUE(std::filesystem::exists(self));
  EXPECT_TRUE(find_program(kPeer).has_value());
  auto without_extension = kPeer;
  // Drops ".exe"; the search has to add it again to arrive at the same path.
  without_extension.replace_extension();
  EXPECT_EQ(find_program(without_extension), kPeer);
  EXPECT_EQ(find_program("no-such-program-anywhere"), std::nullopt);
}

TEST(Thread, NamesAndCores) {
  // A thread of its own, so the new name does not stay on the thread that runs the tests.
  std::thread([] {
    set_thread_name("audio-worker-1");
    const auto name = thread_name();
    EXPECT_TRUE(name == "audio-worker-1" || name.empty()) << name;  // empty where the system keeps no names
  }).join();
  EXPECT_GE(physical_cores(), 1u);
}

}  // namespace
}  // namespace platform

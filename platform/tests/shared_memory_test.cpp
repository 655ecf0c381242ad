/*
 * Checks named shared sections and named events, first one by one inside this process and then
 * together with a separate peer program. The single tests create an object under a fresh name,
 * open it a second time by that name and watch what one side does through the other. The peer test
 * creates a section and two events from one base name, hands that name to the child and trades
 * three blocks with it. Control passes by events: the test fills the exchange block and sets the
 * request, the peer answers in the same block and sets done. A quit command ends the peer, whose
 * exit code is checked last.
 */
#include <atomic>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/named_event.h"
#include "platform/paths.h"
#include "platform/shared_section.h"
#include "platform/tests/peer_support.h"
#include "platform/tests/shared_memory_layout.h"
#include "tests/support/environment.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The process id keeps test programs that run side by side apart, and the counter keeps calls
// within one process apart. The first call in process 4321 with "shm" gives
// Local\KelvaneTest-4321-0-shm.
std::string unique_name(const char* what) {
  static std::atomic<int> counter{0};
  return fmt::format("Local\\KelvaneTest-{}-{}-{}", getpid(), counter++, what);
}

// Looks for the file behind a section directly, so a test can tell whether the name is gone
// without opening the section.
bool name_exists(const std::string& name) { return std::filesystem::exists("/dev/shm/" + name); }

TEST(SharedSection, CreatorMakesZeroFilledPrivateSectionOthersOpen) {
  const auto name = unique_name("shm");
  // 5000 is not a multiple of the usual 4096-byte page, so size() must report the size asked for
  // and not a rounded one.
  auto created = SharedSection::create(name, 5000);
  ASSERT_TRUE(created.ok()) << created.error().chain();
  EXPECT_EQ(created->size(), 5000u);
  for (std::size_t i = 0; i < created->size(); ++i) ASSERT_EQ(created->data()[i], std::byte{0}) << i;
  struct stat info {};
  ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &info), 0);
  // Owner read and write only: other users of the machine cannot open the section.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto opened = SharedSection::open(name, 5000);
  ASSERT_TRUE(opened.ok()) << opened.error().chain();
  // Bytes 4990 to 4996 lie near the end and past the first 4096, so the match shows that both
  // mappings reach the same memory there too.
  std::memcpy(created->data() + 4990, "kelvane", 7);
  EXPECT_EQ(std::memcmp(opened->data() + 4990, "kelvane", 7), 0);
}

TEST(SharedSection, RefusesTakenMissingTooSmallAndBadNames) {
  const auto name = unique_name("shm");
  auto created = SharedSection::create(name, 64);
  ASSERT_TRUE(created.ok());
  EXPECT_FALSE(SharedSection::create(name, 64).ok()) << "the name is taken";
  // The section holds 64 bytes, so a request for 4096 must fail, and the error must state the real
  // size.
  auto too_big = SharedSection::open(name, 4096);
  ASSERT_FALSE(too_big.ok());
  EXPECT_NE(too_big.error().chain().find("64"), std::string::npos) << too_big.error().chain();
  EXPECT_FALSE(SharedSection::open(unique_name("absent"), 64).ok());
  // The name becomes a file name directly under /dev/shm, so an empty one or one with a slash must
  // be refused.
  for (const char* bad : {"", "a/b", "/x"}) EXPECT_FALSE(SharedSection::create(bad, 64).ok()) << bad;
  EXPECT_FALSE(SharedSection::create(unique_name("empty"), 0).ok());
}

TEST(SharedSection, NameGoesWithTheCreatorOnly) {
  const auto name = unique_name("shm");
  auto created = SharedSection::create(name, 64);
  ASSERT_TRUE(created.ok());
  {
    auto opened = SharedSection::open(name, 64);
    ASSERT_TRUE(opened.ok());
  }
  EXPECT_TRUE(name_exists(name)) << "an opener does not remove the name";
  // The duty to remove the name moves along with the object. From here on moved holds it, and
  // created must leave the name alone when it is destroyed.
  SharedSection moved = std::move(*created);
  EXPECT_TRUE(name_exists(name)) << "a moved-from section does not remove the name";
  { SharedSection gone = std::move(moved); }
  EXPECT_FALSE(name_exists(name));
  EXPECT_FALSE(SharedSection::open(name, 64).ok());
}

TEST(NamedEvent, AutoResetsAndTimesOut) {
  const auto name = unique_name("ev");
  auto event = NamedEvent::create(name);
  ASSERT_TRUE(event.ok()) << event.error().chain();
  auto other = NamedEvent::open(name);
  ASSERT_TRUE(other.ok()) << other.error().chain();

  // Each successful wait takes the signal, so the order of the checks below matters: each one
  // relies on the state the previous one left.
  EXPECT_FALSE(other->try_wait()) << "created not signalled";
  EXPECT_FALSE(other->wait(1ms));
  event->set();
  event->set();  // not counted
  // Two sets before a wait leave one signal. This wait takes it although its time-out is zero, and
  // the next try finds nothing through either handle.
  EXPECT_TRUE(other->wait(0us));
  EXPECT_FALSE(other->try_wait());
  EXPECT_FALSE(event->wait(1ms));
  // Signals go both ways: the opener can set and the creator can take.
  other->set();
  EXPECT_TRUE(event->try_wait());
  EXPECT_FALSE(NamedEvent::create(name).ok()) << "the name is taken";
}

TEST(NamedEvent, SetWakesASleepingWaiter) {
  const auto name = unique_name("ev");
  auto event = NamedEvent::create(name);
  ASSERT_TRUE(event.ok());
  auto opened = NamedEvent::open(name);
  ASSERT_TRUE(opened.ok());
  std::atomic<pid_t> tid{0};
  // A plain bool is enough, because it is read only after join().
  bool woken = false;
  std::thread waiter([&] {
    tid = gettid();
    // The long limit turns a lost wake into a failed check instead of a test that hangs.
    woken = opened->wait(60s);
  });
  while (tid.load() == 0) std::this_thread::yield();
  // If the event were set before the thread slept, the wait would return at once and the wake
  // itself would go untested.
  test::await_sleeping(tid);
  event->set();
  waiter.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(opened->try_wait()) << "the wait took the signal";
}

// A peer program, built 64-bit and 32-bit, answers requests through a section and two events. The 32-bit one runs
// natively or, where the kernel refuses it, through qemu-i386; and once through qemu-i386 on any machine.
struct PeerRun {
  // Path of the peer program. A file name that ends in "32" marks the 32-bit build, and both the
  // test and its case names rely on that.
  const char* program;
  bool emulated;
};

// googletest finds this by argument type and uses it to show the parameter in its messages.
void PrintTo(const PeerRun& run, std::ostream* out) {
  *out << run.program << (run.emulated ? " through the emulator" : "");
}

class SharedMemoryPeer : public ::testing::TestWithParam<PeerRun> {};

TEST_P(SharedMemoryPeer, ExchangesBlocksThroughSectionAndEvents) {
  const std::filesystem::path peer = GetParam().program;
  const bool is_32_bit = peer.filename().string().ends_with("32");
  if (is_32_bit) KELVANE_REQUIRE(std::filesystem::exists(peer), "the 32-bit toolchain (g++-multilib) is missing");
  const bool emulator_installed = find_program("qemu-i386").has_value();
  if (GetParam().emulated) KELVANE_REQUIRE(emulator_installed, "qemu-i386 is not installed (Debian package qemu-user)");

  // The peer appends the same three endings to this base. All three objects must exist before it
  // starts, since it opens them at once and exits with 65 if one is missing.
  const auto base = unique_name("bridge");
  auto section = SharedSection::create(base + "-shm", test::kSectionSize);
  auto request = NamedEvent::create(base + "-req");
  auto done = NamedEvent::create(base + "-done");
  ASSERT_TRUE(section.ok() && request.ok() && done.ok());
  auto* exchange = reinterpret_cast<test::Exchange*>(section->data());

  ChildOptions options;
  // The peer reports a failed open on its error stream, and the pipe lets the failure message
  // below quote it.
  options.error = Stream::Pipe;
  options.refuse_native_x86 = GetParam().emulated;
  auto child = ChildProcess::spawn(peer, {base}, options);
  // Only where neither the kernel nor an emulator runs 32-bit programs may the start fail.
  KELVANE_REQUIRE(child.ok() || !is_32_bit || emulator_installed,
                  "no way to run 32-bit programs here: " + child.error().chain());
  ASSERT_TRUE(child.ok()) << child.error().chain();
  if (GetParam().emulated) {
    // The link shows which program the process really runs, so a native start cannot pass for an
    // emulated one.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(child->pid()) + "/exe"),
              std::filesystem::canonical(*find_program("qemu-i386")));
  }

  for (uint32_t round = 1; round <= 3; ++round) {
    exchange->command = test::kTransform;
    exchange->round = round;
    // The half keeps sample 0 from being zero, where an untouched output would match. Sample 3 is
    // 6.5 in round 2 and 9.5 in round 3, so a stale answer is noticed.
    for (std::size_t i = 0; i < test::kSamples; ++i) exchange->input[i] = static_cast<float>(i * round) + 0.5f;
    // All fields are written before the request is set. From here until done is signalled the
    // block belongs to the peer.
    request->set();
    ASSERT_TRUE(done->wait(20s)) << "no answer in round " << round << ": " << child->error().read_to_end().value();
    EXPECT_EQ(exchange->peer_round, round);
    EXPECT_EQ(exchange->peer_pointer_bits, is_32_bit ? 32u : 64u);
    for (std::size_t i = 0; i < test::kSamples; ++i) ASSERT_EQ(exchange->output[i], -exchange->input[i]) << i;
  }
  // The peer writes the mark once, before its first wait, so it is there after any answer. It sits
  // at 147484 - 4 = 147480, which shows that the far end is mapped on both sides.
  uint32_t tail = 0;
  std::memcpy(&tail, section->data() + test::kSectionSize - sizeof tail, sizeof tail);
  EXPECT_EQ(tail, test::kTailMark);

  exchange->command = test::kQuit;
  request->set();
  EXPECT_TRUE(done->wait(20s));
  // 0 comes only from the quit command: the peer returns 64 for wrong arguments, 65 for a failed
  // open and 66 when no request came in time.
  EXPECT_EQ(child->wait().value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, SharedMemoryPeer,
                         ::testing::Values(PeerRun{KELVANE_SHARED_MEMORY_PEER, false},
                                           PeerRun{KELVANE_SHARED_MEMORY_PEER32, false},
                                           PeerRun{KELVANE_SHARED_MEMORY_PEER32, true}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so they are
                           // built from the suffix and the flag and not from the path.
                           if (!std::string(info.param.program).ends_with("32")) return std::string("Bits64");
                           return std::string(info.param.emulated ? "Bits32ThroughEmulator" : "Bits32");
                         });

}  // namespace
}  // namespace platform

// The lock file one process at a time holds: against a peer process that holds it, is killed holding it, or asks
// for it while this one holds it; and within one process.

#include "platform/process_lock.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "tests/support/environment.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
const fs::path kLockingPeer = KELVANE_WIN32_PEER;
#else
const fs::path kLockingPeer = KELVANE_PLATFORM_PEER;
#endif

// The peer in its "lock" mode: it takes the lock of `path`, says "owned ID" or "held by ID" and keeps what it got
// until its input ends.
struct LockingPeer {
  explicit LockingPeer(const fs::path& path) {
    ChildOptions options;
    options.input = Stream::Pipe;
    options.output = Stream::Pipe;
    auto started = ChildProcess::spawn(kLockingPeer, {"lock", path.string()}, options);
    EXPECT_TRUE(started.ok()) << started.error().chain();
    if (started.ok()) child.emplace(std::move(*started));
  }

  // The peer's first line, without its line end.
  std::string said() {
    std::string line;
    char c = 0;
    while (child) {
      auto n = child->output().read({&c, 1});
      if (!n.ok() || *n == 0 || c == '\n') break;
      if (c != '\r') line.push_back(c);
    }
    return line;
  }

  std::uint32_t pid() const { return static_cast<std::uint32_t>(child->pid()); }

  std::optional<ChildProcess> child;
};

std::string lock_file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProcessLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvane::testing::fresh_temp_dir("process-lock");
    path_ = dir_ / "project.json.lock";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path path_;
};

TEST_F(ProcessLockTest, AnotherProcessHoldingItNamesItselfAndLetsGoWhenItEnds) {
  LockingPeer peer(path_);
  ASSERT_TRUE(peer.child);
  ASSERT_EQ(peer.said(), "owned " + std::to_string(peer.pid()));

  auto refused = ProcessLock::take(path_);
  ASSERT_TRUE(refused.ok()) << refused.error().chain();
  EXPECT_FALSE(refused->owned());
  EXPECT_EQ(refused->holder(), peer.pid()) << "the holder's id read back from the file";

  peer.child->input().close();  // the peer ends and lets go
  ASSERT_EQ(peer.child->wait().value(), 0);
  auto taken = ProcessLock::take(path_);
  ASSERT_TRUE(taken.ok()) << taken.error().chain();
  EXPECT_TRUE(taken->owned());
}

TEST_F(ProcessLockTest, AKilledHolderBindsNoOne) {
  LockingPeer peer(path_);
  ASSERT_TRUE(peer.child);
  ASSERT_EQ(peer.said(), "owned " + std::to_string(peer.pid()));
  ASSERT_TRUE(peer.child->kill().ok());
  (void)peer.child->wait();
  ASSERT_TRUE(fs::exists(path_)) << "a killed holder leaves its file";

  auto taken = ProcessLock::take(path_);
  ASSERT_TRUE(taken.ok()) << taken.error().chain();
  EXPECT_TRUE(taken->owned());
  const auto self = ProcessLock::take(path_);  // another try of this process shows who holds it now
  ASSERT_TRUE(self.ok());
  EXPECT_FALSE(self->owned());
  EXPECT_EQ(self->holder(), taken->holder());
  EXPECT_NE(taken->holder(), peer.pid());
  EXPECT_EQ(std::stoul(lock_file_text(path_)), taken->holder()) << "the killed holder's id is replaced";
}

TEST_F(ProcessLockTest, APeerFindsItHeldByThisProcess) {
  auto held = ProcessLock::take(path_);
  ASSERT_TRUE(held.ok()) << held.error().chain();
  ASSERT_TRUE(held->owned());
  LockingPeer peer(path_);
  ASSERT_TRUE(peer.child);
  EXPECT_EQ(peer.said(), "held by " + std::to_string(held->holder()));
  peer.child->input().close();
  EXPECT_EQ(peer.child->wait().value(), 0);
  EXPECT_TRUE(held->owned());
}

// Each lock object holds on its own: one moved on keeps the lock, a released one lets the next take it.
TEST_F(ProcessLockTest, TheLockGoesWithItsObject) {
  std::uint32_t self = 0;
  {
    auto first = ProcessLock::take(path_);
    ASSERT_TRUE(first.ok()) << first.error().chain();
    ProcessLock moved = std::move(*first);
    EXPECT_FALSE(first->owned());
    ASSERT_TRUE(moved.owned());
    self = moved.holder();
    EXPECT_EQ(moved.path(), path_);
    auto second = ProcessLock::take(path_);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->owned());
    EXPECT_EQ(second->holder(), self);
  }
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(path_)) << "the file goes with the lock";
#endif
  auto again = ProcessLock::take(path_);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->owned());
  EXPECT_EQ(again->holder(), self);
  EXPECT_FALSE(ProcessLock().owned());
}

TEST_F(ProcessLockTest, AFolderThatIsMissingIsAnError) {
  const auto taken = ProcessLock::take(dir_ / "missing" / "project.json.lock");
  ASSERT_FALSE(taken.ok());
  EXPECT_NE(taken.error().chain().find("project.json.lock"), std::string::npos) << taken.error().chain();
}

}  // namespace
}  // namespace platform

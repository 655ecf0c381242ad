// The "midi-file" player into the file player's queue.

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "midi/smf_player.h"

namespace midi::smf {
namespace {

using engine::event::TimedMidi;
using engine::queue::FILE_PORT;

class PlayerTest : public ::testing::Test {
 protected:
  engine::queue::MidiSender&& sender() { return std::move(queues_.senders[FILE_PORT]); }

  std::vector<TimedMidi> drain() {
    std::vector<TimedMidi> out;
    while (auto item = queues_.receivers[FILE_PORT].pop()) out.push_back(*item);
    return out;
  }

  // Waits until at least `count` messages are queued (or a generous limit passes).
  void wait_queued(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (queues_.stats->sent.load() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static void expect_ending(const std::vector<TimedMidi>& tail) {
    ASSERT_EQ(tail.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
      const auto& m = tail[i].message;
      EXPECT_EQ(m.port, FILE_PORT);
      EXPECT_EQ(m.status, 0xB0 | (i / 2));
      EXPECT_EQ(m.data1, i % 2 == 0 ? 64 : 123);
      EXPECT_EQ(m.data2, 0);
    }
  }

  engine::queue::MidiQueues queues_ = engine::queue::make_midi_queues();
};

TEST_F(PlayerTest, PlaysEventsInOrderThenEndsEveryChannel) {
  const std::vector<TimedEvent> events = {{0, 0x90, 60, 100}, {1000, 0xC1, 4, 0}, {3000, 0x80, 60, 0}};
  const std::uint64_t before = engine::clock::now_us();
  auto player = Player::start(events, sender(), false);
  ASSERT_TRUE(player.ok());
  wait_queued(3 + 32);
  EXPECT_TRUE(player->finished());
  auto returned = std::move(*player).stop();
  ASSERT_TRUE(returned.has_value());

  const std::vector<TimedMidi> queued = drain();
  ASSERT_EQ(queued.size(), 35u);
  const std::vector<std::uint8_t> statuses = {queued[0].message.status, queued[1].message.status,
                                              queued[2].message.status};
  EXPECT_EQ(statuses, (std::vector<std::uint8_t>{0x90, 0xC1, 0x80}));
  for (std::size_t i = 1; i < queued.size(); ++i) EXPECT_LE(queued[i - 1].time, queued[i].time);
  // Not played before their time; the first may be late.
  EXPECT_GE(queued[1].time, before + 1000);
  EXPECT_GE(queued[2].time, before + 3000);
  expect_ending(std::vector<TimedMidi>(queued.begin() + 3, queued.end()));

  // The returned sender still feeds the same queue.
  returned->send({1, {FILE_PORT, 0x90, 1, 1}});
  EXPECT_EQ(drain().size(), 1u);
}

TEST_F(PlayerTest, StoppingWhileWaitingSendsOnlyTheEnding) {
  auto player = Player::start({{10000000, 0x90, 60, 100}}, sender(), false);
  ASSERT_TRUE(player.ok());
  EXPECT_FALSE(player->finished());
  auto returned = std::move(*player).stop();
  EXPECT_TRUE(returned.has_value());
  expect_ending(drain());
}

TEST_F(PlayerTest, LoopingFileAtTimeZeroWaitsBetweenPasses) {
  // With the clock standing still, a pass that took no time must not start the next one.
  engine::clock::ManualClock clock(1000);
  auto player = Player::start({{0, 0x90, 60, 100}, {0, 0x80, 60, 0}}, sender(), true);
  ASSERT_TRUE(player.ok());
  wait_queued(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(queues_.stats->sent.load(), 2u);

  clock.advance(MIN_PASS_US);
  wait_queued(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(queues_.stats->sent.load(), 4u);

  auto returned = std::move(*player).stop();
  EXPECT_TRUE(returned.has_value());
  const auto queued = drain();
  ASSERT_EQ(queued.size(), 4u + 32u);
  expect_ending(std::vector<TimedMidi>(queued.begin() + 4, queued.end()));
}

TEST_F(PlayerTest, LoopingEmptyFileStopsWhenAsked) {
  engine::clock::ManualClock clock(1000);
  auto player = Player::start({}, sender(), true);
  ASSERT_TRUE(player.ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(player->finished());
  EXPECT_TRUE(std::move(*player).stop().has_value());
  expect_ending(drain());
}

TEST_F(PlayerTest, DroppingThePlayerStopsIt) {
  {
    auto player = Player::start({{10000000, 0x90, 60, 100}}, sender(), true);
    ASSERT_TRUE(player.ok());
  }
  expect_ending(drain());
}

}  // namespace
}  // namespace midi::smf

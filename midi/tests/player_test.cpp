// The "midi-file" player into the file player's queue.

#include <chrono>
#include <cstdint>
#include <string>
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
  // Gives away the fixture's only sender for the file's port, so a test calls this once; the
  // receiver stays in `queues_` for drain().
  engine::queue::MidiSender&& sender() { return std::move(queues_.senders[FILE_PORT]); }

  // Pops until the queue is empty, so a second call returns just what was queued since the first.
  std::vector<TimedMidi> drain() {
    std::vector<TimedMidi> out;
    while (auto item = queues_.receivers[FILE_PORT].pop()) out.push_back(*item);
    return out;
  }

  // Waits until at least `count` messages are queued (or a generous limit passes).
  void wait_queued(std::size_t count) {
    // The steady clock keeps this limit running in tests where a ManualClock holds the engine's
    // clock still. Running out of time reports nothing here; the caller's own checks on the queue
    // have to catch it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (queues_.stats->sent.load() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Checks an ending with nothing else held: two messages for each of the 16 channels, controller
  // 64 at zero and then 123. For example, tail[5] must be 0xB2, 123, 0, as 5 / 2 is channel index
  // 2 and 5 is odd. The exact size also catches a file event that slipped in before the ending.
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
  // Three events of the file and two ending messages on each of 16 channels.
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
  // Just lower bounds are checked, against a clock reading taken before the start, so a slow
  // machine cannot fail them.
  EXPECT_GE(queued[2].time, before + 3000);
  expect_ending(std::vector<TimedMidi>(queued.begin() + 3, queued.end()));

  // The returned sender still feeds the same queue.
  returned->send({1, {FILE_PORT, 0x90, 1, 1}});
  EXPECT_EQ(drain().size(), 1u);
}

TEST_F(PlayerTest, StoppingWhileWaitingSendsOnlyTheEnding) {
  // The one event is due after ten seconds, so the stop comes while the player waits for it. If it
  // were sent anyway, expect_ending would see 33 messages instead of 32.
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
  // Both events are at time zero, so the pass has no length of its own and the loop is held back
  // by MIN_PASS_US alone.
  auto player = Player::start({{0, 0x90, 60, 100}, {0, 0x80, 60, 0}}, sender(), true);
  ASSERT_TRUE(player.ok());
  wait_queued(2);
  // Real time passes here while the engine's clock does not, giving a wrongly started pass the
  // chance to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(queues_.stats->sent.load(), 2u);

  // Room for exactly one more pass: the count goes from 2 to 4 and stays there, because the clock
  // stands still again. It also shows that no ending is sent between passes.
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

// The clock is never advanced, so stopping must work without it moving. A looping player with no
// events is not finished by itself, yet it still sends the full ending when stopped.
TEST_F(PlayerTest, LoopingEmptyFileStopsWhenAsked) {
  engine::clock::ManualClock clock(1000);
  auto player = Player::start({}, sender(), true);
  ASSERT_TRUE(player.ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(player->finished());
  EXPECT_TRUE(std::move(*player).stop().has_value());
  expect_ending(drain());
}

// What a file leaves held on one channel, and what its ending must send there besides the sustain's lift.
struct HeldCase {
  const char* what;
  std::vector<TimedEvent> events;  // all at time 0
  // In the order the ending must send them within a channel: controller 66, controller 67, then
  // the wheel.
  std::vector<std::vector<std::uint8_t>> lifts;
};

// A pedal counts as held at any last value above zero, hence the cases with 20 and 40. The wheel's
// position is data2 * 128 + data1 with its centre at 8192: 0x7F, 0x3F gives 8191 and 0x7D, 0x3F
// gives 8189, both taken as rest, while 0x3F, 0x3F gives 8127 and must be centred.
const HeldCase kHeldCases[] = {
    {"nothing held", {{0, 0x92, 60, 100}}, {}},
    {"sostenuto down", {{0, 0xB2, 66, 127}}, {{0xB2, 66, 0}}},
    {"soft pedal half down", {{0, 0xB2, 67, 20}}, {{0xB2, 67, 0}}},
    {"soft pedal on its way up", {{0, 0xB2, 67, 127}, {0, 0xB2, 67, 40}}, {{0xB2, 67, 0}}},
    {"soft pedal fully up", {{0, 0xB2, 67, 127}, {0, 0xB2, 67, 0}}, {}},
    {"wheel bent up", {{0, 0xE5, 0x00, 0x70}}, {{0xE5, 0x00, 0x40}}},
    {"wheel at rest one step below the centre", {{0, 0xE5, 0x7F, 0x3F}}, {}},
    {"wheel at rest three steps below the centre", {{0, 0xE5, 0x7D, 0x3F}}, {}},
    {"wheel 65 steps below the centre", {{0, 0xE5, 0x3F, 0x3F}}, {{0xE5, 0x00, 0x40}}},
    {"wheel bent and back at the centre", {{0, 0xE5, 0x00, 0x70}, {0, 0xE5, 0x00, 0x40}}, {}},
    {"sostenuto, soft pedal and wheel",
     {{0, 0xBF, 66, 100}, {0, 0xBF, 67, 64}, {0, 0xEF, 0x20, 0x10}},
     {{0xBF, 66, 0}, {0xBF, 67, 0}, {0xEF, 0x00, 0x40}}},
};

// The ending after a file that leaves `lifts` held: per channel the sustain's lift, what else is held, all notes off.
std::vector<std::vector<std::uint8_t>> ending_after(const std::vector<std::vector<std::uint8_t>>& lifts) {
  // A lift goes to the channel in the low four bits of its status, between that channel's 64 and
  // 123. With the single lift 0xE5, 0x00, 0x40 the result has 33 messages, and the lift is at
  // index 11, after two messages for each of five channels and channel 5's own 64.
  std::vector<std::vector<std::uint8_t>> out;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    out.push_back({static_cast<std::uint8_t>(0xB0 | channel), 64, 0});
    for (const auto& lift : lifts)
      if ((lift[0] & 0x0F) == channel) out.push_back(lift);
    out.push_back({static_cast<std::uint8_t>(0xB0 | channel), 123, 0});
  }
  return out;
}

TEST_F(PlayerTest, TheEndingLetsGoOfThePedalsAndTheWheelTheFileLeftHeld) {
  for (const bool stopped : {false, true}) {
    for (const HeldCase& c : kHeldCases) {
      SCOPED_TRACE(std::string(c.what) + (stopped ? ", stopped" : ", at the file's end"));
      auto events = c.events;
      if (stopped) events.push_back({10000000, 0x90, 60, 100});  // never reached
      // Fresh queues for each case, since the sender is moved into the player and the sent count
      // has to start from zero.
      engine::queue::MidiQueues queues = engine::queue::make_midi_queues();
      auto player = Player::start(events, std::move(queues.senders[FILE_PORT]), false);
      ASSERT_TRUE(player.ok());
      // Stopped once the file's events went out, while it waits for the last; or left to end by itself.
      const auto played = [&] {
        // Counts the case's own events, without the extra one that is ten seconds away.
        return stopped ? queues.stats->sent.load() >= c.events.size() : player->finished();
      };
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!played() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_TRUE(played());
      EXPECT_EQ(player->finished(), !stopped);
      ASSERT_TRUE(std::move(*player).stop().has_value());

      std::vector<std::vector<std::uint8_t>> queued;
      while (auto item = queues.receivers[FILE_PORT].pop())
        queued.push_back({item->message.status, item->message.data1, item->message.data2});
      std::vector<std::vector<std::uint8_t>> expected;
      for (const TimedEvent& e : c.events) expected.push_back({e.status, e.data1, e.data2});
      // The extra event of a stopped run is left out of the expected list, so sending it would
      // fail the comparison.
      for (auto& message : ending_after(c.lifts)) expected.push_back(std::move(message));
      EXPECT_EQ(queued, expected);
    }
  }
}

TEST_F(PlayerTest, DroppingThePlayerStopsIt) {
  {
    auto player = Player::start({{10000000, 0x90, 60, 100}}, sender(), true);
    ASSERT_TRUE(player.ok());
  }
  // Nothing waits before this drain, so the player's destructor must have queued the whole ending
  // by the time it returns.
  expect_ending(drain());
}

}  // namespace
}  // namespace midi::smf

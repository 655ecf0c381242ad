// The input callback on its own: messages fed as a port layer delivers them.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "midi/inputs.h"

namespace midi {
namespace {

using engine::event::TimedMidi;
using engine::queue::SceneRequest;
using engine::queue::Transport;

constexpr std::uint8_t kPort = 3;

// Each test feeds bytes to one port and looks at the shared state and the queue afterwards. The
// port's sender and the receiver read by the tests belong to the same queue, number 3.
class InputCallback : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_shared();
    data_ = make_port(transport_);
  }
  void TearDown() override { reset_shared(); }

  // TRANSPOSE, CHANNEL_ACTIVITY and KEYS_DOWN live outside the fixture and outlast a test, so they
  // are zeroed both before it and after it.
  static void reset_shared() {
    TRANSPOSE.store(0);
    CHANNEL_ACTIVITY.store(0);
    for (auto& word : KEYS_DOWN) word.store(0);
  }

  // The sender can only be moved, so a second call empties the port in data_. The caller must put
  // the result into data_ before feeding again.
  std::unique_ptr<PortData> make_port(std::shared_ptr<Transport> transport) {
    // Scene channel 16. A new port takes the queue over from the previous one.
    auto sender = data_ ? std::move(data_->sender) : std::move(queues_.senders[kPort]);
    return std::make_unique<PortData>(OpenPort{kPort, std::move(sender)}, std::move(transport), 15, scene_,
                                      &wakeup_);
  }

  void feed(std::initializer_list<std::uint8_t> bytes) { data_->receive(std::data(bytes), bytes.size()); }

  // Takes the messages out of the queue, so a second call sees just what was fed since the first.
  std::vector<TimedMidi> drain() {
    std::vector<TimedMidi> out;
    while (auto item = queues_.receivers[kPort].pop()) out.push_back(*item);
    return out;
  }

  // Keys of the queued messages, in order.
  std::vector<int> queued_keys() {
    std::vector<int> keys;
    // For a program change data1 is the program number, which the scene tests rely on.
    for (const TimedMidi& item : drain()) keys.push_back(item.message.data1);
    return keys;
  }

  // One bit per key, 32 to a word: key 100 is bit 4 of word 3.
  bool key_down(int key) const { return KEYS_DOWN[key / 32].load() & (1u << (key & 31)); }

  // It is not handed to the port, yet the queued times are expected to follow it, starting from
  // 5000.
  engine::clock::ManualClock clock_{5000};
  engine::queue::MidiQueues queues_ = engine::queue::make_midi_queues();
  // The 90 is not what clock_tempo starts from: the tests expect 120 there until enough ticks have
  // come.
  std::shared_ptr<Transport> transport_ = std::make_shared<Transport>(90.0);
  std::shared_ptr<SceneRequest> scene_ = std::make_shared<SceneRequest>(0);
  platform::Wakeup wakeup_;
  // Declared last, so it is destroyed first, while the wakeup it points to still exists.
  std::unique_ptr<PortData> data_;
};

TEST_F(InputCallback, QueuesChannelMessagesWithTimeAndPort) {
  feed({0x91, 60, 100});
  clock_.advance(250);
  feed({0xE1, 0x00, 0x40});
  feed({0xC1, 5});
  EXPECT_EQ(drain(), (std::vector<TimedMidi>{
                         {5000, {kPort, 0x91, 60, 100}}, {5250, {kPort, 0xE1, 0x00, 0x40}}, {5250, {kPort, 0xC1, 5, 0}}}));
  // Status bytes 0x91, 0xE1 and 0xC1 all carry channel 2, so a single bit is set.
  EXPECT_EQ(CHANNEL_ACTIVITY.load(), 1u << 1);
}

TEST_F(InputCallback, IgnoresMalformedAndSystemMessages) {
  const std::vector<std::vector<std::uint8_t>> ignored = {
      {},                    // empty
      {0x90, 60},            // note without velocity
      {0xC0},                // program change without its number
      {0x90, 0x80, 100},     // data byte with bit 7
      {0xB0, 7, 0xFF},       // controller value with bit 7
      {60, 100},             // data without status
      {0xF0, 0x7E, 0xF7},    // system exclusive
      {0xFE},                // active sensing
      {0xF9},                // undefined real-time byte
  };
  for (const auto& bytes : ignored) data_->receive(bytes.data(), bytes.size());
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(CHANNEL_ACTIVITY.load(), 0u);
  EXPECT_EQ(queues_.stats->sent.load(), 0u);
}

// The first tick gives no interval, so the seventh completes the sixth one. At 24 ticks per beat,
// 25000 us makes a beat of 600000 us, which is 100 BPM. Until then the default tempo and a zero
// last tick must stay.
TEST_F(InputCallback, ClockAt100BpmIsFollowedFromTheSeventhTick) {
  for (int tick = 1; tick <= 6; ++tick) {
    feed({0xF8});
    EXPECT_DOUBLE_EQ(transport_->clock_tempo.load(), 120.0) << tick;
    EXPECT_EQ(transport_->last_tick_us.load(), 0u) << tick;
    clock_.advance(25000);
  }
  feed({0xF8});
  EXPECT_DOUBLE_EQ(transport_->clock_tempo.load(), 100.0);
  EXPECT_EQ(transport_->last_tick_us.load(), clock_.now());
  EXPECT_TRUE(drain().empty());
}

TEST_F(InputCallback, ClockGapRestartsTheAveraging) {
  for (int tick = 0; tick < 7; ++tick, clock_.advance(25000)) feed({0xF8});
  ASSERT_DOUBLE_EQ(transport_->clock_tempo.load(), 100.0);
  // The loop has already advanced 25 ms past its last tick, hence the subtraction.
  clock_.advance(200000 - 25000);  // one interval of 200 ms
  // The first tick here ends the gap and the next five give 20 ms intervals, one short of an
  // average, so the old tempo is held. The next tick makes it 20000 * 24 = 480000 us a beat, or
  // 125 BPM.
  for (int interval = 0; interval < 6; ++interval) {
    feed({0xF8});
    EXPECT_DOUBLE_EQ(transport_->clock_tempo.load(), 100.0) << interval;
    clock_.advance(20000);
  }
  feed({0xF8});  // the sixth 20 ms interval since the gap
  EXPECT_DOUBLE_EQ(transport_->clock_tempo.load(), 125.0);
}

TEST_F(InputCallback, ClockTempoIsSmoothedAndLimited) {
  for (int tick = 0; tick < 7; ++tick, clock_.advance(25000)) feed({0xF8});
  feed({0xF8});  // an interval of 25 ms again, then one of 15 ms
  clock_.advance(15000);
  feed({0xF8});
  // A new interval moves the average by 8 percent of the difference: 25000 - 800 = 24200 us, about
  // 103.3 BPM.
  const double average = 25000 + (15000 - 25000) * 0.08;
  EXPECT_DOUBLE_EQ(transport_->clock_tempo.load(), 60000000.0 / (average * 24));

  auto fast = std::make_shared<Transport>(120.0);
  // A new port starts averaging from nothing, so the intervals fed above do not mix with these.
  data_ = make_port(fast);
  for (int tick = 0; tick < 7; ++tick, clock_.advance(1000)) feed({0xF8});
  EXPECT_DOUBLE_EQ(fast->clock_tempo.load(), 400.0);  // 2500 BPM limited
}

// Start (0xFA) and continue (0xFB) both set the transport running, but only start raises the
// count. The transport runs from the beginning, so the stop comes first to make the change
// visible.
TEST_F(InputCallback, StartContinueStopDriveTheTransport) {
  feed({0xFC});
  EXPECT_FALSE(transport_->running.load());
  feed({0xFA});
  EXPECT_TRUE(transport_->running.load());
  EXPECT_EQ(transport_->starts.load(), 1u);
  feed({0xFC});
  feed({0xFB});
  EXPECT_TRUE(transport_->running.load());
  EXPECT_EQ(transport_->starts.load(), 1u);
  EXPECT_TRUE(drain().empty());
}

// The fixture still holds transport_, so its untouched defaults show that the port did not reach
// it.
TEST_F(InputCallback, WithoutTransportClockAndStartAreIgnored) {
  data_ = make_port(nullptr);
  for (int tick = 0; tick < 10; ++tick, clock_.advance(25000)) feed({0xF8});
  feed({0xFA});
  feed({0xFC});
  EXPECT_DOUBLE_EQ(transport_->clock_tempo.load(), 120.0);
  EXPECT_EQ(transport_->starts.load(), 0u);
  EXPECT_TRUE(transport_->running.load());
  EXPECT_TRUE(drain().empty());
}

TEST_F(InputCallback, NoteOffTakesTheTransposeOfItsNoteOn) {
  TRANSPOSE.store(5);
  feed({0x90, 60, 100});
  TRANSPOSE.store(0);
  feed({0x80, 60, 0});
  // 60 + 5 = 65 both times, though the transpose was back at 0 for the release; otherwise key 65
  // would be left sounding.
  EXPECT_EQ(queued_keys(), (std::vector<int>{65, 65}));

  TRANSPOSE.store(-3);
  feed({0x90, 60, 100});
  TRANSPOSE.store(7);
  feed({0xA0, 60, 30});  // key pressure follows the sounding note
  feed({0x90, 60, 0});   // a note-on at velocity 0 ends it
  feed({0x80, 60, 0});   // nothing sounds now: the current transpose applies
  // The first three use the recorded -3. The velocity 0 message clears that record, so the last
  // release gives 60 + 7 = 67.
  EXPECT_EQ(queued_keys(), (std::vector<int>{57, 57, 57, 67}));
}

TEST_F(InputCallback, ChannelTenIsNeverTransposed) {
  TRANSPOSE.store(5);
  feed({0x99, 60, 100});
  feed({0x89, 60, 0});
  EXPECT_EQ(queued_keys(), (std::vector<int>{60, 60}));
}

// 120 + 12 = 132 is above 127 and 5 - 12 is below 0, so neither note is queued. The release of 120
// would fit at transpose 0 but is dropped too, because its note-on never sounded.
TEST_F(InputCallback, TransposedKeyOutOfRangeIsDroppedWithItsRelease) {
  TRANSPOSE.store(12);
  feed({0x90, 120, 100});
  TRANSPOSE.store(0);
  feed({0x80, 120, 0});
  TRANSPOSE.store(-12);
  feed({0x90, 5, 100});
  EXPECT_TRUE(drain().empty());
  feed({0x90, 121, 100});  // the same key afresh, with nothing recorded for it
  TRANSPOSE.store(0);
  feed({0x80, 121, 0});
  EXPECT_EQ(queued_keys(), (std::vector<int>{109, 109}));
}

TEST_F(InputCallback, SceneChannelProgramChangesSelectScenesAndWakeTheMainLoop) {
  using std::chrono::microseconds;
  feed({0xCF, 3});
  // The cell holds the program number plus one, leaving 0 for its initial state.
  EXPECT_EQ(scene_->load(), 4u);
  // This wait also uses up the wake, so the wait at the end can only report one from the played
  // program changes.
  EXPECT_TRUE(wakeup_.wait(microseconds(0)));
  EXPECT_TRUE(drain().empty());
  feed({0xCF, 8});  // beyond the 8 scenes: played
  feed({0xC0, 3});  // another channel: played
  EXPECT_EQ(queued_keys(), (std::vector<int>{8, 3}));
  EXPECT_EQ(scene_->load(), 4u);
  EXPECT_FALSE(wakeup_.wait(microseconds(0))) << "a played program change woke the main loop";
}

TEST_F(InputCallback, WithoutSceneCellProgramChangesArePlayed) {
  // make_port passes on whatever scene_ holds, so it has to be cleared first.
  scene_ = nullptr;
  data_ = make_port(transport_);
  feed({0xCF, 3});
  EXPECT_EQ(queued_keys(), (std::vector<int>{3}));
}

// Keys are marked regardless of channel, and controllers 123 and 120 clear them on whichever
// channel they come: the first arrives on channel 1 and also releases key 100, played on channel
// 2. Keys 31 and 32 sit on either side of a word boundary.
TEST_F(InputCallback, KeysDownFollowNotesAndAllNotesOff) {
  feed({0x90, 60, 100});
  feed({0x91, 100, 100});
  EXPECT_TRUE(key_down(60));
  EXPECT_TRUE(key_down(100));
  feed({0x90, 60, 0});
  EXPECT_FALSE(key_down(60));
  EXPECT_TRUE(key_down(100));
  feed({0x90, 31, 1});
  feed({0xB0, 123, 0});
  for (int key : {31, 100}) EXPECT_FALSE(key_down(key)) << key;
  feed({0x90, 32, 1});
  feed({0xB5, 120, 0});
  EXPECT_FALSE(key_down(32));
  // The controller on channel 6 counts as activity as well as the notes.
  EXPECT_EQ(CHANNEL_ACTIVITY.load(), (1u << 0) | (1u << 1) | (1u << 5));
}

}  // namespace
}  // namespace midi

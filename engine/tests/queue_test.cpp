/*
 * Checks how MIDI queues behave as they fill, and how the transport chooses its tempo. One table
 * of messages is sent at 513 and again at 512 free slots, which pins the exact point where a queue
 * becomes crowded and starts to refuse what does not let go of sound. Each test builds its own
 * queues, so the counters start fresh, but the helper fills through the real sender and its
 * messages show up in them too.
 */
#include "engine/queue.h"

#include <cmath>

#include <gtest/gtest.h>

namespace engine::queue {
namespace {

// The port inside the message is 0 whichever queue carries it; a test picks the queue by its
// sender.
TimedMidi msg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::uint64_t time = 0) {
  return TimedMidi{time, {0, status, data1, data2}};
}

// A fresh set of queues with queue 0 filled until `free` slots remain.
struct FilledQueue {
  // Fills with note-offs because a note-on would be refused once 512 slots are left. `free` must
  // not exceed the capacity, or the unsigned loop bound wraps. The fill counts in `sent` and marks
  // channel bit 0.
  explicit FilledQueue(std::size_t free) : queues(make_midi_queues()) {
    for (std::size_t i = 0; i < MIDI_QUEUE_CAPACITY - free; ++i) {
      EXPECT_TRUE(sender().send(msg(0x80, 1, 0)));
    }
  }
  MidiSender& sender() { return queues.senders[0]; }
  MidiInStats& stats() { return *queues.stats; }
  MidiQueues queues;
};

struct CrowdedCase {
  const char* what;
  std::uint8_t status, data1, data2;
  bool passes_crowded;
};

// The wheel's position is data2 * 128 + data1, with its centre at 64 * 128 = 8192. Up to 64 steps
// either way counts as at rest: 0x40, 0x3F gives 8128 and passes, while 0x3F, 0x3F gives 8127 and
// is refused.
const CrowdedCase kCrowdedCases[] = {
    {"note-off", 0x80, 60, 64, true},
    {"note-on velocity 0", 0x93, 60, 0, true},
    {"note-on with velocity", 0x90, 60, 100, false},
    {"sustain released", 0xB0, 64, 0, true},
    {"sustain value 63", 0xB0, 64, 63, true},
    {"sustain pressed (64)", 0xB0, 64, 64, false},
    {"sostenuto released", 0xB0, 66, 0, true},
    {"soft pedal released", 0xB0, 67, 10, true},
    {"portamento 0", 0xB0, 65, 0, false},
    {"all sound off", 0xB0, 120, 99, true},
    {"reset all controllers", 0xB0, 121, 0, true},
    {"all notes off", 0xB0, 123, 127, true},
    {"modulation", 0xB0, 1, 0, false},
    {"program change", 0xC0, 5, 0, false},
    {"channel pressure", 0xD0, 5, 0, false},
    {"poly pressure", 0xA0, 60, 5, false},
    {"wheel back at the centre", 0xE0, 0x00, 0x40, true},
    {"wheel centred on channel 16", 0xEF, 0x00, 0x40, true},
    {"wheel bent up", 0xE0, 0x00, 0x50, false},
    {"wheel at rest one step above the centre", 0xE0, 0x01, 0x40, true},
    {"wheel at rest two steps below the centre", 0xE5, 0x7E, 0x3F, true},
    {"wheel at rest three steps above the centre", 0xE0, 0x03, 0x40, true},
    {"wheel at rest 64 steps below the centre", 0xE5, 0x40, 0x3F, true},
    {"wheel 65 steps above the centre", 0xE0, 0x41, 0x40, false},
    {"wheel 65 steps below the centre", 0xE5, 0x3F, 0x3F, false},
};

TEST(MidiSender, EveryMessagePassesWith513FreeSlots) {
  for (const CrowdedCase& c : kCrowdedCases) {
    FilledQueue q(513);
    EXPECT_TRUE(q.sender().send(msg(c.status, c.data1, c.data2))) << c.what;
    EXPECT_EQ(q.stats().dropped.load(), 0u) << c.what;
    // The fill sent capacity - 513 messages, and this one makes capacity - 512.
    EXPECT_EQ(q.stats().sent.load(), MIDI_QUEUE_CAPACITY - 512) << c.what;
  }
}

TEST(MidiSender, CrowdedQueueTakesOnlyReleasesAndTheWheelsCentreAt512FreeSlots) {
  for (const CrowdedCase& c : kCrowdedCases) {
    FilledQueue q(512);
    EXPECT_EQ(q.sender().send(msg(c.status, c.data1, c.data2)), c.passes_crowded) << c.what;
    EXPECT_EQ(q.stats().dropped.load(), c.passes_crowded ? 0u : 1u) << c.what;
    // A refusal by the crowded rule is an ordinary drop: it must not raise the overflow flag,
    // which makes the render release every note.
    EXPECT_EQ(q.stats().dropped_critical.load(), 0u) << c.what;
    EXPECT_EQ(q.stats().overflow.load(), 0) << c.what;
  }
}

TEST(MidiSender, FullQueueLosesEvenANoteOffAndFlagsOverflow) {
  FilledQueue q(0);
  EXPECT_FALSE(q.sender().send(msg(0x85, 60, 0)));
  EXPECT_EQ(q.stats().dropped_critical.load(), 1u);
  EXPECT_EQ(q.stats().overflow.load(), 1);
  EXPECT_EQ(q.stats().sent.load(), MIDI_QUEUE_CAPACITY);
  // Draining one entry makes room again.
  ASSERT_TRUE(q.queues.receivers[0].pop().has_value());
  // One free slot is still crowded, so only a message of the releasing kind can show that there is
  // room again.
  EXPECT_TRUE(q.sender().send(msg(0x80, 60, 0)));
}

TEST(MidiSender, RefusedAndLostMessagesStillMarkTheirChannel) {
  FilledQueue crowded(512);
  EXPECT_FALSE(crowded.sender().send(msg(0x95, 60, 100)));
  // Bit 0 comes from the fill; bit 5 is the low nibble of 0x95, set although the message was
  // refused.
  EXPECT_EQ(crowded.stats().channels.load(), (1u << 0) | (1u << 5));

  FilledQueue full(0);
  EXPECT_FALSE(full.sender().send(msg(0x8C, 60, 0)));
  EXPECT_EQ(full.stats().channels.load(), (1u << 0) | (1u << 12));
}

TEST(MidiQueues, SixteenQueuesDeliverInOrderIndependently) {
  MidiQueues q = make_midi_queues();
  ASSERT_EQ(q.senders.size(), MIDI_QUEUES);
  ASSERT_EQ(q.receivers.size(), MIDI_QUEUES);
  EXPECT_TRUE(q.senders[KEYBOARD_PORT].send(msg(0x90, 60, 100, 11)));
  EXPECT_TRUE(q.senders[KEYBOARD_PORT].send(msg(0x80, 60, 0, 12)));
  EXPECT_TRUE(q.senders[FILE_PORT].send(msg(0x91, 61, 90, 13)));
  EXPECT_TRUE(q.receivers[0].empty());
  EXPECT_EQ(q.receivers[KEYBOARD_PORT].pop()->time, 11u);
  EXPECT_EQ(q.receivers[KEYBOARD_PORT].pop()->time, 12u);
  EXPECT_FALSE(q.receivers[KEYBOARD_PORT].pop().has_value());
  EXPECT_EQ(q.receivers[FILE_PORT].pop()->message.data1, 61);
  // The counters are shared by all the queues: two keyboard messages and one file message.
  EXPECT_EQ(q.stats->sent.load(), 3u);
}

TEST(Transport, EffectiveTempoFollowsTheClockForHalfASecond) {
  Transport t(90.0);
  t.clock_tempo = 133.0;
  // With no tick yet, time 0 would look like an age of 0, so a last tick of 0 has to mean that
  // there is no clock to follow.
  EXPECT_EQ(t.effective_tempo(0), 90.0);
  EXPECT_EQ(t.effective_tempo(10'000'000), 90.0);  // no tick yet

  t.last_tick_us = 1'000'000;
  struct Case {
    std::uint64_t now;
    double tempo;
  };
  // The limit is exclusive: an age of 499,999 µs still follows the clock, 500,000 does not. In the
  // first case a plain unsigned subtraction would wrap to a huge age.
  const Case cases[] = {
      {500'000, 133.0},            // a clock behind the tick counts as age 0
      {1'000'000, 133.0},
      {1'000'000 + 499'999, 133.0},
      {1'000'000 + 500'000, 90.0},
      {1'000'000 + 900'000, 90.0},
  };
  for (const Case& c : cases) EXPECT_EQ(t.effective_tempo(c.now), c.tempo) << c.now;
}

TEST(Transport, StartsClampedAndRunning) {
  EXPECT_EQ(Transport(5.0).tempo.load(), 20.0);
  EXPECT_EQ(Transport(1000.0).tempo.load(), 400.0);
  // NaN needs its own fallback, as it compares false with both limits and would slip through a
  // plain clamp.
  EXPECT_EQ(Transport(std::nan("")).tempo.load(), 120.0);
  const Transport t(140.0);
  EXPECT_EQ(t.tempo.load(), 140.0);
  EXPECT_EQ(t.clock_tempo.load(), 120.0);
  EXPECT_TRUE(t.running.load());
  EXPECT_EQ(t.last_tick_us.load(), 0u);
}

}  // namespace
}  // namespace engine::queue

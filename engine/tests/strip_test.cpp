#include "engine/strip.h"

#include <memory>

#include <gtest/gtest.h>

#include "engine/tests/fakes.h"

namespace engine::audio {
namespace {

using testing::FakeProcessor;

constexpr std::uint64_t kHold = 48000;         // one second at 48 kHz
constexpr std::uint64_t kTailCap = 30 * 48000;  // thirty seconds

// Silent blocks of 1000 frames until the strip sleeps; 0 when it never does within `limit`.
std::uint64_t samples_until_asleep(Strip& strip, ControlBlock& control, EngineStats& stats, std::uint64_t limit) {
  for (std::uint64_t done = 0; done < limit; done += 1000) {
    strip.prepare(control, true, false, 1000, stats);
    if (!strip.active) return done;
    strip.process_chunk(control, {}, 0, 1000);
    strip.settle(control, 1000, kHold, kTailCap);
  }
  return 0;
}

TEST(Strip, SleepsAfterItsTailAndAHoldOfSilence) {
  struct Case {
    const char* what;
    std::uint32_t tail;
    bool input;
    std::uint64_t asleep_after;  // 0 = never
  };
  const Case cases[] = {
      {"no tail", 0, false, 48000},
      {"tail 100000", 100000, false, 148000},
      {"tail beyond the cap", 2'000'000, false, 31 * 48000},
      {"tail forever", plugin::TAIL_FOREVER, false, 0},
      {"sound-card input", 0, true, 0},
  };
  for (const Case& c : cases) {
    Strip strip;
    ControlBlock control;
    EngineStats stats;
    auto p = std::make_unique<FakeProcessor>();
    p->tail = c.tail;
    strip.instrument = std::move(p);
    if (c.input) strip.input_left = strip.input_right = 0;
    EXPECT_EQ(samples_until_asleep(strip, control, stats, 40 * 48000), c.asleep_after) << c.what;
    if (c.asleep_after != 0) {
      EXPECT_EQ(control.state.load(), static_cast<std::uint32_t>(StripState::Asleep)) << c.what;
      // Any event wakes it.
      strip.events.push({0, 0xB0, 7, 1});
      strip.prepare(control, true, false, 1000, stats);
      EXPECT_TRUE(strip.active) << c.what;
    }
  }
}

TEST(Strip, HeldCountsFollowNoteOnsAndOffs) {
  Strip strip;
  ControlBlock control;
  EngineStats stats;
  strip.instrument = std::make_unique<FakeProcessor>();
  // The same key twice (two routes to one strip), released once.
  strip.events.push({5, 0x90, 60, 100});
  strip.events.push({5, 0x90, 60, 100});
  strip.events.push({9, 0x80, 60, 0});
  strip.events.push({1, 0x91, 188, 100});  // key taken modulo 128
  strip.events.push({2, 0xB1, 64, 64});
  strip.prepare(control, true, false, 100, stats);
  EXPECT_EQ(strip.held[0][60], 1);
  EXPECT_EQ(strip.held[1][60], 1);
  EXPECT_EQ(strip.held_total, 2u);
  EXPECT_TRUE(strip.pedals[1][0]);
  EXPECT_EQ(control.held_notes.load(), 2u);
  EXPECT_EQ(control.events.load(), 5u);
  // Sorted by offset, stable.
  EXPECT_EQ(strip.events[0].offset, 1u);
  EXPECT_EQ(strip.events[4].status, 0x80);

  strip.events.clear();
  strip.events.push({0, 0xB1, 123, 0});  // all notes off on channel 2
  strip.events.push({0, 0x90, 61, 0});   // a note-off in disguise for a key not held
  strip.prepare(control, true, false, 100, stats);
  EXPECT_EQ(strip.held_total, 1u);
  EXPECT_EQ(strip.held[1][60], 0);
}

TEST(Strip, ReleaseSequenceListsHeldKeysPedalsAndControllers) {
  Strip strip;
  EngineStats stats;
  strip.held[3][40] = 2;
  strip.held_total = 2;
  strip.pedals[3][0] = true;
  strip.pedals[3][2] = true;
  strip.release_everything(77, stats);
  ASSERT_EQ(strip.events.size(), 2u + 2u + 32u);
  EXPECT_EQ(strip.events[6], (event::BlockEvent{77, 0x83, 40, 0}));
  EXPECT_EQ(strip.events[7], (event::BlockEvent{77, 0x83, 40, 0}));
  EXPECT_EQ(strip.events[8], (event::BlockEvent{77, 0xB3, 64, 0}));
  EXPECT_EQ(strip.events[9], (event::BlockEvent{77, 0xB3, 67, 0}));
  EXPECT_EQ(strip.events[10], (event::BlockEvent{77, 0xB3, 120, 0}));
  EXPECT_EQ(strip.held_total, 0u);
  EXPECT_FALSE(strip.pedals[3][0]);
}

TEST(Strip, EventListSortIsStable) {
  EventList list;
  // Note-ons up to the room kept for releases, note-offs in it.
  for (std::uint32_t i = 0; i < EventList::CAPACITY; ++i) {
    const std::uint8_t status = i < EventList::CAPACITY - EventList::RESERVED ? 0x90 : 0x80;
    ASSERT_TRUE(list.push({(1023 - i) % 7, status, static_cast<std::uint8_t>(i % 128), 1}));
  }
  list.sort_by_offset();
  for (std::size_t i = 1; i < list.size(); ++i) {
    ASSERT_LE(list[i - 1].offset, list[i].offset);
    if (list[i - 1].offset == list[i].offset) {
      // Earlier pushes keep their place: keys rise by 7 within one offset (modulo 128).
      ASSERT_EQ((list[i - 1].data1 + 7) % 128, list[i].data1);
    }
  }
  EXPECT_FALSE(list.push({0, 0x80, 0, 0}));
}

// Once other events fill a list up to its last places, only what lets go of sound still goes in, until it is full.
TEST(Strip, EventListKeepsItsLastPlacesForWhatLetsGoOfSound) {
  struct Case {
    const char* name;
    event::BlockEvent e;
    bool kept;
  };
  const Case cases[] = {
      {"a note-on", {0, 0x90, 60, 100}, false},
      {"a controller", {0, 0xB0, 7, 100}, false},
      {"a pedal pressed", {0, 0xB0, 64, 64}, false},
      {"a bend", {0, 0xE0, 0x00, 0x60}, false},
      {"a program change", {0, 0xC0, 5, 0}, false},
      {"a note-off", {0, 0x80, 60, 0}, true},
      {"a note-on with velocity 0", {0, 0x90, 60, 0}, true},
      {"a pedal half up", {0, 0xB0, 66, 30}, true},
      {"all notes off", {0, 0xB0, 123, 0}, true},
      {"the wheel's centre", {0, 0xE0, 0x00, 0x40}, true},
      {"the wheel a step short of it", {0, 0xE0, 0x7F, 0x3F}, true},
  };
  for (const Case& c : cases) {
    EventList list;
    for (std::size_t i = 0; i < EventList::CAPACITY - EventList::RESERVED; ++i) ASSERT_TRUE(list.push({0, 0xB0, 1, 0}));
    EXPECT_EQ(list.push(c.e), c.kept) << c.name;
    while (list.push({0, 0x80, 1, 0})) {
    }
    EXPECT_EQ(list.size(), EventList::CAPACITY) << c.name;
    EXPECT_FALSE(list.push(c.e)) << c.name << ": full";
  }
}

}  // namespace
}  // namespace engine::audio

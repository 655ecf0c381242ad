// The block render through the offline harness: the engine's real render entry without a device.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/offline.h"
#include "engine/tests/fakes.h"
#include "platform/audio_device.h"

namespace engine::audio {
namespace {

using offline::OfflineRender;
using offline::Options;
using testing::FakeNoteSource;
using testing::FakeProcessor;

router::Route to_strip(std::uint8_t strip, std::uint8_t key_low = 0, std::uint8_t key_high = 127) {
  router::Route r;
  r.strip = strip;
  r.key_low = key_low;
  r.key_high = key_high;
  return r;
}

class RenderRig {
 public:
  explicit RenderRig(Options options = {}) : r(options) {}

  FakeProcessor* instrument(std::size_t slot, float level = 0.0f, std::size_t buses = 1, bool keeps_voices = false) {
    auto p = std::make_unique<FakeProcessor>(static_cast<int>(slot), buses);
    p->level = level;
    FakeProcessor* raw = p.get();
    EXPECT_TRUE(r.send(SetInstrument{slot, std::move(p), keeps_voices}));
    return raw;
  }
  FakeProcessor* effect(std::size_t slot, std::size_t index) {
    auto p = std::make_unique<FakeProcessor>(100 + static_cast<int>(index));
    FakeProcessor* raw = p.get();
    EXPECT_TRUE(r.send(InsertEffect{slot, index, std::move(p)}));
    return raw;
  }
  void routes(router::RouteList list) {
    EXPECT_TRUE(r.send(SetRoutes{std::make_unique<router::RouteList>(std::move(list))}));
  }
  void midi(std::uint8_t queue, std::uint8_t status, std::uint8_t d1, std::uint8_t d2, std::uint32_t offset = 0) {
    EXPECT_TRUE(r.midi(queue).send({r.time_at_offset(offset), {queue, status, d1, d2}}));
  }
  // The events an instrument received in the call range [from, to).
  static std::vector<event::BlockEvent> events(const FakeProcessor& p, std::size_t from = 0,
                                               std::size_t to = SIZE_MAX) {
    std::vector<event::BlockEvent> out;
    for (const auto& s : p.seen) {
      if (s.call >= from && s.call < to) out.push_back(s.event);
    }
    return out;
  }
  static std::size_t count(const std::vector<event::BlockEvent>& events, std::uint8_t status, std::uint8_t d1) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [&](const event::BlockEvent& e) {
      return e.status == status && e.data1 == d1;
    }));
  }
  ControlBlock& strip_stats(std::size_t i) { return r.stats().strips[i]; }

  OfflineRender r;
};

TEST(Render, LargeBuffersAreCutIntoChunksWithEventsAtTheirChunkOffset) {
  RenderRig rig({.buffer_frames = 2048, .chunk_size = 512});
  FakeProcessor* inst = rig.instrument(0);
  rig.routes({to_strip(0)});
  rig.midi(0, 0x90, 60, 100, 1500);
  rig.r.render_block();
  EXPECT_EQ(inst->calls, 4u);
  EXPECT_EQ(inst->last_frames, 512u);
  ASSERT_EQ(inst->seen.size(), 1u);
  EXPECT_EQ(inst->seen[0].call, 2u);
  EXPECT_EQ(inst->seen[0].event, (event::BlockEvent{476, 0x90, 60, 100}));
}

TEST(Render, OldMessagesLandAtTheStartAndOnesDueLaterWaitForTheirBlock) {
  RenderRig rig({.buffer_frames = 256});
  FakeProcessor* inst = rig.instrument(0);
  rig.routes({to_strip(0)});
  const std::uint64_t d = rig.r.buffer_us();
  rig.r.midi(0).send({0, {0, 0xB0, 1, 1}});
  const std::uint64_t next_middle = rig.r.time_at_offset(128) + d;  // frame 128 of the next buffer
  rig.r.midi(1).send({next_middle, {1, 0xB0, 2, 2}});
  rig.r.midi(1).send({next_middle, {1, 0xB0, 4, 4}});  // behind it in its queue
  rig.r.midi(2).send({rig.r.now() + 3 * d, {2, 0xB0, 5, 5}});  // a stamp far ahead is not waited for
  rig.midi(0, 0xB0, 3, 3, 100);
  rig.r.render_block();
  auto got = RenderRig::events(*inst);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (event::BlockEvent{0, 0xB0, 1, 1}));
  EXPECT_EQ(got[1], (event::BlockEvent{100, 0xB0, 3, 3}));  // sorted by offset
  EXPECT_EQ(got[2], (event::BlockEvent{255, 0xB0, 5, 5}));
  rig.r.render_block();
  got = RenderRig::events(*inst, 1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (event::BlockEvent{128, 0xB0, 2, 2}));
  EXPECT_EQ(got[1], (event::BlockEvent{128, 0xB0, 4, 4}));
}

// A device that states its buffer times (JACK) and runs a little slower than its nominal rate.
class DeviceTimes {
 public:
  static constexpr std::uint64_t PERIOD = 5400;  // µs; 256 frames at 48 kHz are nominally 5333
  DeviceTimes()
      : base_(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count())) {}
  ~DeviceTimes() { platform::audio::set_slice_time_us(0); }
  // Buffer `k` starts now.
  void at(std::uint64_t k) { platform::audio::set_slice_time_us(base_ + k * PERIOD); }
  // The engine stamp of frame `f` of buffer `k` as the device's MIDI input gives it.
  std::uint64_t stamp(std::uint64_t k, std::uint64_t f) const {
    return clock::from_steady_us(base_ + k * PERIOD + f * PERIOD / 256);
  }

 private:
  std::uint64_t base_;
};

TEST(Render, DeviceTimesPlaceMessagesAtTheirFrameOneBufferLater) {
  RenderRig rig({.buffer_frames = 256});
  FakeProcessor* inst = rig.instrument(0);
  rig.routes({to_strip(0)});
  DeviceTimes device;
  std::uint64_t k = 10;
  device.at(k);
  rig.r.render_block();
  for (const std::uint32_t f : {0u, 1u, 77u, 128u, 254u, 255u}) {
    // Stamped in the cycle being rendered (the MIDI input ran first): it waits for the next buffer.
    rig.r.midi(0).send({device.stamp(k + 1, f), {0, 0x90, static_cast<std::uint8_t>(f / 2), 100}});
    device.at(++k);
    const std::size_t before = inst->seen.size();
    rig.r.render_block();
    EXPECT_EQ(inst->seen.size(), before) << f;
    device.at(++k);
    rig.r.render_block();
    ASSERT_EQ(inst->seen.size(), before + 1) << f;
    EXPECT_EQ(inst->seen.back().event.offset, f);
  }
  // Cycles the device missed: a short note sent meanwhile keeps its on before its off, frames apart.
  rig.r.midi(0).send({device.stamp(k + 1, 200), {0, 0x90, 60, 100}});
  rig.r.midi(0).send({device.stamp(k + 2, 200), {0, 0x80, 60, 0}});
  k += 4;
  device.at(k);
  const std::size_t before = inst->seen.size();
  rig.r.render_block();
  ASSERT_EQ(inst->seen.size(), before + 2);
  const auto on = inst->seen[before].event, off = inst->seen[before + 1].event;
  EXPECT_EQ(on.status, 0x90);
  EXPECT_EQ(off.status, 0x80);
  EXPECT_GT(off.offset, on.offset + 50);
  EXPECT_GT(rig.r.stats().late_callbacks.load(), 0u);
}

TEST(Render, LateCallbacksAreEstimatedFromTheGap) {
  RenderRig rig({.buffer_frames = 256});
  const std::uint64_t d = rig.r.buffer_us();
  rig.r.render_block();  // the first callback has nothing to compare with
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().late_callbacks.load(), 0u);
  rig.r.clock()->advance(d);  // two blocks after the previous one
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().late_callbacks.load(), 1u);
  rig.r.clock()->advance(d * 5 / 2);  // 3.5 blocks
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().late_callbacks.load(), 3u);
}

TEST(Render, ShortAndOddBuffersAreFilledWithSilence) {
  RenderRig rig;
  rig.instrument(0, 0.5f);
  std::vector<float> tiny = {7.0f};
  rig.r.render_into(std::span<float>(tiny));
  EXPECT_EQ(tiny[0], 0.0f);
  EXPECT_EQ(rig.r.stats().commands_applied.load(), 0u);  // not even commands

  std::vector<float> odd(5, 7.0f);
  rig.r.render_into(std::span<float>(odd));
  EXPECT_EQ(odd[4], 0.0f);
  EXPECT_EQ(rig.r.stats().frames.load(), 2u);
}

TEST(Render, NoteSourceSeesEveryMessageBeforeRoutingAndMayConsumeIt) {
  RenderRig rig;
  FakeProcessor* inst = rig.instrument(0);
  rig.routes({to_strip(0)});
  auto source = std::make_unique<FakeNoteSource>();
  FakeNoteSource* src = source.get();
  src->consume_port = queue::KEYBOARD_PORT;
  src->script = {{1, {10, 0x91, 64, 90}}, {16, {0, 0x90, 1, 1}}, {1, {256, 0x90, 2, 2}}};
  FakeProcessor* second = rig.instrument(1);
  ASSERT_TRUE(rig.r.send(SetNoteSource{std::move(source)}));

  rig.midi(queue::KEYBOARD_PORT, 0x90, 60, 100, 5);
  rig.midi(3, 0x90, 61, 100, 6);
  rig.r.render_block();
  rig.midi(queue::KEYBOARD_PORT, 0x80, 60, 0, 7);
  rig.r.render_block();

  EXPECT_EQ(src->offered, 3u);
  EXPECT_EQ(src->renders, 2u);
  EXPECT_EQ(src->last_frames, 256u);
  const auto got = RenderRig::events(*inst);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (event::BlockEvent{6, 0x90, 61, 100}));  // the consumed note-on never arrives
  EXPECT_EQ(got[1], (event::BlockEvent{7, 0x80, 60, 0}));    // its note-off is routed anyway
  // Source events reach their strip; strip 16 and offsets past the buffer are ignored.
  const auto from_source = RenderRig::events(*second);
  ASSERT_EQ(from_source.size(), 2u);
  EXPECT_EQ(from_source[0], (event::BlockEvent{10, 0x91, 64, 90}));
}

TEST(Render, MidiOverflowReleasesEveryStripAtTheLastFrameAndForgetsHeldNotes) {
  RenderRig rig({.buffer_frames = 128});
  FakeProcessor* first = rig.instrument(0);
  FakeProcessor* second = rig.instrument(1);
  rig.routes({to_strip(0)});
  rig.midi(0, 0x90, 60, 100);
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().held_notes.load(), 1u);

  EXPECT_EQ(rig.r.stats().releases_done.load(), 0u);
  rig.r.midi_stats().overflow = 1;
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().releases_done.load(), 1u);
  const auto released = RenderRig::events(*first, 1, 2);
  ASSERT_EQ(released.size(), 1u + 32u);
  EXPECT_EQ(released[0], (event::BlockEvent{127, 0x80, 60, 0}));
  EXPECT_EQ(RenderRig::count(released, 0xBF, 123), 1u);
  EXPECT_EQ(RenderRig::events(*second, 1, 2).size(), 32u);
  EXPECT_EQ(rig.r.midi_stats().overflow.load(), 0);
  EXPECT_EQ(rig.r.stats().held_notes.load(), 0u);

  // The router forgot where the note went: its note-off follows the current routes.
  rig.routes({to_strip(1)});
  rig.midi(0, 0x80, 60, 0);
  rig.r.render_block();
  EXPECT_TRUE(RenderRig::events(*first, 2, 3).empty());
  EXPECT_EQ(RenderRig::events(*second, 2, 3), (std::vector<event::BlockEvent>{{0, 0x80, 60, 0}}));
}

TEST(Render, ReleaseAllSendsControllers120And123OnEveryChannel) {
  RenderRig rig;
  FakeProcessor* inst = rig.instrument(4);
  rig.r.render_block();
  rig.r.stats().release_all = true;
  rig.r.render_block();
  const auto got = RenderRig::events(*inst);
  ASSERT_EQ(got.size(), 32u);
  for (std::uint8_t ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(got[2 * ch], (event::BlockEvent{255, static_cast<std::uint8_t>(0xB0 | ch), 120, 0}));
    EXPECT_EQ(got[2 * ch + 1], (event::BlockEvent{255, static_cast<std::uint8_t>(0xB0 | ch), 123, 0}));
  }
  EXPECT_FALSE(rig.r.stats().release_all.load());
  EXPECT_EQ(rig.strip_stats(4).events.load(), 32u);
  // Each release is counted once, for the MIDI output to follow; a block without one counts nothing.
  EXPECT_EQ(rig.r.stats().releases_done.load(), 1u);
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().releases_done.load(), 1u);
}

// A release of every note reaches the note source in its block, after its render, and the keys the MIDI inputs
// hold are forgotten with it: PANIC and an overflowed queue alike, once each.
TEST(Render, EveryReleaseReachesTheNoteSourceAndForgetsTheKeysDown) {
  RenderRig rig;
  auto source = std::make_unique<FakeNoteSource>();
  FakeNoteSource* src = source.get();
  ASSERT_TRUE(rig.r.send(SetNoteSource{std::move(source)}));
  const auto keys_down = [] {
    std::uint32_t any = 0;
    for (const auto& word : midi::KEYS_DOWN) any |= word.load();
    return any;
  };
  midi::KEYS_DOWN[1].store(1u << 28);  // key 60
  rig.r.render_block();
  EXPECT_EQ(src->releases, 0u);
  EXPECT_NE(keys_down(), 0u);

  rig.r.stats().release_all = true;
  rig.r.render_block();
  EXPECT_EQ(src->releases, 1u);
  EXPECT_EQ(src->renders_before_release, 2u);
  EXPECT_EQ(keys_down(), 0u);

  midi::KEYS_DOWN[3].store(1u);
  rig.r.midi_stats().overflow = 1;
  rig.r.render_block();
  rig.r.render_block();
  EXPECT_EQ(src->releases, 2u);
  EXPECT_EQ(src->renders_before_release, 3u);
  EXPECT_EQ(keys_down(), 0u);
}

// A lost input's release also centres the wheel wherever the inputs left it bent, in the one order of a release on
// each channel: the note-offs, the pedals' lifts, the centre, then all sound off and all notes off; the note source
// is told to centre what it sent. PANIC and an overflowed queue centre none, and the wheel keeps its places until
// its own centre comes. Port 0 bends channel 3 on slot 1, the keyboard moves to slot 2 (a scene), where port 1 bends
// channel 1.
TEST(Render, ALostInputsReleaseCentresTheWheelsWhereTheInputsBentThem) {
  struct Case {
    const char* name;
    bool lost_input, panic, overflow;
    bool centres;
  };
  const Case cases[] = {
      {"a lost input", true, false, false, true},
      {"PANIC", false, true, false, false},
      {"an overflowed queue", false, false, true, false},
      {"a lost input in the block of an overflow", true, false, true, true},
  };
  using Events = std::vector<event::BlockEvent>;
  const auto on_channel = [](const Events& events, std::uint8_t channel) {
    Events out;
    for (const auto& e : events)
      if ((e.status & 0x0F) == channel) out.push_back(e);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderRig rig;
    auto source = std::make_unique<FakeNoteSource>();
    FakeNoteSource* src = source.get();
    ASSERT_TRUE(rig.r.send(SetNoteSource{std::move(source)}));
    FakeProcessor* slot1 = rig.instrument(0);
    FakeProcessor* slot2 = rig.instrument(1);
    rig.routes({to_strip(0)});
    rig.midi(0, 0xE3, 0x7F, 0x7F);
    rig.midi(0, 0xB3, 64, 127);
    rig.midi(0, 0x93, 60, 100);
    rig.r.render_block();
    rig.routes({to_strip(1)});
    rig.midi(1, 0xE1, 0x00, 0x20);
    rig.r.render_block();

    const std::size_t from1 = slot1->calls, from2 = slot2->calls;
    if (c.lost_input) rig.r.stats().centre_wheels = true;
    if (c.lost_input || c.panic) rig.r.stats().release_all = true;
    if (c.overflow) rig.r.midi_stats().overflow = 1;
    rig.r.render_block();
    const std::uint32_t last = 255;
    Events slot1_ch3 = {
        {last, 0x83, 60, 0}, {last, 0xB3, 64, 0}, {last, 0xE3, 0x00, 0x40}, {last, 0xB3, 120, 0}, {last, 0xB3, 123, 0}};
    Events slot2_ch1 = {{last, 0xE1, 0x00, 0x40}, {last, 0xB1, 120, 0}, {last, 0xB1, 123, 0}};
    if (!c.centres) {
      for (Events* events : {&slot1_ch3, &slot2_ch1})
        std::erase_if(*events, [](const event::BlockEvent& e) { return (e.status & 0xF0) == 0xE0; });
    }
    EXPECT_EQ(on_channel(RenderRig::events(*slot1, from1), 3), slot1_ch3);
    EXPECT_EQ(on_channel(RenderRig::events(*slot2, from2), 1), slot2_ch1);
    EXPECT_EQ(RenderRig::count(RenderRig::events(*slot2, from2), 0xE3, 0x00), 0u) << "slot 2 was never bent there";
    EXPECT_EQ(src->releases, 1u);
    EXPECT_EQ(src->centred_wheels, c.centres ? 1u : 0u);
    EXPECT_FALSE(rig.r.stats().centre_wheels.load());

    // The keyboard's own centre later: where the release centred, only the current routes get it.
    const std::size_t later1 = slot1->calls;
    rig.midi(0, 0xE3, 0x00, 0x40);
    rig.r.render_block();
    EXPECT_EQ(RenderRig::events(*slot1, later1).size(), c.centres ? 0u : 1u);
  }
}

TEST(Render, MutingReleasesHeldNotesOnceAndThenDiscardsNoteOns) {
  RenderRig rig;
  FakeProcessor* inst = rig.instrument(2, 0.5f);
  rig.routes({to_strip(2)});
  rig.midi(0, 0xB0, 64, 127);
  rig.midi(0, 0x90, 60, 100);
  for (int i = 0; i < 20; ++i) rig.r.render_block();
  ASSERT_EQ(rig.r.stats().held_notes.load(), 1u);

  rig.strip_stats(2).mute = 1;
  std::size_t silenced_at = 0;
  for (std::size_t block = 0; block < 200 && silenced_at == 0; ++block) {
    rig.r.render_block();
    if (rig.strip_stats(2).state.load() == static_cast<std::uint32_t>(StripState::Silenced)) silenced_at = inst->calls;
  }
  ASSERT_NE(silenced_at, 0u) << "the strip never fell silent";
  const auto release = RenderRig::events(*inst, silenced_at - 1, silenced_at);
  ASSERT_EQ(release.size(), 1u + 1u + 32u);
  EXPECT_EQ(release[0], (event::BlockEvent{0, 0x80, 60, 0}));
  EXPECT_EQ(release[1], (event::BlockEvent{0, 0xB0, 64, 0}));
  EXPECT_EQ(rig.r.stats().held_notes.load(), 0u);

  // Still muted: note-ons are discarded, other events still arrive while the strip has events.
  const std::size_t before = inst->seen.size();
  rig.midi(0, 0x90, 62, 100);
  rig.midi(0, 0xB0, 7, 90);
  rig.r.render_block();
  const auto later = RenderRig::events(*inst, inst->calls - 1, inst->calls);
  EXPECT_EQ(inst->seen.size(), before + later.size());
  EXPECT_EQ(later, (std::vector<event::BlockEvent>{{0, 0xB0, 7, 90}}));
}

// Ordinary events fill a strip's list up to its last 128 places, which are kept for what lets go of sound, as a
// crowded MIDI queue keeps its last ones. A release that finds even those full releases everything.
TEST(Render, AFullEventListDropsCountsAndReleasesEverything) {
  RenderRig rig;
  FakeProcessor* inst = rig.instrument(0);
  FakeProcessor* other = rig.instrument(1);
  rig.routes({to_strip(0)});
  rig.r.render_block();
  for (int i = 0; i < 1024; ++i) rig.midi(0, 0xB0, 7, static_cast<std::uint8_t>(i % 128));
  for (int i = 0; i < 128 + 76; ++i) rig.midi(0, 0x80, static_cast<std::uint8_t>(i % 128), 0);
  rig.r.render_block();
  EXPECT_EQ(rig.strip_stats(0).events.load(), 1024u);
  const auto block = RenderRig::events(*inst, 1, 2);
  EXPECT_EQ(std::count_if(block.begin(), block.end(), [](const event::BlockEvent& e) { return e.status == 0x80; }),
            128);
  // 128 ordinary events and 76 note-offs dropped; the release sequence the drop caused did not fit either (32 more).
  EXPECT_EQ(rig.r.stats().dropped_events.load(), 128u + 76u + 32u);
  EXPECT_EQ(RenderRig::count(RenderRig::events(*other, 1, 2), 0xB0, 123), 1u);  // other strips released now
  rig.r.render_block();
  EXPECT_EQ(RenderRig::count(RenderRig::events(*inst, 2, 3), 0xB0, 123), 1u);  // this one in the next block
  EXPECT_EQ(rig.r.stats().dropped_events.load(), 236u);
}

// The wheel's centre behind a full list of ordinary events still reaches the strip in its block, in the room kept
// for releases; when even that is full, it is owed and opens the next block. Either way nothing else is released.
TEST(Render, AFullEventListKeepsTheWheelsCentre) {
  struct Case {
    const char* name;
    int releases_before;   // note-offs after the ordinary events, before the centre
    std::size_t heard_in;  // the block (instrument call) the centre reaches
    std::uint32_t offset;
  };
  const Case cases[] = {
      {"in the room kept for it", 0, 2, 100},
      {"behind releases that fill that room too", 128, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderRig rig;
    FakeProcessor* inst = rig.instrument(0);
    rig.routes({to_strip(0)});
    rig.r.render_block();
    rig.midi(0, 0xE1, 0x00, 0x60);
    rig.r.render_block();
    for (int i = 0; i < 1024; ++i) rig.midi(0, 0xB0, 7, static_cast<std::uint8_t>(i % 128), 50);
    for (int i = 0; i < c.releases_before; ++i) rig.midi(0, 0x80, static_cast<std::uint8_t>(i), 0, 50);
    rig.midi(0, 0xE1, 0x00, 0x40, 100);
    rig.r.render_block();
    rig.r.render_block();
    const event::BlockEvent centre{c.offset, 0xE1, 0x00, 0x40};
    const auto got = RenderRig::events(*inst, 2, 4);
    EXPECT_EQ(std::count(got.begin(), got.end(), centre), 1);
    const auto in_block = RenderRig::events(*inst, c.heard_in, c.heard_in + 1);
    EXPECT_NE(std::find(in_block.begin(), in_block.end(), centre), in_block.end());
    if (c.heard_in == 3 && !in_block.empty()) {
      EXPECT_EQ(in_block.front(), centre) << "owed, it opens the block";
    }
    EXPECT_EQ(rig.r.stats().releases_done.load(), 0u);
    EXPECT_EQ(rig.r.stats().dropped_events.load(), 128u + (c.heard_in == 3 ? 1u : 0u));
  }
}

// A release of every note (PANIC, a lost input, an overflowed queue) lifts every pedal that is not fully up, a
// half-lifted one too: an instrument that reads the pedal as a continuous value would go on ringing under it. On
// each channel: the note-offs, the pedals' lifts, then controllers 120 and 123; the wheel stays as it is.
TEST(Render, AReleaseOfEveryNoteLiftsEveryPedalNotFullyUp) {
  using Message = std::array<std::uint8_t, 3>;
  struct Case {
    const char* name;
    std::vector<Message> played;  // on channel 3
    std::vector<Message> release;
  };
  const Case cases[] = {
      {"the sustain half up", {{0xB3, 64, 127}, {0xB3, 64, 30}}, {{0xB3, 64, 0}}},
      {"the sostenuto half up", {{0xB3, 66, 100}, {0xB3, 66, 20}}, {{0xB3, 66, 0}}},
      {"the soft pedal resting at 1", {{0xB3, 67, 127}, {0xB3, 67, 1}}, {{0xB3, 67, 0}}},
      {"the sustain pressed only half down", {{0xB3, 64, 40}}, {{0xB3, 64, 0}}},
      {"the sustain down", {{0xB3, 64, 127}}, {{0xB3, 64, 0}}},
      {"the sustain fully up", {{0xB3, 64, 127}, {0xB3, 64, 0}}, {}},
      {"all three half up, a note and the wheel bent",
       {{0x93, 60, 90}, {0xB3, 67, 50}, {0xB3, 66, 127}, {0xB3, 64, 100}, {0xB3, 64, 10}, {0xE3, 0x00, 0x70}},
       {{0x83, 60, 0}, {0xB3, 64, 0}, {0xB3, 66, 0}, {0xB3, 67, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderRig rig;
    FakeProcessor* inst = rig.instrument(0);
    rig.routes({to_strip(0)});
    for (const Message& m : c.played) rig.midi(0, m[0], m[1], m[2]);
    rig.r.render_block();
    rig.r.stats().release_all = true;
    rig.r.render_block();
    std::vector<Message> got;
    for (const event::BlockEvent& e : RenderRig::events(*inst, 1, 2)) {
      EXPECT_EQ(e.offset, 255u);
      if ((e.status & 0x0F) == 3) got.push_back({e.status, e.data1, e.data2});
    }
    std::vector<Message> want = c.release;
    want.push_back({0xB3, 120, 0});
    want.push_back({0xB3, 123, 0});
    EXPECT_EQ(got, want);
    // Lifted, the pedals are up: the next release lifts none.
    rig.r.stats().release_all = true;
    rig.r.render_block();
    EXPECT_EQ(RenderRig::events(*inst, 2, 3).size(), 32u);
  }
}

// Bent on slot 1, the keyboard moved to slot 2 (a scene), PANIC: the release centres no wheel, and the centre the
// player then brings reaches slot 1 as well. The sustain pressed there was lifted by the release: its next lift
// follows the routes alone.
TEST(Render, AWheelBentBeforeAReleaseOfEveryNoteIsCentredWhereItWasBent) {
  RenderRig rig;
  FakeProcessor* slot1 = rig.instrument(0);
  FakeProcessor* slot2 = rig.instrument(1);
  rig.routes({to_strip(0)});
  rig.midi(0, 0xB0, 64, 127);
  rig.midi(0, 0xE0, 0x00, 0x70);
  rig.r.render_block();
  rig.routes({to_strip(1)});
  rig.r.stats().release_all = true;
  rig.r.render_block();
  EXPECT_EQ(RenderRig::count(RenderRig::events(*slot1, 1, 2), 0xE0, 0x00), 0u) << "a release centres no wheel";
  rig.midi(0, 0xB0, 64, 0);
  rig.midi(0, 0xE0, 0x00, 0x40);
  rig.r.render_block();
  EXPECT_EQ(RenderRig::events(*slot1, 2, 3), (std::vector<event::BlockEvent>{{0, 0xE0, 0x00, 0x40}}));
  EXPECT_EQ(RenderRig::events(*slot2, 2, 3), (std::vector<event::BlockEvent>{{0, 0xB0, 64, 0}, {0, 0xE0, 0x00, 0x40}}));
}

TEST(Render, NonFiniteEffectOutputIsReplacedAndCountedForItsPosition) {
  RenderRig rig({.buffer_frames = 256});
  rig.instrument(0, 0.5f);
  rig.effect(0, 0);
  FakeProcessor* bad = rig.effect(0, 1);
  bad->poison_every = 4;
  rig.r.render_block();
  EXPECT_EQ(rig.strip_stats(0).bad_samples[2].load(), 64u);
  EXPECT_EQ(rig.strip_stats(0).bad_samples[1].load(), 0u);
  EXPECT_EQ(rig.strip_stats(0).bad_samples[0].load(), 0u);
  for (std::size_t f = 0; f < 256; ++f) ASSERT_TRUE(std::isfinite(rig.r.sample(f, 0)));

  // A bypassed effect is skipped.
  rig.strip_stats(0).bypass_mask = 0b10;
  rig.r.render_block();
  EXPECT_EQ(rig.strip_stats(0).bad_samples[2].load(), 64u);
}

TEST(Render, NonFiniteInstrumentSamplesAreLeftOutAndCounted) {
  RenderRig rig({.buffer_frames = 256});
  FakeProcessor* inst = rig.instrument(0, 0.5f);
  inst->poison_every = 2;
  rig.r.render_block();
  EXPECT_EQ(rig.strip_stats(0).bad_samples[0].load(), 128u);
}

TEST(Render, SoloSilencesEveryOtherStrip) {
  RenderRig rig({.buffer_frames = 512});
  rig.instrument(0, 0.25f);
  rig.instrument(1, 0.125f);
  for (int i = 0; i < 10; ++i) rig.r.render_block();
  EXPECT_NEAR(rig.r.sample(511, 0), 0.375f, 1e-3);
  rig.strip_stats(1).solo = 1;
  for (int i = 0; i < 30; ++i) rig.r.render_block();
  EXPECT_NEAR(rig.r.sample(511, 0), 0.125f, 1e-3);
  EXPECT_EQ(rig.strip_stats(0).state.load(), static_cast<std::uint32_t>(StripState::Silenced));
  EXPECT_EQ(rig.strip_stats(1).state.load(), static_cast<std::uint32_t>(StripState::Running));
}

TEST(Render, ExtraBusesFeedTheirMixerLane) {
  RenderRig rig({.channels = 4, .buffer_frames = 512});
  FakeProcessor* inst = rig.instrument(3, 0.25f, 2);
  SetBusMap map{3, {}};
  map.map.fill(OWN_LANE);
  map.map[1] = 5;
  ASSERT_TRUE(rig.r.send(map));
  rig.r.stats().lanes[5].output_pair = 2;
  for (int i = 0; i < 10; ++i) rig.r.render_block();
  EXPECT_NEAR(rig.r.sample(511, 0), 0.25f, 1e-3);  // bus 0 through the own lane to the master
  EXPECT_NEAR(rig.r.sample(511, 2), 0.25f, 1e-3);  // bus 1 through lane 5 to pair 2
  EXPECT_NEAR(rig.r.sample(511, 3), 0.25f, 1e-3);
  EXPECT_GT(rig.r.stats().lanes[5].peak_left.load(), 0.2f);
  EXPECT_EQ(inst->buses, 2u);
}

TEST(Render, SoundCardInputReachesItsStrip) {
  RenderRig rig({.buffer_frames = 256, .input_channels = 2});
  ASSERT_TRUE(rig.r.send(SetStripInput{6, 1, 0}));
  for (int block = 0; block < 30; ++block) {
    for (int f = 0; f < 256; ++f) {
      rig.r.input()->push(0.5f);
      rig.r.input()->push(std::nanf(""));
    }
    rig.r.render_block();
  }
  EXPECT_NEAR(rig.r.sample(255, 0), 0.0f, 1e-6);  // input 1 (not a number) became 0
  EXPECT_NEAR(rig.r.sample(255, 1), 0.5f, 1e-3);
  EXPECT_NEAR(take(rig.r.stats().input_peaks[0]), 0.5f, 1e-6);

  // More than two blocks waiting: all but one block is dropped and counted.
  for (int f = 0; f < 3 * 256; ++f) {
    rig.r.input()->push(0.1f);
    rig.r.input()->push(0.1f);
  }
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().input_samples_lost.load(), 2u * 2u * 256u);
}

TEST(Render, SixteenBitOutputClipsAndCounts) {
  RenderRig rig({.buffer_frames = 256, .format = SampleFormat::I16});
  rig.r.stats().limiter_on = false;
  rig.instrument(0, 1.5f);
  for (int i = 0; i < 20; ++i) rig.r.render_block();
  EXPECT_EQ(rig.r.i16()[510], 32767);
  EXPECT_GT(rig.r.stats().clipped_samples.load(), 0u);

  RenderRig negative({.buffer_frames = 256, .format = SampleFormat::I16});
  negative.r.stats().limiter_on = false;
  negative.instrument(0, -2.0f);
  for (int i = 0; i < 20; ++i) negative.r.render_block();
  EXPECT_EQ(negative.r.i16()[510], -32768);
}

TEST(Render, EveryFormatCarriesTheSameSignal) {
  for (const SampleFormat format : {SampleFormat::F32, SampleFormat::F64, SampleFormat::I32, SampleFormat::I16}) {
    RenderRig rig({.buffer_frames = 256, .format = format});
    rig.instrument(0, 0.5f);
    for (int i = 0; i < 20; ++i) rig.r.render_block();
    EXPECT_NEAR(rig.r.sample(255, 1), 0.5f, 1e-3) << static_cast<int>(format);
  }
}

clock::ManualClock* g_clock = nullptr;

TEST(Render, StatisticsAndDspLoad) {
  RenderRig rig({.buffer_frames = 256});
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().blocks.load(), 1u);
  EXPECT_EQ(rig.r.stats().frames.load(), 256u);
  EXPECT_EQ(rig.r.stats().dsp_load.load(), 0u);  // the manual clock stood still

  // A render that takes 6 ms of a 5.333 ms buffer.
  auto source = std::make_unique<FakeNoteSource>();
  g_clock = rig.r.clock();
  source->on_render = [] { g_clock->advance(6000); };
  ASSERT_TRUE(rig.r.send(SetNoteSource{std::move(source)}));
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().dsp_load.load(), 1125u);
  EXPECT_EQ(rig.r.stats().overloads.load(), 1u);
  EXPECT_EQ(take(rig.r.stats().dsp_load_peak), 1125u);
  EXPECT_EQ(rig.r.stats().blocks.load(), 2u);
}

TEST(Render, ANewInstrumentStartsWithNothingHeld) {
  RenderRig rig;
  rig.instrument(0);
  rig.routes({to_strip(0)});
  rig.midi(0, 0x90, 60, 100);
  rig.midi(0, 0x90, 61, 100);
  rig.r.render_block();
  EXPECT_EQ(rig.strip_stats(0).held_notes.load(), 2u);
  rig.instrument(0);
  rig.r.render_block();
  EXPECT_EQ(rig.strip_stats(0).held_notes.load(), 0u);
  EXPECT_EQ(rig.r.collect_garbage().size(), 2u);  // the start-up routes and the old instrument
}

// An instrument that keeps its voices gets no bank select or program change that a player sends (the note source,
// a MIDI file), while a keyboard's own reach it; an instrument that takes voices gets every one.
TEST(Render, AnInstrumentThatKeepsItsVoicesGetsNoneFromPlayers) {
  constexpr std::uint8_t kSource = 255;  // from the note source, not a queue
  struct Case {
    const char* what;
    bool keeps_voices;
    std::uint8_t from;
    bool voices_arrive;
  };
  const Case cases[] = {
      {"keeps, the note source", true, kSource, false},
      {"keeps, a MIDI file", true, queue::FILE_PORT, false},
      {"keeps, the on-screen keyboard", true, queue::KEYBOARD_PORT, true},
      {"keeps, a MIDI input", true, 3, true},
      {"takes, the note source", false, kSource, true},
      {"takes, a MIDI file", false, queue::FILE_PORT, true},
  };
  // Bank select MSB and LSB, program change, then a volume and a note that always arrive.
  const std::vector<event::BlockEvent> sent = {
      {0, 0xB1, 0, 1}, {0, 0xB1, 32, 2}, {0, 0xC1, 5, 0}, {0, 0xB1, 7, 90}, {0, 0x91, 60, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderRig rig;
    FakeProcessor* inst = rig.instrument(0, 0.0f, 1, c.keeps_voices);
    rig.routes({to_strip(0)});
    if (c.from == kSource) {
      auto source = std::make_unique<FakeNoteSource>();
      for (const auto& e : sent) source->script.push_back({0, e});
      ASSERT_TRUE(rig.r.send(SetNoteSource{std::move(source)}));
    } else {
      for (const auto& e : sent) rig.midi(c.from, e.status, e.data1, e.data2);
    }
    rig.r.render_block();
    std::vector<event::BlockEvent> expected = sent;
    if (!c.voices_arrive) expected.erase(expected.begin(), expected.begin() + 3);
    EXPECT_EQ(RenderRig::events(*inst), expected);
  }
}

TEST(Render, ThePoolProcessesEveryStripOncePerChunkAndNeverTwiceAtOnce) {
  RenderRig rig({.buffer_frames = 256, .chunk_size = 64, .workers = 3});
  std::vector<FakeProcessor*> instruments;
  for (std::size_t s = 0; s < STRIPS; ++s) {
    instruments.push_back(rig.instrument(s, 0.01f));
    instruments.back()->tail = plugin::TAIL_FOREVER;
  }
  std::mt19937 random(11);
  constexpr int kBlocks = 1500;
  for (int block = 0; block < kBlocks; ++block) {
    for (FakeProcessor* p : instruments) p->burn = random() % 3000;
    rig.r.render_block();
  }
  for (FakeProcessor* p : instruments) {
    EXPECT_EQ(p->calls, kBlocks * 4u);
    EXPECT_EQ(p->overlaps.load(), 0);
  }
  EXPECT_EQ(rig.r.stats().workers.load(), 3u);
  EXPECT_GT(rig.r.render().pool()->worker_items(), 0u);
}

TEST(Render, OneBusyStripRunsOnTheAudioThreadAlone) {
  RenderRig rig({.buffer_frames = 256, .chunk_size = 64, .workers = 3});
  FakeProcessor* busy = rig.instrument(0, 0.01f);
  busy->tail = plugin::TAIL_FOREVER;
  busy->burn = 2000;
  for (int block = 0; block < 200; ++block) rig.r.render_block();
  EXPECT_EQ(busy->calls, 200u * 4u);
  EXPECT_EQ(rig.r.render().pool()->worker_items(), 0u) << "a worker ran a strip";
}

TEST(Render, TheWorkersABlockNeededWakeAheadOfTheNextOneUnlessItHadOneStrip) {
  // Long blocks: the next one is due 85 ms after each began, time enough for a slow (checked) build on a busy machine.
  RenderRig rig({.buffer_frames = 4096, .chunk_size = 1024, .workers = 3});
  for (std::size_t s = 0; s < 3; ++s) rig.instrument(s, 0.01f)->tail = plugin::TAIL_FOREVER;
  const pool::Pool& pool = *rig.r.render().pool();
  // Three strips, then a block of one strip right after: the next one is not expected to need workers.
  rig.r.render_block();
  EXPECT_TRUE(rig.r.send(SetInstrument{1, nullptr}));
  EXPECT_TRUE(rig.r.send(SetInstrument{2, nullptr}));
  rig.r.render_block();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));  // past the first block's successor
  EXPECT_EQ(pool.woken_ahead(), 0u);

  // Three strips again: two workers wake on their own before the next block is due.
  rig.instrument(1, 0.01f)->tail = plugin::TAIL_FOREVER;
  rig.instrument(2, 0.01f)->tail = plugin::TAIL_FOREVER;
  rig.r.render_block();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.woken_ahead() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(pool.woken_ahead(), 2u);
}

// A steady note source against the whole render for a minute of sound: every note-on a strip received has met its
// note-off, whatever the timing, and a PANIC ends the notes left held.
struct SoakCase {
  const char* name;
  std::size_t frames;
  std::size_t chunk;
  std::size_t workers;
};

class RenderSoak : public ::testing::TestWithParam<SoakCase> {};

// Notes each (channel, key) of a strip holds after the events it received: note-ons count up, note-offs down (a
// stray note-off for a key not held is harmless), all sound off and all notes off clear the channel.
std::array<std::array<int, 128>, 16> held_after(const FakeProcessor& p) {
  std::array<std::array<int, 128>, 16> held{};
  for (const auto& seen : p.seen) {
    const event::BlockEvent& e = seen.event;
    auto& channel = held[e.status & 0x0F];
    const std::uint8_t kind = e.status & 0xF0;
    if (kind == 0x90 && e.data2 > 0) ++channel[e.data1];
    if ((kind == 0x80 || (kind == 0x90 && e.data2 == 0)) && channel[e.data1] > 0) --channel[e.data1];
    if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) channel.fill(0);
  }
  return held;
}

std::string still_held(const std::vector<FakeProcessor*>& strips) {
  std::string out;
  for (std::size_t s = 0; s < strips.size(); ++s) {
    const auto held = held_after(*strips[s]);
    for (std::size_t c = 0; c < 16; ++c) {
      for (std::size_t k = 0; k < 128; ++k) {
        if (held[c][k] != 0) out += "strip " + std::to_string(s) + " ch " + std::to_string(c) + " key " + std::to_string(k) + "; ";
      }
    }
  }
  return out;
}

TEST_P(RenderSoak, EveryNoteOnMeetsItsNoteOffAndPanicEndsWhatIsHeld) {
  const SoakCase& c = GetParam();
  RenderRig rig({.buffer_frames = c.frames, .chunk_size = c.chunk, .workers = c.workers});
  std::vector<FakeProcessor*> strips;
  for (std::size_t s = 0; s < STRIPS; ++s) {
    auto p = std::make_unique<FakeProcessor>(static_cast<int>(s), 1, 1 << 16);
    p->level = 0.01f;
    p->tail = plugin::TAIL_FOREVER;
    strips.push_back(p.get());
    ASSERT_TRUE(rig.r.send(SetInstrument{s, std::move(p)}));
  }
  // Channel n plays strip n; the upper half of channel 1 is layered on strip 2, and later on strip 3 instead.
  auto layers = [](std::uint8_t layer_strip) {
    router::RouteList routes;
    for (std::uint8_t ch = 0; ch < 16; ++ch) {
      router::Route r = to_strip(ch);
      r.has_channel = true;
      r.channel = ch;
      routes.push_back(r);
    }
    router::Route layer = to_strip(layer_strip, 60, 127);
    layer.has_channel = true;
    layer.channel = 0;
    routes.push_back(layer);
    return routes;
  };
  rig.routes(layers(2));

  // 30 notes a second for 60 s, each 2 ms to 1.5 s long, any channel and key (a key may sound twice at once).
  struct Timed {
    std::uint64_t time;
    event::MidiMessage message;
  };
  std::mt19937 random(static_cast<unsigned>(c.frames * 31 + c.workers));
  const std::uint64_t start = rig.r.now();
  std::vector<Timed> events;
  for (int n = 0; n < 30 * 60; ++n) {
    const std::uint64_t on = start + static_cast<std::uint64_t>(n) * 1'000'000 / 30 + random() % 30'000;
    const std::uint64_t length = 2'000 + random() % 1'500'000;
    const auto channel = static_cast<std::uint8_t>(random() % 16);
    const auto key = static_cast<std::uint8_t>(36 + random() % 60);
    const bool zero_velocity_off = random() % 4 == 0;
    events.push_back({on, {0, static_cast<std::uint8_t>(0x90 | channel), key, static_cast<std::uint8_t>(1 + random() % 127)}});
    events.push_back({on + length, {0, static_cast<std::uint8_t>((zero_velocity_off ? 0x90 : 0x80) | channel), key, 0}});
  }
  std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });

  // Each block takes what arrived before its callback, and now and then a message stamped up to half a block
  // ahead (a MIDI client in the same cycle); the device is now and then a few periods late; the layers change
  // halfway.
  const std::uint64_t d = rig.r.buffer_us();
  std::size_t next = 0;
  bool changed = false;
  while (next < events.size()) {
    if (!changed && rig.r.now() > start + 30'000'000) {
      rig.routes(layers(3));
      changed = true;
    }
    if (random() % 400 == 0) rig.r.clock()->advance(d * (1 + random() % 3));
    const std::uint64_t reach = rig.r.now() + (random() % 4 == 0 ? d / 2 : 0);
    for (; next < events.size() && events[next].time < reach; ++next) {
      ASSERT_TRUE(rig.r.midi(0).send({events[next].time, events[next].message}));
    }
    rig.r.render_block();
  }
  for (int i = 0; i < 4; ++i) rig.r.render_block();

  EXPECT_EQ(still_held(strips), "");
  EXPECT_EQ(rig.r.stats().held_notes.load(), 0u);
  EXPECT_EQ(rig.r.stats().dropped_events.load(), 0u);
  EXPECT_EQ(rig.r.midi_stats().dropped.load() + rig.r.midi_stats().dropped_critical.load(), 0u);
  EXPECT_GT(rig.r.stats().late_callbacks.load(), 0u);

  // Notes whose note-off never comes (the server dropped it): PANIC ends them all.
  for (std::uint8_t ch = 0; ch < 16; ++ch) rig.midi(0, 0x90 | ch, 60 + ch, 100);
  rig.r.render_block();
  EXPECT_EQ(rig.r.stats().held_notes.load(), 17u);  // one a strip, and the layer's
  EXPECT_NE(still_held(strips), "");
  rig.r.stats().release_all.store(true);
  rig.r.render_block();
  EXPECT_EQ(still_held(strips), "");
  EXPECT_EQ(rig.r.stats().held_notes.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RenderSoak,
                         ::testing::Values(SoakCase{"frames64", 64, 64, 0}, SoakCase{"frames256_pool", 256, 256, 3},
                                           SoakCase{"frames1024_chunks_pool", 1024, 256, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine::audio

// Live MIDI into the style player, through the engine's MIDI queues as a port sends it: triggers, learning, the
// chord zone, sync start, the record and right-hand parts, thru. What the player leaves goes to strip 15.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "style-engine/tests/generated.h"
#include "style-engine/tests/harness.h"

namespace style_engine {
namespace {

using namespace testing;
using learn::Action;
using learn::Trigger;

constexpr std::size_t kInputKeep = std::size_t{1} << 13;
constexpr std::size_t UNCONSUMED = 15;

// Main A and its fill, one bar each at 120 BPM (a bar is 96000 frames, a tick 50).
sty_format::Style two_sections() {
  GenStyle g;
  g.sections = {beats("Main A", 1, 42), beats("Fill In AA", 1, 44)};
  return generate(g);
}

std::array<Trigger, learn::SLOTS> bound(std::size_t slot, Trigger trigger) {
  std::array<Trigger, learn::SLOTS> table{};
  table[slot] = trigger;
  return table;
}

u32 packed(u8 root, u8 type, u8 bass) { return 0x1000000u | u32(root) << 16 | u32(type) << 8 | bass; }

std::vector<engine::event::TimedMidi> external(Harness& h) {
  std::vector<engine::event::TimedMidi> out;
  while (auto r = h.rings().external->pop()) out.push_back(*r);
  return out;
}

struct Case {
  const char* name;
  std::function<void(Harness&)> run;  // sets up, plays, checks
};

const Case CASES[] = {
    {"a controller bound to Fill acts at 64 and above and swallows the rest",
     [](Harness& h) {
       h.control.send(to_player::TriggerTable{bound(10, {Trigger::CONTROLLER, 0, 20})});
       h.control.send(to_player::Start{});
       h.blocks(1);
       for (u8 value : {0, 30, 63}) h.midi(0xB0, 20, value);
       h.blocks(1);
       EXPECT_EQ(h.control.status().pending.load(), -1);
       h.midi(0xB0, 20, 64);
       h.blocks(1);
       EXPECT_EQ(h.control.status().pending.load(), 1);
       EXPECT_TRUE(h.heard(UNCONSUMED).empty());
     }},
    {"a note bound to Start/Stop: neither message reaches a strip",
     [](Harness& h) {
       h.control.send(to_player::TriggerTable{bound(0, {Trigger::NOTE, 9, 36})});
       h.blocks(1);
       h.midi(0x99, 36, 100);
       h.blocks(1);
       EXPECT_TRUE(h.control.status().playing.load());
       h.midi(0x89, 36, 0);
       h.midi(0x99, 36, 0);
       h.blocks(1);
       EXPECT_TRUE(h.control.status().playing.load());
       h.midi(0x99, 36, 1);
       h.blocks(1);
       EXPECT_FALSE(h.control.status().playing.load());
       EXPECT_TRUE(h.heard(UNCONSUMED).empty());
       h.midi(0x99, 80, 100);  // another key is no trigger
       h.blocks(1);
       EXPECT_EQ(h.heard(UNCONSUMED).size(), 1u);
     }},
    {"a program change trigger",
     [](Harness& h) {
       h.control.send(to_player::TriggerTable{bound(1, {Trigger::PROGRAM, 3, 5})});
       h.blocks(1);
       h.midi(0xC3, 5, 0);
       h.blocks(1);
       EXPECT_TRUE(h.control.status().sync_start.load());
       h.midi(0xC3, 6, 0);
       h.blocks(1);
       EXPECT_TRUE(h.control.status().sync_start.load());
       ASSERT_EQ(h.heard(UNCONSUMED).size(), 1u);
       EXPECT_EQ(h.heard(UNCONSUMED)[0].event.data1, 6);
     }},
    {"learning Main A moves a note from Fill",
     [](Harness& h) {
       h.control.send(to_player::TriggerTable{bound(10, {Trigger::NOTE, 0, 50})});
       h.control.send(to_player::Learn{Action::Main(0)});
       h.blocks(1);
       EXPECT_EQ(h.control.status().learning_slot.load(), 6);
       EXPECT_TRUE(h.player().is_trigger(0xB4, 1, 64));
       EXPECT_FALSE(h.player().is_trigger(0xB4, 1, 63));
       h.midi(0xB0, 7, 63);   // below 64: not learned
       h.midi(0xB0, 7, 100);  // learned
       h.blocks(1);
       h.control.collect_garbage();
       ASSERT_EQ(h.control.learned.size(), 1u);
       EXPECT_EQ(h.control.learned[0].first, Action::Main(0));
       EXPECT_EQ(h.control.learned[0].second, (Trigger{Trigger::CONTROLLER, 0, 7}));
       h.control.learned.clear();
       h.control.send(to_player::Learn{Action::Main(0)});
       h.blocks(1);
       h.midi(0x90, 50, 0);   // a release is not learned (Fill still takes it)
       h.midi(0x90, 50, 90);  // learned
       h.midi(0x80, 50, 0);   // the trigger's own release is swallowed
       h.blocks(1);
       EXPECT_EQ(h.control.status().learning_slot.load(), -1);
       h.control.collect_garbage();
       ASSERT_EQ(h.control.learned.size(), 1u);
       EXPECT_EQ(h.control.learned[0].first, Action::Main(0));
       EXPECT_EQ(h.control.learned[0].second, (Trigger{Trigger::NOTE, 0, 50}));
       // Fill lost the note; Main A fires on it (while playing Main A with auto fill: its fill).
       h.control.send(to_player::Start{});
       h.blocks(1);
       h.midi(0x90, 50, 90);
       h.blocks(1);
       EXPECT_EQ(h.control.status().pending.load(), 1);
       EXPECT_FALSE(h.player().is_trigger(0xB0, 7, 100));  // Main A's earlier trigger was replaced
       ASSERT_EQ(h.heard(UNCONSUMED).size(), 1u);  // only the controller below 64 while learning
       EXPECT_EQ(h.heard(UNCONSUMED)[0].event.data2, 63);
     }},
    {"split 54 with transpose +2",
     [](Harness& h) {
       h.control.send(to_player::Transpose{2});
       h.blocks(1);
       h.midi(0x90, 56, 100);
       h.midi(0x90, 57, 100);
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), packed(8, 0, 8));  // F# read, G# reported
       EXPECT_TRUE(h.player().in_chord_zone(56));
       EXPECT_FALSE(h.player().in_chord_zone(57));
       ASSERT_EQ(h.heard(UNCONSUMED).size(), 1u);
       EXPECT_EQ(h.heard(UNCONSUMED)[0].event.data1, 57);
     }},
    {"chord memory on keeps the chord, off clears it when the last key leaves",
     [](Harness& h) {
       for (u8 k : {36, 40, 43}) h.midi(0x90, k, 100);
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), packed(0, 0, 0));
       for (u8 k : {36, 40, 43}) h.midi(0x80, k, 0);
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), packed(0, 0, 0));
       h.control.send(to_player::InputSettings{1, 0, 1, 0, 54});
       h.blocks(1);
       for (u8 k : {38, 41, 45}) h.midi(0x90, k, 100);
       h.midi(0x80, 45, 0);
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), packed(2, 8, 2));  // one of three released: kept
       h.midi(0x80, 38, 0);
       h.midi(0x90, 41, 0);
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), 0u);
       EXPECT_TRUE(h.heard(UNCONSUMED).empty());
     }},
    {"sync start: the first chord key starts",
     [](Harness& h) {
       h.control.send(to_player::Act{Action::SyncStart()});
       h.blocks(1);
       EXPECT_TRUE(h.control.status().sync_start.load());
       h.midi(0x90, 70, 100);  // right hand: no start
       h.blocks(1);
       EXPECT_FALSE(h.control.status().playing.load());
       h.midi(0x90, 43, 100);
       h.blocks(1);
       EXPECT_TRUE(h.control.status().playing.load());
       EXPECT_FALSE(h.control.status().sync_start.load());
       EXPECT_EQ(h.control.status().chord.load(), packed(7, 0, 7));
     }},
    {"recording on part 9 takes the left-hand keys",
     [](Harness& h) {
       h.control.send(to_player::Record{0, 9});
       h.blocks(1);
       h.midi(0x90, 40, 100);
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), 0u);
       EXPECT_FALSE(h.player().in_chord_zone(40));
       h.midi(0x80, 40, 0);
       h.blocks(1);
       const auto heard = h.heard(1);
       ASSERT_EQ(heard.size(), 2u);
       EXPECT_EQ(heard[0].event, (engine::event::BlockEvent{0, 0x99, 40, 100}));
       EXPECT_EQ(heard[1].event, (engine::event::BlockEvent{0, 0x89, 40, 0}));
     }},
    {"the right-hand part plays keys above the split and the hand's controllers",
     [](Harness& h) {
       h.control.send(to_player::RightHandPart{1, 12});
       h.blocks(1);
       h.midi(0x90, 70, 100);
       h.midi(0x90, 40, 100);  // left hand: the chord zone
       h.midi(0xB0, 64, 127);
       h.midi(0xE0, 0, 80);
       h.midi(0x80, 70, 0);
       h.midi(0xB0, 64, 0);
       h.blocks(1);
       const auto heard = h.heard(4);
       ASSERT_EQ(heard.size(), 5u);
       EXPECT_EQ(heard[0].event.status, 0x9C);
       EXPECT_EQ(heard[1].event.status, 0xBC);
       EXPECT_EQ(heard[2].event.status, 0xEC);
       EXPECT_EQ(heard[3].event.status, 0x8C);
       EXPECT_EQ(heard[4].event.status, 0xBC);
       EXPECT_TRUE(h.player().in_chord_zone(40));
       // The release of a key finds its part after the part is switched off.
       h.midi(0x90, 72, 100);
       h.blocks(1);
       h.control.send(to_player::RightHandPart{0, 0});
       h.blocks(1);
       h.midi(0x80, 72, 0);
       h.midi(0x90, 74, 100);
       h.blocks(1);
       const auto later = h.heard(4);
       EXPECT_EQ(later.back().event, (engine::event::BlockEvent{0, 0x8C, 72, 0}));
       ASSERT_EQ(h.heard(UNCONSUMED).size(), 1u);
       EXPECT_EQ(h.heard(UNCONSUMED)[0].event.data1, 74);
     }},
    {"thru sends what the player does not take to the external output",
     [](Harness& h) {
       h.control.send(to_player::Thru{1, 5});
       h.blocks(1);
       h.midi(0x90, 70, 100);
       h.midi(0xC0, 9, 0);
       h.midi(0xA0, 70, 50);
       h.midi(0x90, 40, 100);  // chord zone
       h.blocks(1);
       h.control.send(to_player::Thru{0, 255});
       h.blocks(1);
       h.midi(0x80, 70, 0);
       h.blocks(1);
       const auto out = external(h);
       ASSERT_EQ(out.size(), 4u);
       EXPECT_EQ(out[0].message, (engine::event::MidiMessage{0, 0x95, 70, 100}));
       EXPECT_EQ(out[1].message, (engine::event::MidiMessage{0, 0xC5, 9, 0}));
       EXPECT_EQ(out[2].message, (engine::event::MidiMessage{0, 0xA5, 70, 50}));
       EXPECT_EQ(out[3].message, (engine::event::MidiMessage{0, 0x85, 70, 0}));
       for (const auto& r : out) EXPECT_EQ(r.time, 0u);
       EXPECT_TRUE(h.heard(UNCONSUMED).empty());
     }},
    {"a release follows its key into the chord zone after ACMP went off",
     [](Harness& h) {
       h.midi(0x90, 40, 100);
       h.blocks(1);
       h.control.send(to_player::InputSettings{0, 1, 1, 0, 54});
       h.blocks(1);
       EXPECT_FALSE(h.player().takes_for_chord(40));
       h.midi(0x80, 40, 0);
       h.midi(0x90, 41, 100);
       h.midi(0x80, 41, 0);
       h.blocks(1);
       EXPECT_FALSE(h.player().in_chord_zone(40));
       EXPECT_EQ(h.heard(UNCONSUMED).size(), 2u);
     }},
    {"a release of every note lets each held key go along its path, as its note-off would",
     [](Harness& h) {
       h.control.send(to_player::InputSettings{1, 0, 1, 0, 54});  // chord memory off
       h.control.send(to_player::Thru{1, 5});
       h.blocks(1);
       for (u8 k : {36, 40, 43}) h.midi(0x90, k, 100);  // C in the chord zone
       h.midi(0x90, 70, 100);                          // through to the external output
       h.blocks(1);
       h.control.send(to_player::RightHandPart{1, 12});
       h.blocks(1);
       h.midi(0x90, 72, 100);  // into part 12, on strip 4
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), packed(0, 0, 0));
       (void)external(h);

       h.engine().stats().release_all = true;
       h.blocks(2);
       EXPECT_EQ(h.control.status().chord.load(), 0u) << "without chord memory the emptied zone clears the chord";
       EXPECT_EQ(h.heard(4).back().event, (engine::event::BlockEvent{0, 0x8C, 72, 0}));
       EXPECT_EQ(external(h), (std::vector<engine::event::TimedMidi>{{0, {0, 0x85, 70, 0}}}));
       for (u8 k : {36, 40, 43, 70, 72}) EXPECT_FALSE(h.player().in_chord_zone(k)) << int(k);

       // F from another input is F, not F with the C, E and G that were lost; letting it go clears it.
       for (u8 k : {41, 45, 48}) h.midi(0x90, k, 100);
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), packed(5, 0, 5));
       for (u8 k : {41, 45, 48}) h.midi(0x80, k, 0);
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), 0u);
       // The lost keys' own note-offs, should they come, play nothing more on the part or the output.
       const std::size_t part_events = h.heard(4).size();
       for (u8 k : {36, 40, 43, 70, 72}) h.midi(0x80, k, 0);
       h.blocks(1);
       EXPECT_EQ(h.heard(4).size(), part_events);
       EXPECT_TRUE(external(h).empty());
     }},
    {"with chord memory on, a release of every note keeps the chord",
     [](Harness& h) {
       for (u8 k : {38, 41, 45}) h.midi(0x90, k, 100);
       h.blocks(1);
       h.engine().stats().release_all = true;
       h.blocks(2);
       EXPECT_EQ(h.control.status().chord.load(), packed(2, 8, 2));
       EXPECT_FALSE(h.player().in_chord_zone(38));
       for (u8 k : {43, 47, 50}) h.midi(0x90, k, 100);
       h.blocks(1);
       EXPECT_EQ(h.control.status().chord.load(), packed(7, 0, 7));
     }},
};

TEST(MidiInput, Cases) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Harness h(256, kInputKeep);
    h.route_unconsumed();
    h.part_per_strip();
    h.control.send(to_player::SetData{prepared(two_sections())});
    h.blocks(1);
    c.run(h);
  }
}

// Recording: the notes come back as replies with their tick in the pattern and the pass; mode 1 silences the
// recorded part's own pattern.
TEST(MidiInput, RecordingPassesAndTicks) {
  for (const u8 mode : {u8(0), u8(1)}) {
    SCOPED_TRACE(int(mode));
    Harness h(1000, kInputKeep);
    h.part_per_strip();
    h.control.send(to_player::SetData{prepared(two_sections())});
    h.control.send(to_player::Tempo{100.0});  // a tick is 60 frames; the pattern ends at frame 115200
    h.control.send(to_player::Record{mode, 8});
    h.control.send(to_player::Start{});
    h.blocks(1);
    EXPECT_TRUE(h.control.status().recording.load());
    h.frames(9000);
    h.midi(0x90, 70, 100, 500);  // (10000 + 500) / 60 = tick 175
    h.midi(0x80, 70, 0, 740);    // tick 179
    h.frames(115000 - h.frame());
    EXPECT_EQ(h.control.status().pass.load(), 0u);
    h.midi(0x90, 72, 90, 600);  // (115000 + 600) / 60 = 1926.7: wrapped into the next pass
    h.frames(2000);
    h.midi(0x80, 72, 0);
    h.blocks(1);
    EXPECT_EQ(h.control.status().pass.load(), 1u);
    h.control.collect_garbage();
    ASSERT_EQ(h.control.recorded.size(), 4u);
    EXPECT_EQ(h.control.recorded[0], (RecordedNote{175, 0, 70, 100}));
    EXPECT_EQ(h.control.recorded[1], (RecordedNote{179, 0, 70, 0}));
    EXPECT_EQ(h.control.recorded[2], (RecordedNote{6, 1, 72, 90}));
    EXPECT_EQ(h.control.recorded[3].pass, 1u);
    // The played keys reach part 0; its own pattern only in mode 0.
    std::size_t pattern_notes = 0, played = 0;
    for (const Heard& x : h.heard(0)) {
      if (!x.note_on()) continue;
      (x.event.data1 == 42 || x.event.data1 == 44 ? pattern_notes : played) += 1;
    }
    EXPECT_EQ(played, 2u);
    if (mode == 0) EXPECT_GT(pattern_notes, 0u);
    else EXPECT_EQ(pattern_notes, 0u);
    // A key held through a release of every note is recorded as let go there.
    h.midi(0x90, 74, 80);
    h.blocks(1);
    h.engine().stats().release_all = true;
    h.blocks(1);
    h.control.collect_garbage();
    ASSERT_EQ(h.control.recorded.size(), 6u);
    EXPECT_EQ(h.control.recorded[5].key, 74);
    EXPECT_EQ(h.control.recorded[5].velocity, 0);
    EXPECT_GE(h.control.recorded[5].tick, h.control.recorded[4].tick);
    // Leaving recording and entering it again starts counting passes anew.
    h.control.send(to_player::Record{2, 8});
    h.control.send(to_player::Record{mode, 8});
    h.blocks(1);
    EXPECT_EQ(h.control.status().pass.load(), 0u);
    h.control.send(to_player::Stop{});
    h.blocks(1);
    EXPECT_FALSE(hanging(h.heard(0)));
  }
}

// A block with more right-hand input than the queue holds: what is lost is counted, and every note that sounds
// gets its release.
TEST(MidiInput, AFullRightHandQueueLeavesNothingHanging) {
  Harness h(256, kInputKeep);
  h.control.send(to_player::RightHandPart{1, 10});
  h.control.send(to_player::InputSettings{0, 1, 1, 0, 54});  // no chord zone: every key goes to the part
  h.blocks(1);
  for (u8 k = 0; k < 100; ++k) {
    h.midi(0x90, u8(20 + k), 100);
    h.midi(0xB0, 64, 127);
    h.midi(0x80, u8(20 + k), 0);
    h.midi(0xB0, 64, 0);
  }
  h.blocks(2);
  const auto heard = h.heard(0);
  std::size_t ons = 0, pedal_downs = 0;
  for (const Heard& x : heard) {
    ons += x.note_on();
    pedal_downs += x.kind() == 0xB0 && x.event.data2 >= 64;
  }
  EXPECT_EQ(ons + pedal_downs, 32u);  // 64 queue entries: 16 rounds of four
  EXPECT_FALSE(hanging(heard));
  EXPECT_EQ(heard.back().event, (engine::event::BlockEvent{0, 0xBA, 64, 0}));
  EXPECT_EQ(h.control.status().dropped.load(), 2u * (100 - 16));
}

}  // namespace
}  // namespace style_engine

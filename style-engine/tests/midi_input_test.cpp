// Live MIDI into the style player, through the engine's MIDI queues as a port sends it: triggers, learning, the
// chord zone, sync start, the record and right-hand parts, thru. What the player leaves goes to strip 15.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/controller_runs.h"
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

// A place the keyboard reaches: a strip's channel, or with EXTERNAL a channel of the external output.
constexpr std::size_t EXTERNAL = 16;
struct Place {
  std::size_t output = 0;
  u8 channel = 0;
  bool operator==(const Place&) const = default;
};

// Everything each place heard in order: the strips' events, then the external output's records.
using Everywhere = std::vector<std::pair<Place, engine::event::BlockEvent>>;
Everywhere heard_everywhere(const Harness& h, const std::vector<engine::event::TimedMidi>& out) {
  Everywhere all;
  for (std::size_t strip = 0; strip < 16; ++strip)
    for (const Heard& x : h.heard(strip)) all.push_back({{strip, x.channel()}, x.event});
  for (const auto& r : out)
    all.push_back({{EXTERNAL, u8(r.message.status & 0x0F)}, {0, r.message.status, r.message.data1, r.message.data2}});
  return all;
}

std::string named(Place place) {
  return (place.output == EXTERNAL ? "external" : "strip " + std::to_string(place.output)) + " ch " +
         std::to_string(place.channel);
}

// The places left with a pedal down, the wheel bent or a note sounding by what they heard.
std::vector<std::string> left_holding(const Everywhere& heard) {
  std::array<std::array<std::array<bool, 3>, 16>, 17> down{};
  std::array<std::array<bool, 16>, 17> bent{};
  std::array<std::array<std::array<bool, 128>, 16>, 17> sounding{};
  for (const auto& [place, e] : heard) {
    const u8 kind = e.status & 0xF0;
    const std::size_t o = place.output, c = place.channel;
    if (kind == 0xB0)
      if (const auto pedal = engine::event::pedal_index(e.data1)) down[o][c][*pedal] = e.data2 > 0;
    if (kind == 0xE0) bent[o][c] = !engine::event::is_wheel_centre(e.status, e.data1, e.data2);
    if (kind == 0x90 || kind == 0x80) sounding[o][c][e.data1] = kind == 0x90 && e.data2 > 0;
  }
  std::vector<std::string> out;
  for (std::size_t o = 0; o < 17; ++o)
    for (std::size_t c = 0; c < 16; ++c) {
      const std::string where = named({o, u8(c)});
      for (std::size_t p = 0; p < 3; ++p)
        if (down[o][c][p]) out.push_back(where + ": pedal " + std::to_string(engine::event::PEDALS[p]));
      if (bent[o][c]) out.push_back(where + ": wheel");
      for (std::size_t k = 0; k < 128; ++k)
        if (sounding[o][c][k]) out.push_back(where + ": key " + std::to_string(k));
    }
  return out;
}

bool heard_at(const Everywhere& heard, Place place, u8 kind, u8 data1, u8 data2) {
  return std::any_of(heard.begin(), heard.end(), [&](const auto& h) {
    return h.first == place && (h.second.status & 0xF0) == kind && h.second.data1 == data1 && h.second.data2 == data2;
  });
}

// The keyboard's pedal or wheel: its press or bend, then its lift (in steps) or its return to the centre, or to rest
// some steps off it; and what a place the keys left gets of that: the lift as it is, the exact centre.
struct Control {
  const char* name;
  std::array<u8, 3> press;
  std::vector<std::array<u8, 3>> release;
  std::vector<std::array<u8, 3>> left;
};
const Control CONTROLS[] = {
    {"the sustain", {0xB0, 64, 127}, {{0xB0, 64, 40}, {0xB0, 64, 0}}, {{0xB0, 64, 40}, {0xB0, 64, 0}}},
    {"the wheel", {0xE0, 0, 80}, {{0xE0, 0, 0x40}}, {{0xE0, 0, 0x40}}},
    {"the wheel at rest at 8128", {0xE0, 0, 80}, {{0xE0, 0x40, 0x3F}}, {{0xE0, 0, 0x40}}},
    {"the wheel at rest at 8190", {0xE0, 0, 80}, {{0xE0, 0x7E, 0x3F}}, {{0xE0, 0, 0x40}}},
    {"the wheel at rest at 8195", {0xE0, 0, 80}, {{0xE0, 0x03, 0x40}}, {{0xE0, 0, 0x40}}},
    {"the wheel at rest at 8256", {0xE0, 0, 80}, {{0xE0, 0x40, 0x40}}, {{0xE0, 0, 0x40}}},
};

// What a place heard of a control: the messages of its kind, and of a pedal of its controller.
std::vector<std::array<u8, 3>> heard_of(const Everywhere& heard, Place place, const std::array<u8, 3>& control) {
  std::vector<std::array<u8, 3>> out;
  for (const auto& [at, e] : heard)
    if (at == place && (e.status & 0xF0) == control[0] && (control[0] != 0xB0 || e.data1 == control[1]))
      out.push_back({u8(e.status & 0xF0), e.data1, e.data2});
  return out;
}

// Where the keys play, as the player's controls set it: the right-hand part, thru, part 12's output.
std::function<void(Harness&)> right_hand(u8 part) {
  return [part](Harness& h) { h.control.send(to_player::RightHandPart{1, part}); };
}
std::function<void(Harness&)> thru(u8 on, u8 channel) {
  return [=](Harness& h) { h.control.send(to_player::Thru{on, channel}); };
}
std::function<void(Harness&)> output(u8 port, u8 channel, u8 enabled = 1) {
  return [=](Harness& h) { h.control.send(to_player::PartOutput{12, enabled, port, channel}); };
}

// A pedal's lift and the wheel's centre reach every place the press or the bend went, wherever the keys play by
// then: the keys part, its output or thru moved, or thru took the hand from the router. Where the keys play now the
// lift or the centre arrives as the keyboard sent it; a place they left gets the lift as it is and the exact centre.
TEST(MidiInput, ALiftAndTheCentreReachWhereThePressAndTheBendWent) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> before;  // where the press goes
    Place pressed_at;
    std::function<void(Harness&)> change;  // where the keys go by the release
    Place plays_at;
  };
  const auto record = [](u8 part) { return [part](Harness& h) { h.control.send(to_player::Record{0, part}); }; };
  const Place router{UNCONSUMED, 0};
  const Case cases[] = {
      {"the right-hand part moved", right_hand(12), {4, 12}, right_hand(13), {5, 13}},
      {"the record part moved", record(10), {2, 10}, record(11), {3, 11}},
      {"recording took the keys from the right-hand part", right_hand(12), {4, 12}, record(11), {3, 11}},
      {"the part's output to another channel", right_hand(12), {4, 12}, output(4, 3), {4, 3}},
      {"the part's output to another strip", right_hand(12), {4, 12}, output(6, 12), {6, 12}},
      {"the part's output to the MIDI output", right_hand(12), {4, 12}, output(EXTERNAL_PORT, 12), {EXTERNAL, 12}},
      {"the part's output switched off", right_hand(12), {4, 12}, output(4, 12, 0), router},
      {"the right-hand part off, to the router", right_hand(12), {4, 12},
       [](Harness& h) { h.control.send(to_player::RightHandPart{0, 0}); }, router},
      {"the right-hand part off, to thru",
       [](Harness& h) {
         h.control.send(to_player::RightHandPart{1, 12});
         h.control.send(to_player::Thru{1, 5});
       },
       {4, 12}, [](Harness& h) { h.control.send(to_player::RightHandPart{0, 0}); }, {EXTERNAL, 5}},
      {"thru off", thru(1, 5), {EXTERNAL, 5}, thru(0, 0), router},
      {"thru to another channel", thru(1, 5), {EXTERNAL, 5}, thru(1, 6), {EXTERNAL, 6}},
      {"thru on after a press that went to the router", [](Harness&) {}, router, thru(1, 5), {EXTERNAL, 5}},
  };
  for (const Case& c : cases) {
    for (const Control& control : CONTROLS) {
      SCOPED_TRACE(std::string(c.name) + ", " + control.name);
      Harness h(256, kInputKeep);
      h.route_unconsumed();
      h.part_per_strip();
      h.control.send(to_player::SetData{prepared(two_sections())});
      c.before(h);
      h.blocks(1);
      h.midi(control.press[0], control.press[1], control.press[2]);
      h.blocks(1);
      c.change(h);
      h.blocks(1);
      for (const auto& m : control.release) {
        h.midi(m[0], m[1], m[2]);
        h.blocks(1);
      }
      h.blocks(1);
      const Everywhere heard = heard_everywhere(h, external(h));
      ASSERT_TRUE(heard_at(heard, c.pressed_at, control.press[0], control.press[1], control.press[2]));
      EXPECT_EQ(left_holding(heard), std::vector<std::string>{});
      std::vector<std::array<u8, 3>> left{control.press};
      left.insert(left.end(), control.left.begin(), control.left.end());
      EXPECT_EQ(heard_of(heard, c.pressed_at, control.press), left) << "where the keys were";
      EXPECT_EQ(heard_of(heard, c.plays_at, control.press), control.release) << "where the keys play";
    }
  }
}

// A lost input lets go of the wheel the keyboard left bent, wherever the bend went: the player's part outputs, the
// MIDI output and thru as well as the router, wherever the keys play by then. PANIC leaves it bent there, for the
// wheel's own centre to end.
TEST(MidiInput, ALostInputCentresTheWheelWhereverItWentAndPanicLeavesIt) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> before;  // where the bend goes
    Place bent_at;
    std::function<void(Harness&)> change;  // where the keys go by the release
  };
  const auto to_the_midi_output = [=](Harness& h) {
    right_hand(12)(h);
    output(EXTERNAL_PORT, 12)(h);
  };
  const auto none = [](Harness&) {};
  const Case cases[] = {
      {"the right-hand part", right_hand(12), {4, 12}, none},
      {"the right-hand part, moved", right_hand(12), {4, 12}, right_hand(13)},
      {"the part's output to the MIDI output", to_the_midi_output, {EXTERNAL, 12}, none},
      {"the part's output to the MIDI output, moved to a slot", to_the_midi_output, {EXTERNAL, 12}, output(6, 12)},
      {"thru", thru(1, 5), {EXTERNAL, 5}, none},
      {"thru, switched off", thru(1, 5), {EXTERNAL, 5}, thru(0, 0)},
      {"the router", none, {UNCONSUMED, 0}, none},
      {"the router, then thru", none, {UNCONSUMED, 0}, thru(1, 6)},
  };
  for (const Case& c : cases) {
    for (const bool lost : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (lost ? ", the input lost" : ", PANIC"));
      Harness h(256, kInputKeep);
      h.route_unconsumed();
      h.part_per_strip();
      h.control.send(to_player::SetData{prepared(two_sections())});
      c.before(h);
      h.blocks(1);
      h.midi(0xE0, 0x7F, 0x7F);
      h.blocks(1);
      c.change(h);
      h.blocks(1);
      if (lost) h.engine().stats().centre_wheels = true;
      h.engine().stats().release_all = true;
      h.blocks(2);
      const Everywhere heard = heard_everywhere(h, external(h));
      ASSERT_TRUE(heard_at(heard, c.bent_at, 0xE0, 0x7F, 0x7F));
      EXPECT_EQ(left_holding(heard),
                lost ? std::vector<std::string>{} : std::vector<std::string>{named(c.bent_at) + ": wheel"});
    }
  }
}

// A release is never lost to a full right-hand queue, wherever it goes: a pedal's lift, the wheel's centre and a
// note-off come after the queue.
TEST(MidiInput, AFullRightHandQueueKeepsEveryRelease) {
  struct Case {
    const char* name;
    std::vector<std::array<u8, 3>> press;    // into part 12 on strip 4, before the keys move to part 13
    std::vector<std::array<u8, 3>> release;  // behind a full queue
  };
  const Case cases[] = {
      {"the soft pedal", {{0xB0, 67, 127}}, {{0xB0, 67, 30}, {0xB0, 67, 0}}},
      {"the sostenuto", {{0xB0, 66, 100}}, {{0xB0, 66, 0}}},
      {"the sustain", {{0xB0, 64, 127}}, {{0xB0, 64, 0}}},
      {"the wheel's centre", {{0xE0, 0, 20}}, {{0xE0, 0, 0x40}}},
      {"a key struck again", {{0x90, 60, 100}}, {{0x90, 60, 90}, {0x80, 60, 0}}},
      {"every one at once",
       {{0x90, 61, 100}, {0xB0, 64, 127}, {0xB0, 66, 127}, {0xB0, 67, 127}, {0xE0, 0x10, 0x50}},
       {{0x80, 61, 0}, {0xB0, 64, 0}, {0xB0, 66, 0}, {0xB0, 67, 0}, {0xE0, 0, 0x40}}},
  };
  for (const Case& c : cases) {
    for (const bool moved : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (moved ? ", the keys moved to part 13" : ""));
      Harness h(256, kInputKeep);
      h.route_unconsumed();
      h.part_per_strip();
      h.control.send(to_player::SetData{prepared(two_sections())});
      h.control.send(to_player::InputSettings{0, 1, 1, 0, 54});  // no chord zone
      h.control.send(to_player::RightHandPart{1, 12});
      h.blocks(1);
      for (const auto& m : c.press) h.midi(m[0], m[1], m[2]);
      h.blocks(1);
      if (moved) h.control.send(to_player::RightHandPart{1, 13});
      h.blocks(1);
      for (u8 v = 0; v < 64; ++v) h.midi(0xB0, 1, v);  // the modulation wheel fills the queue
      for (const auto& m : c.release) h.midi(m[0], m[1], m[2]);
      h.blocks(2);
      const Everywhere heard = heard_everywhere(h, external(h));
      for (const auto& m : c.press) ASSERT_TRUE(heard_at(heard, {4, 12}, m[0] & 0xF0, m[1], m[2]));
      EXPECT_EQ(left_holding(heard), std::vector<std::string>{});
      EXPECT_TRUE(h.heard(UNCONSUMED).empty());
    }
  }
}

// What a full right-hand queue kept goes out in the order every release keeps, whatever order it came in: the
// note-offs, the pedals' lifts (a half lift at its value), the wheel's centre, then all sound off, reset all
// controllers and all notes off.
TEST(MidiInput, TheReleasesAFullQueueKeptGoOutInTheReleaseOrder) {
  using Message = std::array<u8, 3>;
  Harness h(256, kInputKeep);
  h.route_unconsumed();
  h.part_per_strip();
  h.control.send(to_player::SetData{prepared(two_sections())});
  h.control.send(to_player::InputSettings{0, 1, 1, 0, 54});  // no chord zone
  h.control.send(to_player::RightHandPart{1, 12});           // strip 4, channel 12
  h.blocks(1);
  for (const Message& m : {Message{0x90, 61, 100}, Message{0xB0, 64, 127}, Message{0xB0, 66, 127},
                           Message{0xB0, 67, 127}, Message{0xE0, 0x10, 0x50}})
    h.midi(m[0], m[1], m[2]);
  h.blocks(1);
  const std::size_t from = h.frame();
  for (u8 v = 0; v < 64; ++v) h.midi(0xB0, 1, v);  // the modulation wheel fills the queue
  for (const Message& m :
       {Message{0xB0, 123, 0}, Message{0xE0, 0x00, 0x40}, Message{0xB0, 121, 0}, Message{0xB0, 64, 0},
        Message{0x80, 61, 0}, Message{0xB0, 120, 0}, Message{0xB0, 66, 30}, Message{0xB0, 67, 0}})
    h.midi(m[0], m[1], m[2]);
  h.blocks(2);
  std::vector<Message> kept;
  for (const Heard& heard : h.heard_from(4, from))
    if (!(heard.kind() == 0xB0 && heard.event.data1 == 1))
      kept.push_back({heard.event.status, heard.event.data1, heard.event.data2});
  EXPECT_EQ(kept, (std::vector<Message>{{0x8C, 61, 0},
                                        {0xBC, 64, 0},
                                        {0xBC, 66, 30},
                                        {0xBC, 67, 0},
                                        {0xEC, 0x00, 0x40},
                                        {0xBC, 120, 0},
                                        {0xBC, 121, 0},
                                        {0xBC, 123, 0}}));
}

// A key or a controller bound as a trigger while its press went on past the triggers: its release goes where the
// press went; its next press is the trigger's.
TEST(MidiInput, ATriggerBoundWhileItsPressWentThroughLetsItsReleaseGoOn) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> before;
    std::array<u8, 3> press;
    Trigger trigger;
    std::vector<std::array<u8, 3>> release;
    Place pressed_at;
  };
  const auto right_hand = [](Harness& h) { h.control.send(to_player::RightHandPart{1, 12}); };
  const auto thru = [](Harness& h) { h.control.send(to_player::Thru{1, 5}); };
  const auto none = [](Harness&) {};
  const Case cases[] = {
      {"a key into the right-hand part", right_hand, {0x90, 70, 100}, {Trigger::NOTE, 0, 70}, {{0x80, 70, 0}}, {4, 12}},
      {"a key to the router", none, {0x90, 70, 100}, {Trigger::NOTE, 0, 70}, {{0x90, 70, 0}}, {UNCONSUMED, 0}},
      {"a key through thru", thru, {0x90, 70, 100}, {Trigger::NOTE, 0, 70}, {{0x80, 70, 0}}, {EXTERNAL, 5}},
      {"the sustain into the right-hand part", right_hand, {0xB0, 64, 127}, {Trigger::CONTROLLER, 0, 64},
       {{0xB0, 64, 90}, {0xB0, 64, 40}, {0xB0, 64, 0}}, {4, 12}},
      {"the sustain to the router", none, {0xB0, 64, 127}, {Trigger::CONTROLLER, 0, 64},
       {{0xB0, 64, 40}, {0xB0, 64, 0}}, {UNCONSUMED, 0}},
      {"the sostenuto through thru", thru, {0xB0, 66, 127}, {Trigger::CONTROLLER, 0, 66}, {{0xB0, 66, 0}},
       {EXTERNAL, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(256, kInputKeep);
    h.route_unconsumed();
    h.part_per_strip();
    h.control.send(to_player::SetData{prepared(two_sections())});
    h.control.send(to_player::PartMutes{0xFF});  // the pattern plays no notes of its own
    c.before(h);
    h.blocks(1);
    h.midi(c.press[0], c.press[1], c.press[2]);
    h.blocks(1);
    h.control.send(to_player::TriggerTable{bound(10, c.trigger)});  // Fill
    h.control.send(to_player::Start{});
    h.blocks(1);
    for (const auto& m : c.release) {
      EXPECT_FALSE(h.player().is_trigger(m[0], m[1], m[2])) << int(m[2]);
      h.midi(m[0], m[1], m[2]);
    }
    h.blocks(1);
    EXPECT_EQ(h.control.status().pending.load(), -1) << "a release fires nothing";
    // Pressed again, it is the trigger's.
    EXPECT_TRUE(h.player().is_trigger(c.press[0], c.press[1], c.press[2]));
    h.midi(c.press[0], c.press[1], c.press[2]);
    h.blocks(1);
    EXPECT_EQ(h.control.status().pending.load(), 1);
    const Everywhere heard = heard_everywhere(h, external(h));
    ASSERT_TRUE(heard_at(heard, c.pressed_at, c.press[0], c.press[1], c.press[2]));
    EXPECT_EQ(left_holding(heard), std::vector<std::string>{});
  }
}

// The sustain as a trigger fires its action once per press, however the controller sends its presses (a switch
// pedal, a button that sends no release, a continuous pedal, a foot resting near half): the rest of a press and its
// lift are taken without an action. The press MIDI Learn learns from fires nothing, a lift learning began under is
// not learned, and a controller left down at 127 (a button, a lift unheard) is learned at its next press.
TEST(MidiInput, AControllerTriggerFiresOncePerPress) {
  struct Case {
    const char* name;
    Action action;
    bool learned;
    bool down_before;     // the sustain went to the strips at 127 before learning began
    std::vector<u8> lift;  // values played after learning began, before the run
  };
  const Case cases[] = {
      {"ACMP bound", Action::Acmp(), false, false, {}},
      {"Start/Stop bound", Action::StartStop(), false, false, {}},
      {"ACMP learned", Action::Acmp(), true, false, {}},
      {"Start/Stop learned", Action::StartStop(), true, false, {}},
      {"ACMP learned after the sustain went to the strips at 127", Action::Acmp(), true, true, {}},
      {"ACMP learned while the sustain was lifted", Action::Acmp(), true, true, {90, 40, 0}},
  };
  const Trigger sustain{Trigger::CONTROLLER, 0, 64};
  for (const Case& c : cases) {
    for (const engine::event::testing::ControllerRun& run : engine::event::testing::controller_runs()) {
      SCOPED_TRACE(std::string(c.name) + ", " + run.name);
      Harness h(256, kInputKeep);
      h.route_unconsumed();
      h.part_per_strip();
      h.control.send(to_player::SetData{prepared(two_sections())});
      h.control.send(to_player::PartMutes{0xFF});
      if (c.down_before) {
        h.midi(0xB0, 64, 127);
        h.blocks(1);
      }
      if (c.learned) h.control.send(to_player::Learn{c.action});
      else h.control.send(to_player::TriggerTable{bound(learn::slot_of(c.action), sustain)});
      h.blocks(1);
      const auto state = [&] {
        return c.action == Action::Acmp() ? h.control.status().accompaniment.load() : h.control.status().playing.load();
      };

      std::vector<u8> values = c.lift;
      values.insert(values.end(), run.values.begin(), run.values.end());
      std::vector<std::size_t> presses;
      for (const std::size_t press : run.presses) presses.push_back(c.lift.size() + press);
      std::vector<std::size_t> fired;
      std::optional<std::size_t> learned_at;
      std::size_t routed_before_learning = h.heard(UNCONSUMED).size();
      for (std::size_t i = 0; i < values.size(); ++i) {
        const bool before = state();
        h.midi(0xB0, 64, values[i]);
        h.blocks(1);
        if (state() != before) fired.push_back(i);
        if (!learned_at && c.learned && h.control.status().learning_slot.load() == -1) {
          learned_at = i;
          routed_before_learning = h.heard(UNCONSUMED).size();
        }
      }
      if (c.learned) {
        EXPECT_EQ(learned_at, presses.front()) << "learned from a press";
        EXPECT_EQ(fired, std::vector<std::size_t>(presses.begin() + 1, presses.end()))
            << "the learned press fires nothing";
        h.control.collect_garbage();
        EXPECT_EQ(h.control.learned, (std::vector<std::pair<Action, Trigger>>{{c.action, sustain}}));
      } else {
        EXPECT_EQ(fired, presses);
      }
      // What the trigger takes reaches no strip, but for the 0 that lets go of a value that went there before.
      const auto heard = h.heard(UNCONSUMED);
      for (std::size_t i = routed_before_learning; i < heard.size(); ++i)
        EXPECT_EQ(heard[i].event.data2, 0) << "event " << i << " after learning";
      EXPECT_LE(heard.size(), routed_before_learning + 1);
      const bool lifted = std::find(run.values.begin(), run.values.end(), 0) != run.values.end();
      if (!heard.empty() && lifted) {
        EXPECT_EQ(heard.back().event.data2, 0) << "the sustain is left down on the strip";
      }
    }
  }
}

// A trigger's ACMP switch comes back with the state and the count of such switches, so that the GUI's setting follows
// it. Input settings sent before the GUI took a switch in keep the player's ACMP and take the rest; a switch that no
// reply could tell of is not made.
TEST(MidiInput, AcmpSwitchesOfATriggerComeBackAndOlderInputSettingsKeepThem) {
  Harness h(256, kInputKeep);
  h.control.send(to_player::TriggerTable{bound(learn::slot_of(Action::Acmp()), {Trigger::NOTE, 0, 30})});
  h.blocks(1);
  const auto press = [&] {
    h.midi(0x90, 30, 100);
    h.midi(0x80, 30, 0);
    h.blocks(2);
  };
  press();
  EXPECT_FALSE(h.player().acmp());
  h.control.collect_garbage();
  EXPECT_EQ(h.control.acmp_switched, (AcmpSwitch{false, 1}));

  h.control.send(to_player::InputSettings{1, 1, 1, 0, 60, 0});
  h.blocks(1);
  EXPECT_FALSE(h.player().acmp()) << "the settings had not taken the switch in";
  EXPECT_EQ(h.player().split_key(), 60);
  h.control.send(to_player::InputSettings{1, 1, 1, 0, 54, 1});
  h.blocks(1);
  EXPECT_TRUE(h.player().acmp()) << "the settings had";
  EXPECT_EQ(h.player().split_key(), 54);

  h.control.acmp_switched.reset();
  while (h.rings().replies->push(FromPlayer::recorded({}))) {
  }
  const u64 dropped = h.control.status().dropped.load();
  press();
  EXPECT_TRUE(h.player().acmp()) << "a full reply ring";
  EXPECT_GT(h.control.status().dropped.load(), dropped);
  h.control.collect_garbage();
  EXPECT_FALSE(h.control.acmp_switched);
  press();
  EXPECT_FALSE(h.player().acmp()) << "room again";
  h.control.collect_garbage();
  EXPECT_EQ(h.control.acmp_switched, (AcmpSwitch{false, 2}));
}

}  // namespace
}  // namespace style_engine

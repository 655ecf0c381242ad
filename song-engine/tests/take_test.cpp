// Takes: what the recording messages become, quantizing and folding, and writing into the song as one undo step.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/history.h"
#include "editing/quantize.h"
#include "song-engine/control.h"
#include "song-engine/take.h"
#include "song-engine/tests/rig.h"
#include "sty-format/tests/builder.h"

namespace song_engine::take {
namespace {

using namespace song_engine::testing;
using song_format::ChannelMessage;
using sty_format::edit::Note;

rec::Midi on(u8 track, u8 key, u64 tick, u32 pass = 0, u8 velocity = 100) { return {track, 0x90, key, velocity, pass, tick}; }
rec::Midi off(u8 track, u8 key, u64 tick, u32 pass = 0, u8 velocity = 0) { return {track, 0x80, key, velocity, pass, tick}; }
Note played(u64 tick, u64 len, u8 key, u8 track = 0, u8 vel = 100, u8 off_vel = 0) { return Note{tick, len, key, vel, track, off_vel}; }
rec::Midi pedal(u8 track, u8 controller, u8 value, u64 tick, u32 pass = 0) { return {track, 0xB0, controller, value, pass, tick}; }
// The same message played by the band.
rec::BandMidi band(const rec::Midi& m) { return {m.track, m.status, m.data1, m.data2, m.pass, m.tick}; }

constexpr Loop kBar{true, 0, 1920};

TEST(TakeFromMessages, NotesEndsAndRanges) {
  struct Case {
    std::string name;
    std::vector<RecMsg> messages;
    Loop loop;
    std::optional<Punch> punch;
    std::vector<Note> notes;  // track 0
    u64 start, end;
    u32 passes;
  };
  const std::vector<Case> cases = {
      {"a note keeps its release velocity",
       {rec::TakeStart{0}, on(0, 60, 10), off(0, 60, 250, 0, 77), rec::TakeEnd{0, 400}},
       {}, {}, {played(10, 240, 60, 0, 100, 77)}, 0, 400, 1},
      {"held from the last beat of the loop into the next pass ends at the loop end",
       {rec::TakeStart{0}, on(0, 60, 1500), off(0, 60, 200, 1), rec::TakeEnd{1, 300}},
       kBar, {}, {played(1500, 420, 60)}, 0, 1920, 2},
      {"a note across passes keeps its real length up to the loop end",
       {rec::TakeStart{0}, on(0, 62, 100), off(0, 62, 50, 1), rec::TakeEnd{1, 60}},
       kBar, {}, {played(100, 1820, 62)}, 0, 1920, 2},
      {"three passes",
       {rec::TakeStart{960}, on(0, 60, 1000), off(0, 60, 1100), on(0, 64, 10, 2), off(0, 64, 20, 2), rec::TakeEnd{2, 500}},
       Loop{true, 480, 1920}, {}, {played(10, 10, 64), played(1000, 100, 60)}, 480, 1920, 3},
      {"the punch out clips a note held past it",
       {rec::TakeStart{0}, on(0, 60, 3000), off(0, 60, 5000), rec::TakeEnd{0, 6000}},
       {}, Punch{1920, 3840}, {played(3000, 840, 60)}, 1920, 3840, 1},
      {"without TakeEnd the take ends at its latest message, closing what is open",
       {on(0, 60, 700), on(0, 60, 800), off(0, 60, 900), on(0, 61, 1000)},
       {}, {}, {played(700, 200, 60), played(800, 200, 60), played(1000, 1, 61)}, 700, 1001, 1},
      {"a release with no note-on is ignored; notes sort by tick and key",
       {rec::TakeStart{0}, off(0, 50, 5), on(0, 67, 100), on(0, 64, 100), off(0, 67, 200), off(0, 64, 300), rec::TakeEnd{0, 300}},
       {}, {}, {played(100, 200, 64), played(100, 100, 67)}, 0, 300, 1},
      {"stopped during the count-in", {rec::TakeEnd{0, 0}}, {}, {}, {}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const Take take = Take::from_msgs(c.messages, c.loop, c.punch);
    EXPECT_EQ(take.tracks[0].notes, c.notes) << c.name;
    EXPECT_EQ(take.start, c.start) << c.name;
    EXPECT_EQ(take.end, c.end) << c.name;
    EXPECT_EQ(take.passes, c.passes) << c.name;
  }
}

TEST(TakeFromMessages, EventsSectionsAndChords) {
  const std::vector<RecMsg> messages = {
      rec::TakeStart{0},
      rec::Midi{1, 0xB0, 1, 40, 0, 30},
      rec::Midi{1, 0xE0, 0, 70, 0, 31},
      rec::Section{3, 0, 0},
      rec::Chord{0, 0x01000400 | 2 << 16 | 2, 0},  // D major over D
      rec::Chord{0, 0x00000000, 100},             // no chord: not a mark
      rec::Chord{1, 0x01000000 | 14 << 16 | 1 << 8 | 13, 200},  // root and bass taken mod 12
      rec::TakeEnd{1, 300},
  };
  const Take take = Take::from_msgs(messages, kBar, std::nullopt);
  EXPECT_EQ(take.tracks[1].events, (std::vector<ChannelMessage>{{30, 0xB0, 1, 40}, {31, 0xE0, 0, 70}}));
  EXPECT_EQ(take.tracks[1].closes, (std::vector<ChannelMessage>{{1920, 0xE0, 0, 0x40}}));
  EXPECT_EQ(take.sections, (std::vector<std::pair<u64, u16>>{{0, 3}}));
  using song_format::chords::ChordMark;
  // Pass 1 up to where the take ended, pass 0 after it, each with the chord it played there.
  const std::vector<std::pair<u64, ChordMark>> chords = {
      {0, ChordMark{2, 4, 2}}, {200, ChordMark{2, 1, 1}}, {300, ChordMark{2, 4, 2}}};
  EXPECT_EQ(take.chords, chords);
  EXPECT_EQ(take.passes, 2u);
}

// The band and the player on one track are two players: a note-off ends a note of its own player's, and over the
// passes of a loop the band keeps the latest pass at each place while the player keeps every pass, notes and pedal.
TEST(TakeFromMessages, TheBandAndThePlayerOnOneTrackAreKeptEachByItsOwnRule) {
  const std::vector<RecMsg> messages = {
      rec::TakeStart{0},
      on(9, 60, 100),         band(on(9, 60, 150)),       band(off(9, 60, 250)),     off(9, 60, 900),
      band(on(9, 42, 0, 1)),  band(off(9, 42, 100, 1)),   on(9, 62, 500, 1),         off(9, 62, 600, 1),
      pedal(9, 64, 127, 700, 1),                          pedal(9, 64, 0, 800, 1),
      band(on(9, 42, 0, 2)),  band(off(9, 42, 90, 2)),    on(9, 64, 300, 2),         off(9, 64, 400, 2),
      rec::TakeEnd{2, 1000},
  };
  const Take take = Take::from_msgs(messages, kBar, std::nullopt);
  const auto note = [](u64 tick, u64 len, u8 key) { return played(tick, len, key, 9); };
  EXPECT_EQ(take.tracks[9].notes, (std::vector<Note>{note(0, 90, 42), note(100, 800, 60), note(300, 100, 64),
                                                     note(500, 100, 62)}));
  EXPECT_EQ(take.tracks[9].events, (std::vector<ChannelMessage>{{700, 0xB0, 64, 127}, {800, 0xB0, 64, 0}}));
  EXPECT_TRUE(take.tracks[9].band);
  EXPECT_EQ(take.passes, 3u);
}

// A pedal the take leaves not fully up is lifted, and a wheel it leaves bent centred, where the take cuts its notes:
// at the stop, the punch out or the loop end.
TEST(TakeFromMessages, ControlsLeftHeldAreLetGoWhereTheTakeEnds) {
  struct Case {
    std::string name;
    std::vector<RecMsg> messages;
    Loop loop;
    std::optional<Punch> punch;
    u8 track;
    std::vector<ChannelMessage> events;  // then the closes
  };
  const std::vector<Case> cases = {
      {"stopped with the sustain down",
       {rec::TakeStart{0}, pedal(0, 64, 127, 100), on(0, 60, 200), off(0, 60, 300), pedal(0, 64, 100, 400),
        rec::TakeEnd{0, 1000}},
       {}, {}, 0, {{100, 0xB0, 64, 127}, {400, 0xB0, 64, 100}, {1000, 0xB0, 64, 0}}},
      {"a pedal let go is not lifted again",
       {rec::TakeStart{0}, pedal(0, 64, 127, 100), pedal(0, 64, 63, 500), pedal(0, 64, 0, 600), rec::TakeEnd{0, 1000}},
       {}, {}, 0, {{100, 0xB0, 64, 127}, {500, 0xB0, 64, 63}, {600, 0xB0, 64, 0}}},
      {"a pedal half up is not fully up: lifted at the stop",
       {rec::TakeStart{0}, pedal(0, 64, 127, 100), pedal(0, 64, 63, 500), rec::TakeEnd{0, 1000}},
       {}, {}, 0, {{100, 0xB0, 64, 127}, {500, 0xB0, 64, 63}, {1000, 0xB0, 64, 0}}},
      {"stopped with the wheel bent",
       {rec::TakeStart{0}, rec::Midi{2, 0xE0, 0, 0x50, 0, 100}, rec::Midi{2, 0xE0, 0, 0x40, 0, 200},
        rec::Midi{2, 0xE0, 0x10, 0x30, 0, 300}, rec::TakeEnd{0, 1000}},
       {}, {}, 2, {{100, 0xE0, 0, 0x50}, {200, 0xE0, 0, 0x40}, {300, 0xE0, 0x10, 0x30}, {1000, 0xE0, 0, 0x40}}},
      {"down in the punch range, its release after the punch out not recorded",
       {rec::TakeStart{0}, pedal(0, 64, 127, 2000), on(0, 60, 2100), off(0, 60, 4500), rec::TakeEnd{0, 5000}},
       {}, Punch{1920, 3840}, 0, {{2000, 0xB0, 64, 127}, {3840, 0xB0, 64, 0}}},
      {"sostenuto and soft of another track",
       {rec::TakeStart{0}, pedal(3, 66, 100, 50), pedal(3, 67, 127, 60), pedal(3, 1, 127, 70), rec::TakeEnd{0, 700}},
       {}, {}, 3,
       {{50, 0xB0, 66, 100}, {60, 0xB0, 67, 127}, {70, 0xB0, 1, 127}, {700, 0xB0, 66, 0}, {700, 0xB0, 67, 0}}},
      {"held across the loop end into the next pass",
       {rec::TakeStart{0}, pedal(0, 64, 127, 1500), rec::TakeEnd{1, 300}},
       kBar, {}, 0, {{1500, 0xB0, 64, 127}, {1920, 0xB0, 64, 0}}},
  };
  for (const Case& c : cases) {
    const Take take = Take::from_msgs(c.messages, c.loop, c.punch);
    auto events = take.tracks[c.track].events;
    events.insert(events.end(), take.tracks[c.track].closes.begin(), take.tracks[c.track].closes.end());
    EXPECT_EQ(events, c.events) << c.name;
  }
}

AutoQuantize auto_quant(u8 grid, bool starts, bool ends, u16 ppq) {
  return {grid, starts, ends, [=](std::vector<Note>& notes) {
            style_editor::quantize::auto_quantize(notes, style_editor::quantize::kGrids[grid], ppq, -1, starts, ends);
          }};
}

TEST(TakeQuantize, NotesQuantizedOntoTheLoopEndFoldToItsStart) {
  const Song song = empty_song(480);
  const std::vector<RecMsg> messages = {rec::TakeStart{0}, on(0, 60, 1915), off(0, 60, 100, 1), on(0, 62, 400),
                                        off(0, 62, 530), rec::TakeEnd{1, 200}};
  Take take = Take::from_msgs(messages, kBar, std::nullopt);
  take.quantize(song, auto_quant(2, true, true, 480));  // sixteenths
  EXPECT_EQ(take.tracks[0].notes, (std::vector<Note>{played(360, 120, 62), played(0, 120, 60)}))
      << "quantized onto the loop end, the note moves to the loop start";

  Take unquantized = Take::from_msgs(messages, kBar, std::nullopt);
  const Take before = unquantized;
  unquantized.quantize(song, auto_quant(2, false, false, 480));
  EXPECT_EQ(unquantized.tracks, before.tracks) << "without automatic quantizing nothing moves";
}

TEST(TakeQuantize, ChordsSnapToTheGridAndSectionsToTheNearerBarLine) {
  Song song = empty_song(480);
  add_signature(song, 0, 4, 4);
  const std::vector<RecMsg> messages = {rec::TakeStart{0},        on(9, 60, 0),       off(9, 60, 100),
                                        rec::Section{1, 0, 1920 + 240}, rec::Section{2, 0, 3840 - 240},
                                        rec::Section{3, 0, 5760 + 960}, rec::Chord{0, 0x01000000, 1000},
                                        rec::TakeEnd{0, 8000}};
  Take take = Take::from_msgs(messages, {}, std::nullopt);
  take.quantize(song, auto_quant(0, true, false, 480));
  EXPECT_EQ(take.sections, (std::vector<std::pair<u64, u16>>{{1920, 1}, {3840, 2}, {5760, 3}})) << "a tie goes to the earlier";
  EXPECT_EQ(take.chords.front().first, 960u);
  EXPECT_EQ(AutoQuantize::step(4, 480), 320u);
  EXPECT_EQ(AutoQuantize::step(7, 0), 1u);
  EXPECT_EQ(AutoQuantize::step(9, 480), 240u);
}

// A song of whole notes on track 0 with controllers through bars 1-12 at PPQ 480.
Song recorded_over() {
  Song song = empty_song(480);
  add_signature(song, 0, 4, 4);
  std::vector<Note> notes;
  for (u64 bar = 0; bar < 12; ++bar) notes.push_back(played(bar * 1920, bar == 3 ? 2400 : 960, 48));
  song.set_notes(0, notes);
  std::vector<ChannelMessage> events;
  for (u64 bar = 0; bar < 12; ++bar) {
    events.push_back({bar * 1920 + 10, 0xB0, 7, 100});
    events.push_back({bar * 1920 + 20, 0xB0, 10, 64});
    events.push_back({bar * 1920 + 30, 0xE0, 0, 70});
    events.push_back({bar * 1920 + 40, 0xB0, 1, 9});
  }
  song.add_channel_events(0, events);
  return song;
}

TEST(TakeApply, ReplaceInAPunchRangeOfBarsFiveToEight) {
  Song song = recorded_over();
  const Punch punch{4 * 1920, 8 * 1920};
  const std::vector<RecMsg> messages = {rec::TakeStart{0}, on(0, 72, 4 * 1920 + 100), off(0, 72, 4 * 1920 + 500),
                                        rec::Midi{0, 0xE0, 0, 99, 0, 5 * 1920}, rec::TakeEnd{0, 9 * 1920}};
  const Take take = Take::from_msgs(messages, {}, punch);
  ASSERT_EQ(take.start, punch.in);
  ASSERT_EQ(take.end, punch.out);
  const Report report = take.apply(song, true, {});
  EXPECT_EQ(report.message, "Записано (Replace): дорожка — нот: 1 — 1");
  EXPECT_TRUE(report.played);
  EXPECT_FALSE(report.accompaniment);

  const auto notes = song.tracks[0].notes(song.end_tick());
  std::vector<Note> expected;
  for (u64 bar = 0; bar < 12; ++bar) {
    if (bar >= 4 && bar < 8) continue;
    expected.push_back(played(bar * 1920, bar == 3 ? 1920 : 960, 48));  // the note of bar 4 ends at bar 5
  }
  expected.push_back(played(4 * 1920 + 100, 400, 72));
  std::sort(expected.begin(), expected.end(), [](const Note& a, const Note& b) { return a.tick < b.tick; });
  EXPECT_EQ(notes, expected);
  for (const ChannelMessage& e : song.channel_events(0)) {
    const bool in_range = e.tick >= punch.in && e.tick < punch.out;
    if (e.status == 0xE0 && in_range) {
      EXPECT_EQ(e.data2, 99) << "old bends of the range go, at " << e.tick;
    }
    if (e.status == 0xB0 && e.data1 == 1) {
      EXPECT_FALSE(in_range) << "modulation of the range goes";
    }
  }
  const auto after = song.channel_events(0);
  const auto kept = std::count_if(after.begin(), after.end(),
                                  [](const ChannelMessage& e) { return e.status == 0xB0 && (e.data1 == 7 || e.data1 == 10); });
  EXPECT_EQ(kept, 24) << "volume and pan stay";
}

// The values of one controller on track 0, in the order the song plays them.
std::vector<std::pair<u64, u8>> controller_values(const Song& song, u8 controller) {
  std::vector<std::pair<u64, u8>> out;
  for (const ChannelMessage& e : song.channel_events(0))
    if (e.status == 0xB0 && e.data1 == controller) out.emplace_back(e.tick, e.data2);
  return out;
}

// Replacing bars 5-8 leaves no pedal down that was not down before: the take's own pedal, cut off at the punch out,
// is lifted there before the old pedal that goes down on the same tick; an old pedal whose release lay in the range
// is lifted where the range starts; old pedals let go before the range, or after it, stay as they were.
TEST(TakeApply, ReplaceLeavesNoPedalDownItDidNotFind) {
  Song song = recorded_over();
  const u64 bar = 1920;
  song.add_channel_events(0, std::vector<ChannelMessage>{
                                 {3 * bar + 500, 0xB0, 64, 127}, {4 * bar + 200, 0xB0, 64, 0},  // into the range
                                 {8 * bar, 0xB0, 64, 127}, {8 * bar + 1000, 0xB0, 64, 0},      // from its end
                                 {2 * bar, 0xB0, 66, 127}, {9 * bar, 0xB0, 66, 0},              // across it
                                 {2 * bar, 0xB0, 67, 127}, {3 * bar, 0xB0, 67, 0},              // before it
                             });
  const Punch punch{4 * bar, 8 * bar};
  const std::vector<RecMsg> messages = {rec::TakeStart{0}, pedal(0, 64, 127, 5 * bar), on(0, 72, 5 * bar + 10),
                                        off(0, 72, 5 * bar + 400), rec::TakeEnd{0, 9 * bar}};
  Take::from_msgs(messages, {}, punch).apply(song, true, {});
  EXPECT_EQ(controller_values(song, 64),
            (std::vector<std::pair<u64, u8>>{{3 * bar + 500, 127}, {4 * bar, 0}, {5 * bar, 127}, {8 * bar, 0},
                                             {8 * bar, 127}, {8 * bar + 1000, 0}}));
  EXPECT_EQ(controller_values(song, 66), (std::vector<std::pair<u64, u8>>{{2 * bar, 127}, {9 * bar, 0}}));
  EXPECT_EQ(controller_values(song, 67), (std::vector<std::pair<u64, u8>>{{2 * bar, 127}, {3 * bar, 0}}));
}

// A pedal held across the loop end ends there, in the pass it went down in, like a note held across it: its release
// in the next pass is not written at its wrapped tick, where it would leave the take's pedal down to the song's end
// and, in overdub, lift the song's own pedal down there. What it sends after the cut is not kept.
TEST(TakeApply, APedalHeldAcrossTheLoopEndIsLiftedThere) {
  const u64 bar = 1920;
  constexpr Loop loop{true, 0, 4 * 1920};  // bars 1-4
  const std::vector<RecMsg> across = {rec::TakeStart{0}, pedal(0, 64, 127, 6602), on(0, 74, 6723),
                                      pedal(0, 64, 100, 100, 1), off(0, 74, 300, 1), pedal(0, 64, 0, 362, 1),
                                      rec::TakeEnd{1, 1000}};
  using Values = std::vector<std::pair<u64, u8>>;
  struct Case {
    std::string name;
    std::vector<RecMsg> messages;
    std::optional<Punch> punch;
    bool replace;
    Values sustain;
  };
  const std::vector<Case> cases = {
      {"replace", across, {}, true, {{6602, 127}, {4 * bar, 0}}},
      {"overdub: the song's pedal down at the wrapped tick stays down", across, {}, false,
       {{200, 127}, {1000, 0}, {6602, 127}, {4 * bar, 0}}},
      {"a punch range inside the loop: lifted at the punch out",
       {rec::TakeStart{0}, pedal(0, 64, 127, 3356), pedal(0, 64, 0, 2376, 1), rec::TakeEnd{1, 3000}},
       Punch{bar, 3 * bar}, true, {{200, 127}, {1000, 0}, {3356, 127}, {3 * bar, 0}}},
      {"let go in the pass it went down in",
       {rec::TakeStart{0}, pedal(0, 64, 127, 5000), pedal(0, 64, 0, 5500), rec::TakeEnd{1, 100}}, {}, true,
       {{5000, 127}, {5500, 0}}},
      {"stopped with it down", {rec::TakeStart{0}, pedal(0, 64, 127, 6602), rec::TakeEnd{0, 7000}}, {}, true,
       {{6602, 127}, {7000, 0}}},
  };
  for (const Case& c : cases) {
    Song song = recorded_over();
    song.add_channel_events(0, std::vector<ChannelMessage>{{200, 0xB0, 64, 127}, {1000, 0xB0, 64, 0}});
    Take::from_msgs(c.messages, loop, c.punch).apply(song, c.replace, {});
    EXPECT_EQ(controller_values(song, 64), c.sustain) << c.name;
  }
}

// The pedals and the wheel of track 0, in the order the song plays them.
std::vector<ChannelMessage> held_controls(const Song& song) {
  std::vector<ChannelMessage> out;
  for (const ChannelMessage& e : song.channel_events(0))
    if (e.status == 0xE0 || (e.status == 0xB0 && engine::event::pedal_index(e.data1))) out.push_back(e);
  return out;
}

// One rule for a pedal and the wheel held across a cut (the loop end, or the punch out when it comes first): they
// are let go there, in the pass they went down in, and what they send after it is not kept until they are fully up
// or centred, or a pedal is pressed again (64 or more after going below 40, or 127 again with no lift between, as a
// button that sends no release does); the wheel's further bends are the same bend until the centre. A continuous
// pedal lifts in steps; in overdub the song's own pedal and wheel are left as they were, and a release of the take
// goes before the song's own at its tick.
TEST(TakeApply, AControlHeldAcrossTheCutIsLetGoThereAndItsRestIsNotKept) {
  constexpr Loop loop{true, 0, 7680};  // bars 1-4 at PPQ 480
  const Punch punch{1920, 5760};       // bars 2-3
  const auto bend = [](u8 value, u64 tick, u32 pass = 0) { return rec::Midi{0, 0xE0, 0, value, pass, tick}; };
  const auto sustain = [](u8 value, u64 tick, u32 pass = 0) { return pedal(0, 64, value, tick, pass); };
  // Down in pass 0, lifted in steps over 652..1132 of pass 1.
  const std::vector<RecMsg> in_steps = {rec::TakeStart{0}, sustain(127, 6412), sustain(100, 652, 1),
                                        sustain(80, 748, 1),  sustain(60, 844, 1), sustain(40, 940, 1),
                                        sustain(20, 1036, 1), sustain(0, 1132, 1), rec::TakeEnd{1, 2000}};
  // Down in the punch range of pass 0, lifted in steps in the punch range of pass 1.
  const std::vector<RecMsg> punched = {rec::TakeStart{0}, sustain(127, 4492), sustain(100, 2476, 1),
                                       sustain(70, 2572, 1), sustain(50, 2668, 1), sustain(30, 2764, 1),
                                       sustain(0, 2860, 1), rec::TakeEnd{1, 3000}};
  // Bent in the punch range, still bent past the punch out, centred there; bent again, through the next pass.
  const std::vector<RecMsg> wheel_punched = {rec::TakeStart{0}, bend(0x60, 4000), bend(0x50, 6000),
                                             bend(0x40, 6200), rec::TakeEnd{0, 7000}};
  const std::vector<RecMsg> wheel_across = {rec::TakeStart{0}, bend(0x60, 7000), bend(0x50, 100, 1),
                                            bend(0x40, 300, 1), bend(0x30, 600, 1), bend(0x40, 700, 1),
                                            rec::TakeEnd{1, 2000}};
  using Events = std::vector<ChannelMessage>;
  const Events song_sustain = {{480, 0xB0, 64, 127}, {2400, 0xB0, 64, 0}};
  const Events song_wheel = {{200, 0xE0, 0, 0x70}, {1000, 0xE0, 0, 0x40}, {5760, 0xE0, 0, 0x20}, {6500, 0xE0, 0, 0x40}};
  struct Case {
    std::string name;
    std::vector<RecMsg> messages;
    std::optional<Punch> punch;
    bool replace;
    Events song;      // the song's own
    Events expected;  // the pedals and the wheel afterwards
  };
  const std::vector<Case> cases = {
      {"a lift in steps across the loop end, replace", in_steps, {}, true, song_sustain,
       {{6412, 0xB0, 64, 127}, {7680, 0xB0, 64, 0}}},
      {"a lift in steps across the loop end, overdub over the song's pedal", in_steps, {}, false, song_sustain,
       {{480, 0xB0, 64, 127}, {2400, 0xB0, 64, 0}, {6412, 0xB0, 64, 127}, {7680, 0xB0, 64, 0}}},
      {"a lift in steps after the punch out, replace", punched, punch, true, song_sustain,
       {{480, 0xB0, 64, 127}, {1920, 0xB0, 64, 0}, {4492, 0xB0, 64, 127}, {5760, 0xB0, 64, 0}}},
      {"a lift in steps after the punch out, overdub", punched, punch, false, song_sustain,
       {{480, 0xB0, 64, 127}, {2400, 0xB0, 64, 0}, {4492, 0xB0, 64, 127}, {5760, 0xB0, 64, 0}}},
      {"pressed again after the punch out: outside the range, not kept",
       {rec::TakeStart{0}, sustain(127, 4492), sustain(30, 6000), sustain(127, 6500), sustain(0, 7000),
        rec::TakeEnd{0, 7100}},
       punch, false, {}, {{4492, 0xB0, 64, 127}, {5760, 0xB0, 64, 0}}},
      {"sostenuto and soft",
       {rec::TakeStart{0}, pedal(0, 66, 127, 6000), pedal(0, 67, 127, 7000), pedal(0, 66, 60, 707, 1),
        pedal(0, 66, 30, 803, 1), pedal(0, 66, 0, 899, 1), pedal(0, 67, 60, 1283, 1), pedal(0, 67, 30, 1379, 1),
        pedal(0, 67, 0, 1475, 1), rec::TakeEnd{1, 2000}},
       {}, true, {},
       {{6000, 0xB0, 66, 127}, {7000, 0xB0, 67, 127}, {7680, 0xB0, 66, 0}, {7680, 0xB0, 67, 0}}},
      {"a half lift in the pass is kept, and the pedal is still not fully up at the loop end",
       {rec::TakeStart{0}, sustain(127, 6412), sustain(60, 7000), sustain(40, 300, 1), sustain(0, 400, 1),
        sustain(127, 1000, 1), sustain(0, 1200, 1), rec::TakeEnd{1, 2000}},
       {}, true, {},
       {{1000, 0xB0, 64, 127}, {1200, 0xB0, 64, 0}, {6412, 0xB0, 64, 127}, {7000, 0xB0, 64, 60}, {7680, 0xB0, 64, 0}}},
      {"still down in the next pass is the same press; down again after going below 40 is a new one",
       {rec::TakeStart{0}, sustain(127, 6412), sustain(100, 100, 1), sustain(30, 200, 1), sustain(127, 500, 1),
        sustain(0, 900, 1), rec::TakeEnd{1, 2000}},
       {}, true, {},
       {{500, 0xB0, 64, 127}, {900, 0xB0, 64, 0}, {6412, 0xB0, 64, 127}, {7680, 0xB0, 64, 0}}},
      {"down again in the next pass after a half lift above 40 is the same press",
       {rec::TakeStart{0}, sustain(127, 6412), sustain(60, 100, 1), sustain(127, 500, 1), sustain(0, 900, 1),
        rec::TakeEnd{1, 2000}},
       {}, true, {}, {{6412, 0xB0, 64, 127}, {7680, 0xB0, 64, 0}}},
      {"a button that sends only 127, pressed again in the next pass, is a new press",
       {rec::TakeStart{0}, pedal(0, 67, 127, 6412), pedal(0, 67, 127, 500, 1), rec::TakeEnd{1, 2000}},
       {}, true, {},
       {{500, 0xB0, 67, 127}, {2000, 0xB0, 67, 0}, {6412, 0xB0, 67, 127}, {7680, 0xB0, 67, 0}}},
      {"the wheel held past the punch out into the next pass's range: its further bends are not kept until the centre",
       {rec::TakeStart{0}, bend(0x60, 4000), bend(0x50, 6000), bend(0x58, 2000, 1), bend(0x40, 2500, 1),
        bend(0x70, 3000, 1), bend(0x40, 3500, 1), rec::TakeEnd{1, 5000}},
       punch, true, {},
       {{3000, 0xE0, 0, 0x70}, {3500, 0xE0, 0, 0x40}, {4000, 0xE0, 0, 0x60}, {5760, 0xE0, 0, 0x40}}},
      {"the wheel across the loop end, overdub over the song's bends", wheel_across, {}, false, song_wheel,
       {{200, 0xE0, 0, 0x70}, {600, 0xE0, 0, 0x30}, {700, 0xE0, 0, 0x40}, {1000, 0xE0, 0, 0x40}, {5760, 0xE0, 0, 0x20},
        {6500, 0xE0, 0, 0x40}, {7000, 0xE0, 0, 0x60}, {7680, 0xE0, 0, 0x40}}},
      {"the wheel past the punch out, replace",
       wheel_punched, punch, true, song_wheel,
       {{200, 0xE0, 0, 0x70}, {1000, 0xE0, 0, 0x40}, {4000, 0xE0, 0, 0x60}, {5760, 0xE0, 0, 0x40},
        {5760, 0xE0, 0, 0x20}, {6500, 0xE0, 0, 0x40}}},
      {"the wheel past the punch out, overdub: its centre before the song's bend there", wheel_punched, punch, false,
       song_wheel,
       {{200, 0xE0, 0, 0x70}, {1000, 0xE0, 0, 0x40}, {4000, 0xE0, 0, 0x60}, {5760, 0xE0, 0, 0x40},
        {5760, 0xE0, 0, 0x20}, {6500, 0xE0, 0, 0x40}}},
      {"the wheel coming to rest one step short of the centre is back: the next pass's bends are kept",
       {rec::TakeStart{0}, rec::Midi{0, 0xE0, 0, 0x60, 0, 5000}, rec::Midi{0, 0xE0, 0x7F, 0x3F, 0, 6000},
        rec::Midi{0, 0xE0, 0, 0x50, 1, 1000}, rec::Midi{0, 0xE0, 0x7F, 0x3F, 1, 2000},
        rec::Midi{0, 0xE0, 0, 0x30, 1, 3000}, rec::Midi{0, 0xE0, 0x7F, 0x3F, 1, 4000}, rec::TakeEnd{1, 5000}},
       {}, true, {},
       {{1000, 0xE0, 0, 0x50}, {2000, 0xE0, 0x7F, 0x3F}, {3000, 0xE0, 0, 0x30}, {4000, 0xE0, 0x7F, 0x3F},
        {5000, 0xE0, 0, 0x60}, {6000, 0xE0, 0x7F, 0x3F}}},
      {"the song's bend over the range start, its centre in the range, replace",
       {rec::TakeStart{0}, bend(0x60, 4000), bend(0x40, 4500), rec::TakeEnd{0, 7000}}, punch, true,
       {{1000, 0xE0, 0, 0x70}, {3000, 0xE0, 0, 0x40}},
       {{1000, 0xE0, 0, 0x70}, {1920, 0xE0, 0, 0x40}, {4000, 0xE0, 0, 0x60}, {4500, 0xE0, 0, 0x40}}},
  };
  for (const Case& c : cases) {
    Song song = empty_song(480);
    add_signature(song, 0, 4, 4);
    song.add_channel_events(0, c.song);
    Take::from_msgs(c.messages, loop, c.punch).apply(song, c.replace, {});
    EXPECT_EQ(held_controls(song), c.expected) << c.name;
  }
}

// Where the take lets go of a pedal or the wheel it holds at the end of its range (the punch out, the loop end) or
// where it stops, it gives the song back the value the song itself has there: the song's own pedal held down or its
// wheel bent over that tick goes on after the take as it did before it; where the song has the pedal up or the wheel
// centred, the take lifts or centres as before. Inside a range it replaces, the song has only what it held over the
// range's start. Replace and overdub alike, with and without a loop.
TEST(TakeApply, ACloseGivesTheSongBackItsOwnPedalAndBend) {
  const auto sustain = [](u8 value, u64 tick, u32 pass = 0) { return pedal(0, 64, value, tick, pass); };
  const auto bend = [](u8 value, u64 tick, u32 pass = 0) { return rec::Midi{0, 0xE0, 0, value, pass, tick}; };
  const Punch bars_3_4{3840, 5760};
  constexpr Loop loop_3_4{true, 3840, 5760};
  // Pressed in steps inside bars 3-4, held past their end, lifted after it; and the same in the loop's first pass,
  // let go in the next (the rest of a press the loop end cut off).
  const std::vector<RecMsg> punched = {rec::TakeStart{1920}, sustain(30, 4930), sustain(70, 4930),
                                       sustain(100, 4951), sustain(127, 4971), sustain(0, 6000),
                                       rec::TakeEnd{0, 7000}};
  const std::vector<RecMsg> looped = {rec::TakeStart{3840}, sustain(30, 4930),     sustain(70, 4930),
                                      sustain(100, 4951),   sustain(127, 4971),    sustain(0, 4000, 1),
                                      rec::TakeEnd{1, 4500}};
  // Pressed again in the loop's next pass and stopped with it down, inside the range.
  const std::vector<RecMsg> stopped = {rec::TakeStart{3840}, sustain(127, 4971), sustain(0, 4000, 1),
                                       sustain(127, 4100, 1), rec::TakeEnd{1, 4300}};
  // Pressed and lifted inside bars 3-4: the take holds nothing at the punch out.
  const std::vector<RecMsg> inside = {rec::TakeStart{1920}, sustain(127, 4000), sustain(0, 4500),
                                      rec::TakeEnd{0, 7000}};
  const std::vector<RecMsg> bent = {rec::TakeStart{1920}, bend(0x50, 4000), bend(0x70, 5000), bend(0x40, 6000),
                                    rec::TakeEnd{0, 7000}};
  const std::vector<RecMsg> bent_looped = {rec::TakeStart{3840}, bend(0x50, 4000), bend(0x70, 5000),
                                           bend(0x40, 4000, 1), rec::TakeEnd{1, 4500}};
  using Events = std::vector<ChannelMessage>;
  const Events steps = {{4930, 0xB0, 64, 30}, {4930, 0xB0, 64, 70}, {4951, 0xB0, 64, 100}, {4971, 0xB0, 64, 127}};
  const auto with = [](Events events, std::initializer_list<ChannelMessage> more) {
    events.insert(events.end(), more);
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    return events;
  };
  const Events song_down = {{2400, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}};
  const Events song_up = {{2400, 0xB0, 64, 127}, {5000, 0xB0, 64, 0}};
  const Events song_half = {{2400, 0xB0, 64, 127}, {5000, 0xB0, 64, 40}, {8640, 0xB0, 64, 0}};
  const Events song_bent = {{2400, 0xE0, 0, 0x60}, {8640, 0xE0, 0, 0x40}};
  struct Case {
    std::string name;
    std::vector<RecMsg> messages;
    Loop loop;
    std::optional<Punch> punch;
    bool replace;
    Events song;      // the song's own
    Events expected;  // the pedals and the wheel afterwards
  };
  const std::vector<Case> cases = {
      {"the song's pedal down across the punch out, overdub", punched, {}, bars_3_4, false, song_down,
       with(steps, {{2400, 0xB0, 64, 127}, {5760, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}})},
      {"the song's pedal down across the punch out, replace", punched, {}, bars_3_4, true, song_down,
       with(steps, {{2400, 0xB0, 64, 127}, {5760, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}})},
      {"the song's pedal half down there", punched, {}, bars_3_4, false, song_half,
       with(steps, {{2400, 0xB0, 64, 127}, {5000, 0xB0, 64, 40}, {5760, 0xB0, 64, 40}, {8640, 0xB0, 64, 0}})},
      {"the song presses inside the range and lifts after it, replace", punched, {}, bars_3_4, true,
       {{4200, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}}, with(steps, {{5760, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}})},
      {"the song presses inside the range and lifts after it, the take lets go inside it, replace", inside, {},
       bars_3_4, true, {{4200, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}},
       {{4000, 0xB0, 64, 127}, {4500, 0xB0, 64, 0}, {5760, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}}},
      {"the take lifts the song's pedal held across the range, overdub", inside, {}, bars_3_4, false, song_down,
       {{2400, 0xB0, 64, 127}, {4000, 0xB0, 64, 127}, {4500, 0xB0, 64, 0}, {5760, 0xB0, 64, 127},
        {8640, 0xB0, 64, 0}}},
      {"the take lets go inside the range under the song's pedal held across it, replace", inside, {}, bars_3_4, true,
       song_down,
       {{2400, 0xB0, 64, 127}, {4000, 0xB0, 64, 127}, {4500, 0xB0, 64, 0}, {5760, 0xB0, 64, 127},
        {8640, 0xB0, 64, 0}}},
      {"the take lets go inside the range, the song's pedal up at its end, replace", inside, {}, bars_3_4, true,
       song_up, {{2400, 0xB0, 64, 127}, {3840, 0xB0, 64, 0}, {4000, 0xB0, 64, 127}, {4500, 0xB0, 64, 0}}},
      {"the song's pedal up at the punch out, overdub", punched, {}, bars_3_4, false, song_up,
       with(steps, {{2400, 0xB0, 64, 127}, {5000, 0xB0, 64, 0}, {5760, 0xB0, 64, 0}})},
      {"the song's pedal up at the punch out, replace: lifted where the range starts", punched, {}, bars_3_4, true,
       song_up, with(steps, {{2400, 0xB0, 64, 127}, {3840, 0xB0, 64, 0}, {5760, 0xB0, 64, 0}})},
      {"the song's pedal down across the loop end, overdub", looped, loop_3_4, {}, false, song_down,
       with(steps, {{2400, 0xB0, 64, 127}, {5760, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}})},
      {"the song's pedal down across the loop end, replace", looped, loop_3_4, {}, true, song_down,
       with(steps, {{2400, 0xB0, 64, 127}, {5760, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}})},
      {"the song's pedal up at the loop end", looped, loop_3_4, {}, true, song_up,
       with(steps, {{2400, 0xB0, 64, 127}, {3840, 0xB0, 64, 0}, {5760, 0xB0, 64, 0}})},
      {"stopped inside the range over the song's pedal held across it, replace", stopped, loop_3_4, {}, true,
       song_down,
       {{2400, 0xB0, 64, 127}, {4100, 0xB0, 64, 127}, {4300, 0xB0, 64, 127}, {4971, 0xB0, 64, 127},
        {5760, 0xB0, 64, 127}, {8640, 0xB0, 64, 0}}},
      {"stopped inside the range over the song's own press there, overdub", stopped, loop_3_4, {}, false,
       {{4200, 0xB0, 64, 127}, {4400, 0xB0, 64, 0}},
       {{4100, 0xB0, 64, 127}, {4200, 0xB0, 64, 127}, {4300, 0xB0, 64, 127}, {4400, 0xB0, 64, 0},
        {4971, 0xB0, 64, 127}, {5760, 0xB0, 64, 0}}},
      {"stopped inside the range over the song's own press there, replace: none of it is left", stopped, loop_3_4,
       {}, true, {{4200, 0xB0, 64, 127}, {4400, 0xB0, 64, 0}},
       {{4100, 0xB0, 64, 127}, {4300, 0xB0, 64, 0}, {4971, 0xB0, 64, 127}, {5760, 0xB0, 64, 0}}},
      {"the song's wheel bent across the punch out, overdub", bent, {}, bars_3_4, false, song_bent,
       {{2400, 0xE0, 0, 0x60}, {4000, 0xE0, 0, 0x50}, {5000, 0xE0, 0, 0x70}, {5760, 0xE0, 0, 0x60},
        {8640, 0xE0, 0, 0x40}}},
      {"the song's wheel bent across the punch out, replace", bent, {}, bars_3_4, true, song_bent,
       {{2400, 0xE0, 0, 0x60}, {4000, 0xE0, 0, 0x50}, {5000, 0xE0, 0, 0x70}, {5760, 0xE0, 0, 0x60},
        {8640, 0xE0, 0, 0x40}}},
      {"the song's wheel bent across the loop end", bent_looped, loop_3_4, {}, true, song_bent,
       {{2400, 0xE0, 0, 0x60}, {4000, 0xE0, 0, 0x50}, {5000, 0xE0, 0, 0x70}, {5760, 0xE0, 0, 0x60},
        {8640, 0xE0, 0, 0x40}}},
      {"the song's wheel centred there", bent, {}, bars_3_4, false, {{2400, 0xE0, 0, 0x60}, {3000, 0xE0, 0, 0x40}},
       {{2400, 0xE0, 0, 0x60}, {3000, 0xE0, 0, 0x40}, {4000, 0xE0, 0, 0x50}, {5000, 0xE0, 0, 0x70},
        {5760, 0xE0, 0, 0x40}}},
  };
  for (const Case& c : cases) {
    Song song = empty_song(480);
    add_signature(song, 0, 4, 4);
    song.add_channel_events(0, c.song);
    Take::from_msgs(c.messages, c.loop, c.punch).apply(song, c.replace, {});
    EXPECT_EQ(held_controls(song), c.expected) << c.name;
  }
}

TEST(TakeApply, OverdubKeepsTheTracksNotesAndAddsTheTakes) {
  Song song = recorded_over();
  const auto before = song.tracks[0].notes(song.end_tick()).size();
  const Take take = Take::from_msgs(std::vector<RecMsg>{rec::TakeStart{0}, on(0, 80, 0), off(0, 80, 10), on(0, 81, 20),
                                                        off(0, 81, 30), rec::TakeEnd{0, 40}},
                                    {}, std::nullopt);
  const Report report = take.apply(song, false, {});
  EXPECT_EQ(report.message, "Записано (Overdub): дорожка — нот: 1 — 2");
  EXPECT_EQ(song.tracks[0].notes(song.end_tick()).size(), before + 2);
}

TEST(TakeApply, NothingPlayedChangesNothing) {
  Song song = recorded_over();
  const Song before = song;
  const Take take = Take::from_msgs(std::vector<RecMsg>{rec::TakeEnd{0, 0}}, {}, std::nullopt);
  const Report report = take.apply(song, true, {});
  EXPECT_EQ(report.message, "Запись: ничего не сыграно, песня не изменилась");
  EXPECT_FALSE(report.played);
  EXPECT_EQ(song, before);
}

TEST(TakeApply, AccompanimentWritesMarksOnceAndReportsThem) {
  Song song = empty_song(480);
  add_signature(song, 0, 4, 4);
  song.add_marker(0, "Main A");
  song.add_meta(0, 0x7F, song_format::chords::xf_chord_data({0, 0, 0}));
  const std::vector<std::string> names = {"Intro A", "Main A", "Main B"};
  const u32 c_major = 0x01000000, g7 = 0x01000000 | 7 << 16 | 12 << 8 | 7;
  const std::vector<RecMsg> messages = {
      rec::TakeStart{0},       rec::Section{2, 0, 0},       rec::Section{2, 0, 1920}, rec::Section{7, 0, 3840},
      rec::Chord{0, c_major, 0}, rec::Chord{0, c_major, 480}, rec::Chord{0, g7, 960},
      band(on(8, 36, 0)),      band(off(8, 36, 100)),       band(on(10, 60, 0)),      band(off(10, 60, 900)),
      rec::TakeEnd{1, 0},
  };
  Take take = Take::from_msgs(messages, Loop{true, 0, 4 * 1920}, std::nullopt);
  take.quantize(song, auto_quant(2, false, false, 480));
  const Report report = take.apply(song, true, names);
  EXPECT_EQ(report.message, "Записано (Replace): дорожка — нот: 9 — 1, 11 — 1; проходов цикла 2; маркеров секций 3, аккордов 3");
  EXPECT_TRUE(report.accompaniment);
  const auto marks = song.style_marks([&](std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  });
  EXPECT_EQ(marks.sections, (std::vector<std::pair<u64, std::string>>{{0, "Main B"}}))
      << "the old mark of the range went; a repeated index and an unknown index add nothing";
  using song_format::chords::ChordMark;
  EXPECT_EQ(marks.chords, (std::vector<std::pair<u64, ChordMark>>{{0, ChordMark{0, 0, 0}}, {960, ChordMark{7, 12, 7}}}));
}

// A take the player alone played on an accompaniment track is no accompaniment: Replace leaves the song's section and
// chord marks in its range, and the report counts none and asks for no switch of the style playing with the song.
TEST(TakeApply, ThePlayersTakeOnAnAccompanimentTrackLeavesTheMarks) {
  Song song = empty_song(480);
  add_signature(song, 0, 4, 4);
  song.add_marker(0, "Main A");
  song.add_meta(960, 0x7F, song_format::chords::xf_chord_data({7, 0, 7}));
  const Song before = song;
  const std::vector<RecMsg> messages = {rec::TakeStart{0}, on(9, 38, 100), off(9, 38, 300), rec::TakeEnd{0, 1920}};
  const Report report =
      Take::from_msgs(messages, {}, std::nullopt).apply(song, true, std::vector<std::string>{"Main A"});
  EXPECT_EQ(report.message, "Записано (Replace): дорожка — нот: 10 — 1");
  EXPECT_FALSE(report.accompaniment);
  EXPECT_EQ(song.markers(), before.markers());
  const auto is_chord = [](const song_format::SongEvent& e) {
    const auto* meta = e.event.meta();
    return meta != nullptr && meta->meta_type == 0x7F;
  };
  EXPECT_EQ(std::count_if(song.events.begin(), song.events.end(), is_chord), 1);
}

TEST(TakeApply, OneUndoStepPutsBackTheFormerBytes) {
  struct Case {
    std::string name;
    Song song;
  };
  Song format1 = recorded_over().to_format(1);  // track 5 has no MTrk yet: the take makes one
  const std::vector<Case> cases = {{"format 0", recorded_over()}, {"format 1, new MTrk", format1}};
  for (const Case& c : cases) {
    Song song = c.song;
    const std::vector<u8> bytes = song.write();
    style_editor::history::History<Song> history;
    const Take take = Take::from_msgs(std::vector<RecMsg>{rec::TakeStart{0}, on(5, 60, 0), off(5, 60, 100),
                                                          rec::Midi{5, 0xB0, 1, 3, 0, 50}, rec::TakeEnd{0, 200}},
                                      {}, std::nullopt);
    Report report;
    history.edit(song, "запись", [&](Song& s) { report = take.apply(s, true, {}); });
    EXPECT_TRUE(report.played) << c.name;
    EXPECT_NE(song.write(), bytes) << c.name;
    EXPECT_EQ(history.undo(song), std::optional<std::string>("запись")) << c.name;
    EXPECT_FALSE(history.can_undo()) << c.name;
    EXPECT_EQ(song.write(), bytes) << c.name;
  }
}

TEST(TakeApply, ATakeFinishedFromAReplacedControlsMessages) {
  Rig rig(256);
  Song song = empty_song(480);
  add_quarters(song, 0, 0, 16);
  rig.load(song);
  rig.control.send(to_player::RecordWhole{0, 0, 0x0002, 1, 1, 0, 0});
  rig.blocks(10);
  rig.player.record_input(engine::event::pack(0x90, 70, 90), 0, Player::RIGHT_HAND);
  rig.blocks(10);
  // The editor attaches again while the take runs: the old control hands back what it held.
  std::optional<SongControl> slot(std::move(rig.control));
  auto [next, player] = song_engine::player();
  const std::vector<RecMsg> left = replace_control(slot, std::move(next));
  ASSERT_EQ(left.size(), 2u);
  const Take take = Take::from_msgs(left, {}, std::nullopt);
  EXPECT_EQ(take.tracks[1].notes, (std::vector<Note>{played(51, 1, 70, 1, 90)})) << "ends at its latest message";
  const Report report = take.apply(song, true, {});
  EXPECT_EQ(report.message, "Записано (Replace): дорожка — нот: 2 — 1");
}

}  // namespace
}  // namespace song_engine::take

// The band through the engine's offline render: the style with the song, recording the accompaniment and its
// marks, the MIDI input's way through step recording, recording and the style player, the song's MIDI output.

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/clock.h"
#include "song-engine/take.h"
#include "song-engine/tests/band_rig.h"
#include "style-engine/tests/generated.h"
#include "tests/support/shared_files.h"

namespace song_engine {
namespace {

using namespace testing;
using style_engine::testing::load_fixture;

std::optional<sty_format::Style> fixture_style() { return load_fixture("16beat.S556.prs"); }

// The style over a song of quarters, the song transposed by `transpose`, and C major played: every part plays.
void play_c_major(BandRig& rig, const sty_format::Style& style, i8 transpose = 0) {
  rig.load_style(style);
  rig.load(quarter_song(500000, 64));
  if (transpose != 0) rig.control.send(to_player::Transpose{0x0200, transpose});
  for (u8 key : {36, 40, 43}) rig.midi(0x90, key, 100);
  rig.blocks(1);
}

TEST(BandStyleWithSong, TheStyleStartsInTheSongsFirstBlockAndFollowsItsTempo) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = fixture_style();
  ASSERT_TRUE(style);
  struct Case {
    std::string name;
    u32 micros;
    double factor;
    bool linked;
    std::optional<double> tempo;
  };
  const std::vector<Case> cases = {{"120 BPM", 500000, 1.0, true, 120.0},
                                   {"500 BPM drives it at 400", 120000, 1.0, true, 400.0},
                                   {"factor 0.1 at 120 BPM drives it at 20", 500000, 0.1, true, 20.0},
                                   {"unlinked it keeps its own tempo", 120000, 1.0, false, std::nullopt}};
  for (const Case& c : cases) {
    BandRig rig;
    rig.load_style(*style);
    rig.load(quarter_song(c.micros));
    rig.control.send(to_player::TempoFactor{c.factor});
    rig.control.send(to_player::StyleWithSong{c.linked});
    rig.blocks(2);
    EXPECT_FALSE(rig.band().style().playing()) << c.name;
    rig.control.send(to_player::Play{});
    rig.blocks(1);
    EXPECT_EQ(rig.band().style().playing(), c.linked) << c.name;
    EXPECT_EQ(rig.band().style().tempo_override, c.tempo) << c.name;
    if (c.linked) {
      // The style's first notes sound in that block, beside the song's.
      const auto heard = rig.heard(0);
      EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](const Heard& h) {
        return h.note_on() && h.channel() >= 8 && h.frame >= 2 * rig.buffer() && h.frame < 3 * rig.buffer();
      })) << c.name;
    }
    rig.control.send(to_player::Stop{});
    rig.blocks(2);
    EXPECT_FALSE(rig.band().style().playing()) << c.name << ": stops with the song";
    EXPECT_EQ(rig.band().style().tempo_override, std::nullopt) << c.name;
    EXPECT_EQ(style_engine::testing::hanging(rig.heard(0)), std::nullopt) << c.name;
  }
  EXPECT_EQ(Band::style_tempo(std::nan("")), std::nullopt);
}

// The notes emitted on each MIDI channel and the notes recorded on each track, as (key, velocity) in order.
using Keys = std::map<u8, std::vector<std::pair<u8, u8>>>;

TEST(BandRecording, TheStylesPartsBecomeTracksNineToSixteen) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = fixture_style();
  ASSERT_TRUE(style);
  BandRig rig;
  play_c_major(rig, *style, 2);
  rig.control.send(to_player::RecordWhole{0, 0, 0xFF00, 0, 0, 1, 0});
  rig.seconds(4);
  Keys emitted, recorded;
  for (const Heard& h : rig.heard(0))
    if (h.note_on() && h.channel() >= 8) emitted[h.channel()].emplace_back(h.event.data1, h.event.data2);
  for (const RecMsg& m : rig.recorded())
    if (const auto* midi = std::get_if<rec::BandMidi>(&m); midi && midi->status == 0x90 && midi->data2 > 0)
      recorded[midi->track].emplace_back(midi->data1, midi->data2);
  ASSERT_GE(emitted.size(), 3u);
  for (const auto& [channel, keys] : emitted) {
    // Parts 0 and 1 (rhythm) keep their keys, the others are recorded untransposed by the song's transpose.
    std::vector<std::pair<u8, u8>> expected = keys;
    if (channel >= 10)
      for (auto& [key, velocity] : expected) key = u8(key - 2);
    EXPECT_EQ(recorded[channel], expected) << "channel " << int(channel);
  }
}

// The song's transposer moves while the style's notes sound: a note-off of parts 2-7 is recorded on the key its
// note-on was recorded on, not on the key the new transpose would give.
TEST(BandRecording, AStyleNoteOffFollowsItsNoteOnWhenTheTransposerMoves) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = fixture_style();
  ASSERT_TRUE(style);
  BandRig rig;
  play_c_major(rig, *style, 2);
  const std::size_t start = rig.frame();
  rig.control.send(to_player::RecordWhole{0, 0, 0xFF00, 0, 0, 1, 0});
  rig.seconds(2);
  const std::size_t moved = rig.frame();
  rig.control.send(to_player::Transpose{0x0200, 0});
  rig.seconds(2);
  const std::size_t stop = rig.frame();
  rig.control.send(to_player::Stop{});
  rig.blocks(1);

  // What parts 2-7 played during the take, as it should be recorded: (note-on?, key), the key without the transpose
  // its note-on had; a note-off only for a note-on recorded.
  using Notes = std::map<u8, std::vector<std::pair<bool, u8>>>;
  Notes expected, recorded;
  std::array<std::array<std::optional<int>, 128>, 16> transposes{};
  std::map<std::pair<u8, u8>, int> open;
  std::size_t across = 0;  // notes held while the transposer moved
  for (const Heard& h : rig.heard(0)) {
    if (h.frame < start || h.frame >= stop || h.channel() < 10 || !(h.note_on() || h.note_off())) continue;
    const u8 channel = h.channel(), played = h.event.data1;
    const int now = h.frame < moved ? 2 : 0;
    auto& transpose = transposes[channel][played];
    if (h.note_on()) transpose = now;
    const auto key = u8(played - transpose.value_or(now));
    if (h.note_off() && transpose == 2 && now == 0) ++across;
    if (h.note_off()) transpose.reset();
    int& count = open[{channel, key}];
    if (h.note_on()) ++count;
    else if (count > 0) --count;
    else continue;
    expected[channel].emplace_back(h.note_on(), key);
  }
  ASSERT_GT(across, 0u);
  for (const RecMsg& m : rig.recorded())
    if (const auto* midi = std::get_if<rec::BandMidi>(&m); midi && midi->track >= 10 && (midi->status & 0xE0) == 0x80)
      recorded[midi->track].emplace_back(midi->status == 0x90 && midi->data2 > 0, midi->data1);
  EXPECT_EQ(recorded, expected);
}

// Parts 2-7 move to another strip while their notes sound: every note-on they play is recorded on its part's track,
// also those played at the new strip in the block of the move, and the note-offs their notes get at the old strip
// are recorded on the tracks their note-ons went to, so that the take's notes end where they ended.
TEST(BandRecording, AStyleNoteOffIsRecordedWhereItsNoteOnWasAfterThePartMoved) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = fixture_style();
  ASSERT_TRUE(style);
  BandRig rig;
  play_c_major(rig, *style);
  const std::size_t start = rig.frame();
  rig.control.send(to_player::RecordWhole{0, 0, 0xFF00, 0, 0, 1, 0});
  rig.seconds(2);
  const std::size_t moved = rig.frame();
  for (u8 p = 10; p < 16; ++p) rig.style.send(style_engine::to_player::PartOutput{p, 1, 5, p});
  rig.seconds(2);
  const std::size_t stop = rig.frame();
  rig.control.send(to_player::Stop{});
  rig.blocks(1);

  // Per (track, key, note-on?): what parts 2-7 played during the take on either strip, a note-off only for a note-on
  // played during it.
  using Counts = std::map<std::tuple<u8, u8, bool>, int>;
  Counts expected, recorded;
  std::map<std::tuple<std::size_t, u8, u8>, int> open;
  std::size_t after_move = 0;     // note-offs at the old strip after the move, of notes begun before it
  std::size_t in_move_block = 0;  // note-ons at the new strip in the block the parts moved
  for (const std::size_t strip : {0, 5}) {
    for (const Heard& h : rig.heard(strip)) {
      if (h.frame < start || h.frame >= stop || h.channel() < 10 || !(h.note_on() || h.note_off())) continue;
      int& count = open[{strip, h.channel(), h.event.data1}];
      if (h.note_on()) ++count;
      else if (count > 0) --count;
      else continue;
      if (strip == 0 && h.note_off() && h.frame >= moved) ++after_move;
      if (strip == 5 && h.note_on() && h.frame < moved + rig.buffer()) ++in_move_block;
      ++expected[{h.channel(), h.event.data1, h.note_on()}];
    }
  }
  ASSERT_GT(in_move_block, 0u);
  ASSERT_GT(after_move, 0u);
  for (const RecMsg& m : rig.recorded())
    if (const auto* midi = std::get_if<rec::BandMidi>(&m); midi && midi->track >= 10 && (midi->status & 0xE0) == 0x80)
      ++recorded[{midi->track, midi->data1, midi->status == 0x90 && midi->data2 > 0}];
  EXPECT_EQ(recorded, expected);
}

// A message goes to the track of the part that played it, whatever output it shares or moved to: part 1 plays on
// part 0's output, and parts 2-7 move to strip 5 in the block the recording starts. What each track records is
// what its part plays on an output of its own.
TEST(BandRecording, AnEventGoesToTheTrackOfThePartThatPlayedIt) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = fixture_style();
  ASSERT_TRUE(style);
  using Notes = std::map<u8, std::vector<std::pair<u8, u8>>>;  // channel or track: (key, velocity) in order
  struct Take {
    Notes heard;     // by MIDI channel, on strips 0 and 5
    Notes recorded;  // by track
  };
  const auto take = [&](bool shared) {
    BandRig rig;
    rig.load_style(*style);
    rig.load(quarter_song());
    if (shared) rig.style.send(style_engine::to_player::PartOutput{9, 1, 0, 8});
    for (u8 key : {36, 40, 43}) rig.midi(0x90, key, 100);
    rig.blocks(1);
    const std::size_t start = rig.frame();
    for (u8 p = 10; p < 16; ++p) rig.style.send(style_engine::to_player::PartOutput{p, 1, 5, p});
    rig.control.send(to_player::RecordWhole{0, 0, 0xFF00, 0, 0, 1, 0});
    rig.seconds(2);
    Take t;
    for (const std::size_t strip : {0, 5})
      for (const Heard& h : rig.heard(strip))
        if (h.frame >= start && h.note_on() && h.channel() >= 8)
          t.heard[h.channel()].emplace_back(h.event.data1, h.event.data2);
    for (const RecMsg& m : rig.recorded())
      if (const auto* midi = std::get_if<rec::BandMidi>(&m); midi && midi->status == 0x90 && midi->data2 > 0)
        t.recorded[midi->track].emplace_back(midi->data1, midi->data2);
    return t;
  };
  const Take own = take(false), shared = take(true);
  ASSERT_GE(own.heard.size(), 4u);
  ASSERT_FALSE(own.heard.at(9).empty());
  EXPECT_EQ(shared.heard.count(9), 0u);
  EXPECT_EQ(own.recorded, own.heard);
  EXPECT_EQ(shared.recorded, own.heard);
}

TEST(BandRecording, SectionsAndChordsAreMarkedOnceWhileAnAccompanimentTrackIsArmed) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = fixture_style();
  ASSERT_TRUE(style);
  BandRig rig;
  rig.load_style(*style);
  rig.load(quarter_song());
  rig.control.send(to_player::RecordWhole{0, 0, 0x0001, 0, 0, 1, 0});
  rig.blocks(20);
  const auto marks = [&] {
    std::vector<RecMsg> out;
    for (const RecMsg& m : rig.recorded())
      if (std::holds_alternative<rec::Section>(m) || std::holds_alternative<rec::Chord>(m)) out.push_back(m);
    return out;
  };
  EXPECT_EQ(marks(), std::vector<RecMsg>{}) << "no accompaniment track armed";
  rig.control.send(to_player::RecordWhole{0, 0, 0xFF01, 0, 0, 1, 0});  // a new take, now with tracks 9-16
  rig.blocks(20);
  EXPECT_EQ(marks(), std::vector<RecMsg>{}) << "the section seen before is not sent later";

  const auto chord = [&](std::initializer_list<u8> keys) {
    for (u8 key : keys) rig.midi(0x90, key, 100);
    rig.blocks(1);
    for (u8 key : keys) rig.midi(0x80, key, 0);
    rig.blocks(10);
  };
  chord({36, 40, 43});  // C
  const auto c_major = marks();
  ASSERT_EQ(c_major.size(), 1u);
  EXPECT_EQ(std::get<rec::Chord>(c_major[0]).chord, 0x01000000u);
  rig.blocks(30);
  EXPECT_EQ(marks(), std::vector<RecMsg>{}) << "a held chord is marked once";
  chord({41, 45, 48});  // F
  chord({36, 40, 43});  // C again
  const auto changes = marks();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(std::get<rec::Chord>(changes[0]).chord, 0x01050005u);
  EXPECT_EQ(std::get<rec::Chord>(changes[1]).chord, 0x01000000u);
}

// The first take of a new band, after a bar of count-in at 120 per minute (two seconds): a continuous sustain pressed
// in steps as the take begins keeps every value, in order. What is played in the count-in's last beat, from 1.5 s on,
// is the take's at its first tick, as a note there is.
TEST(BandRecording, TheFirstTakeOfANewPlayerKeepsTheWholePressOfAPedal) {
  struct Case {
    std::string name;
    std::array<double, 4> at;  // seconds after the record message: 30, 70, 100, 127
    std::size_t early;         // values at the take's first tick
  };
  const std::vector<Case> cases = {
      {"pressed in the take", {2.2, 2.3, 2.4, 2.5}, 0},
      {"its first value in the count-in's last beat", {1.9, 2.2, 2.3, 2.4}, 1},
      {"its first two values in the last beat", {1.7, 1.9, 2.2, 2.3}, 2},
      {"pressed in the last beat", {1.6, 1.7, 1.8, 1.9}, 4},
  };
  const std::vector<u8> press = {30, 70, 100, 127};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandRig rig;
    rig.load(quarter_song());
    rig.control.send(to_player::RecordWhole{0, 0, 0x0001, 0, 0, 1, 1});
    for (std::size_t i = 0; i < press.size(); ++i) {
      rig.frames(std::size_t(c.at[i] * 48000) - rig.frame());
      rig.midi(0xB0, 64, press[i]);
    }
    rig.seconds(0.5);
    rig.control.send(to_player::RecordStop{});
    rig.blocks(2);
    const std::vector<RecMsg> recorded = rig.recorded();
    std::vector<u8> values;
    std::vector<u64> ticks;
    for (const RecMsg& m : recorded) {
      if (const auto* midi = std::get_if<rec::Midi>(&m)) {
        values.push_back(midi->data2);
        ticks.push_back(midi->tick);
      }
    }
    EXPECT_EQ(values, press);
    if (ticks.size() != press.size()) continue;
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] == 0, i < c.early) << "value " << int(press[i]);

    // The song the take is written into holds the press, and its lift where the take ended.
    Song song = quarter_song();
    (void)take::Take::from_msgs(recorded, {}, std::nullopt).apply(song, true, {});
    std::vector<u8> written;
    for (const auto& e : song.channel_events(0))
      if (e.status == 0xB0 && e.data1 == 64) written.push_back(e.data2);
    EXPECT_EQ(written, (std::vector<u8>{30, 70, 100, 127, 0}));
  }
}

TEST(BandInput, HandsStepKeysAndStyleTriggers) {
  BandRig rig;
  rig.load(quarter_song());
  style_engine::to_player::TriggerTable table;
  table.triggers[0] = {style_engine::learn::Trigger::NOTE, 0, 100};  // Start/Stop on key 100
  rig.style.send(std::move(table));
  rig.control.send(to_player::StepMode{1});
  rig.blocks(1);
  rig.midi(0x90, 100, 90);
  rig.midi(0x90, 72, 90);
  rig.blocks(1);
  EXPECT_EQ(rig.recorded(), (std::vector<RecMsg>{rec::StepKey{0x90, 72, 90}})) << "a style trigger is no step key";

  rig.control.send(to_player::StepMode{0});
  rig.control.send(to_player::RecordWhole{0, 0, 0x0003, 0, 0, 1, 0});
  rig.blocks(1);
  (void)rig.recorded();
  rig.midi(0x90, 100, 90, 10);  // the trigger: not recorded
  rig.midi(0x90, 40, 90, 20);   // the chord zone: the left hand
  rig.midi(0x90, 72, 91, 30);   // the right hand
  rig.midi(0x80, 40, 0, 40);
  rig.blocks(1);
  const double at = double(rig.control.status().position.load());
  const std::vector<RecMsg> got = rig.recorded();
  ASSERT_EQ(got.size(), 3u);
  const auto& left = std::get<rec::Midi>(got[0]);
  EXPECT_EQ(left.track, 1);
  EXPECT_EQ(left.data1, 40);
  EXPECT_EQ(std::get<rec::Midi>(got[1]).track, 0);
  EXPECT_EQ(std::get<rec::Midi>(got[2]).track, 1) << "the release of a chord-zone key is the left hand's";
  EXPECT_LT(double(left.tick), at) << "the tick of its offset in the block";
}

// The keyboard's pedals reach the recorder while the song stands too: a sustain pressed then and lifted in steps
// during the take is a press the take did not see, and nothing of it is recorded; one pressed and lifted during the
// take is.
TEST(BandInput, APedalPressedWhileTheSongStandsIsNotRecordedWhenItIsLiftedInTheTake) {
  using Message = std::array<int, 3>;  // status, data 1, data 2
  struct Case {
    std::string name;
    std::vector<Message> standing, taking;
    std::vector<Message> recorded;
  };
  const std::vector<Case> cases = {
      {"pressed while the song stood",
       {{0xB0, 64, 127}},
       {{0xB0, 64, 100}, {0xB0, 64, 60}, {0xB0, 64, 20}, {0xB0, 64, 0}},
       {}},
      {"pressed and lifted in the take", {}, {{0xB0, 64, 127}, {0xB0, 64, 60}, {0xB0, 64, 0}},
       {{0xB0, 64, 127}, {0xB0, 64, 60}, {0xB0, 64, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandRig rig;
    rig.load(quarter_song());
    rig.blocks(2);
    for (const Message& m : c.standing) rig.midi(u8(m[0]), u8(m[1]), u8(m[2]));
    rig.blocks(2);
    rig.control.send(to_player::RecordWhole{0, 0, 0x0001, 0, 0, 1, 0});
    rig.blocks(2);
    for (const Message& m : c.taking) {
      rig.midi(u8(m[0]), u8(m[1]), u8(m[2]));
      rig.blocks(2);
    }
    std::vector<Message> recorded;
    for (const RecMsg& m : rig.recorded())
      if (const auto* midi = std::get_if<rec::Midi>(&m)) recorded.push_back({midi->status, midi->data1, midi->data2});
    EXPECT_EQ(recorded, c.recorded);
  }
}

// Step entry comes on while a pedal or key bound as a step trigger is held: its lift or note-off goes on where the
// press went (the router, and the take when the song records) instead of being taken as the trigger's; a new press
// after step entry came on fires the action.
TEST(BandInput, AReleaseWhosePressWentOnBeforeStepEntryGoesOnToo) {
  using to_player::StepTrigger;
  using Message = std::array<int, 3>;  // status, data 1, data 2
  struct Case {
    std::string name;
    bool recording;
    std::vector<Message> before;  // step entry off
    std::vector<Message> after;   // step entry on
    std::vector<Message> routed;  // what reaches the router, in order
    std::vector<u8> actions;      // the step actions fired
  };
  const std::vector<Case> cases = {
      {"the sustain bound to rest, lifted in steps, then pressed again",
       false,
       {{0xB0, 64, 127}},
       {{0xB0, 64, 100}, {0xB0, 64, 60}, {0xB0, 64, 20}, {0xB0, 64, 0}, {0xB0, 64, 127}, {0xB0, 64, 0}},
       {{0xB0, 64, 127}, {0xB0, 64, 100}, {0xB0, 64, 60}, {0xB0, 64, 20}, {0xB0, 64, 0}},
       {0}},
      {"a key bound to tie",
       false,
       {{0x90, 84, 100}},
       {{0x80, 84, 0}, {0x90, 84, 90}, {0x80, 84, 0}},
       {{0x90, 84, 100}, {0x80, 84, 0}},
       {1}},
      {"the sustain lifted while the song records",
       true,
       {{0xB0, 64, 127}},
       {{0xB0, 64, 30}, {0xB0, 64, 0}},
       {{0xB0, 64, 127}, {0xB0, 64, 30}, {0xB0, 64, 0}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandRig rig;
    rig.load(quarter_song());
    rig.route_unconsumed();
    rig.control.send(to_player::StepTriggers{
        {StepTrigger{StepTrigger::CONTROLLER, 0, 64}, StepTrigger{StepTrigger::NOTE, 0, 84}, StepTrigger{}}});
    if (c.recording) rig.control.send(to_player::RecordWhole{0, 0, 0x0001, 0, 0, 1, 0});
    rig.blocks(1);
    for (const Message& m : c.before) rig.midi(u8(m[0]), u8(m[1]), u8(m[2]));
    rig.blocks(1);
    rig.control.send(to_player::StepMode{1});
    rig.blocks(1);
    for (const Message& m : c.after) {
      rig.midi(u8(m[0]), u8(m[1]), u8(m[2]));
      rig.blocks(1);
    }
    std::vector<Message> routed;
    for (const Heard& h : rig.heard(15)) routed.push_back({h.event.status, h.event.data1, h.event.data2});
    EXPECT_EQ(routed, c.routed);
    std::vector<u8> actions;
    std::vector<Message> taken;
    for (const RecMsg& m : rig.recorded()) {
      if (const auto* action = std::get_if<rec::StepAction>(&m)) actions.push_back(action->action);
      if (const auto* midi = std::get_if<rec::Midi>(&m)) taken.push_back({midi->status, midi->data1, midi->data2});
    }
    EXPECT_EQ(actions, c.actions);
    if (c.recording) {
      EXPECT_EQ(taken, c.routed) << "the take hears what the router does";
    }
  }
}

// The sustain bound to step entry's rest and to ACMP: the style player follows what step entry takes of a press, so
// that the rest of that press, played after step entry ended, toggles nothing; the next press toggles ACMP once.
TEST(BandInput, TheRestOfAPressStepEntryTookFiresNoStyleTrigger) {
  using to_player::StepTrigger;
  struct Pedal {
    const char* name;
    std::vector<u8> values;
    std::size_t ended;  // the first value played after step entry ended
  };
  const Pedal pedals[] = {{"a switch pedal", {127, 0}, 1}, {"a continuous pedal", {30, 70, 100, 127, 90, 40, 0}, 3}};
  for (const Pedal& pedal : pedals) {
    SCOPED_TRACE(pedal.name);
    BandRig rig;
    rig.load(quarter_song());
    rig.route_unconsumed();
    style_engine::to_player::TriggerTable table;
    table.triggers[2] = {style_engine::learn::Trigger::CONTROLLER, 0, 64};  // ACMP
    rig.style.send(std::move(table));
    rig.control.send(
        to_player::StepTriggers{{StepTrigger{StepTrigger::CONTROLLER, 0, 64}, StepTrigger{}, StepTrigger{}}});
    rig.control.send(to_player::StepMode{1});
    rig.blocks(1);
    std::size_t toggles = 0;
    const auto play = [&](std::vector<u8>::const_iterator from, std::vector<u8>::const_iterator to) {
      for (; from != to; ++from) {
        const bool acmp = rig.style.status().accompaniment.load();
        rig.midi(0xB0, 64, *from);
        rig.blocks(1);
        toggles += rig.style.status().accompaniment.load() != acmp;
      }
    };
    const auto ended = pedal.values.begin() + std::ptrdiff_t(pedal.ended);
    play(pedal.values.begin(), ended);
    rig.control.send(to_player::StepMode{0});
    rig.blocks(1);
    play(ended, pedal.values.end());
    EXPECT_EQ(toggles, 0u) << "step entry's press";
    play(pedal.values.begin(), pedal.values.end());
    EXPECT_EQ(toggles, 1u);
    std::vector<RecMsg> actions;
    for (const RecMsg& m : rig.recorded())
      if (std::holds_alternative<rec::StepAction>(m)) actions.push_back(m);
    EXPECT_EQ(actions, std::vector<RecMsg>{rec::StepAction{0}});
    EXPECT_TRUE(rig.heard(15).empty()) << "the triggers take every value";
  }
}

TEST(BandMidiOutput, PortTwoFiftyFourGoesToTheMidiOutputRingStampedFromTheBlock) {
  BandRig rig;
  rig.load(quarter_song(500000, 8));
  rig.control.send(to_player::Route{1, MIDI_OUT_PORT, 4, 0});
  rig.control.send(to_player::Play{});
  auto out = rig.control.take_midi_out();
  ASSERT_TRUE(out);
  EXPECT_FALSE(rig.control.take_midi_out()) << "only once";
  const std::uint64_t start = rig.engine().now();
  rig.seconds(4.5);
  std::vector<std::uint64_t> ons;
  while (auto item = out->pop()) {
    if ((item->message.status & 0xF0) == 0x90 && item->message.data2 > 0) {
      EXPECT_EQ(item->message.status, 0x94);
      ons.push_back(item->time - start);
    }
  }
  ASSERT_EQ(ons.size(), 8u);
  // Each quarter at the clock reading of its block plus its offset in time.
  for (std::size_t i = 0; i < ons.size(); ++i) {
    const std::size_t frame = i * 24000, block = frame / rig.buffer();
    const double expected = double(block * rig.engine().buffer_us()) + double(frame % rig.buffer()) * 1e6 / 48000;
    EXPECT_NEAR(double(ons[i]), expected, 1.0) << "note " << i;
  }
  const auto heard = rig.heard(0);
  EXPECT_FALSE(std::any_of(heard.begin(), heard.end(), [](const Heard& h) { return h.note_on(); }))
      << "no note reaches the strips";
}

// A block rendered soon after a late one (a server catching up): the song's events still leave in the order the
// player made them, none stamped before the one made before it.
TEST(BandMidiOutput, StampsNeverGoBackwards) {
  engine::clock::ManualClock clock(1'000'000);
  Song song = empty_song(480);
  song.add_channel_events(0, std::vector<song_format::ChannelMessage>{{9, 0xE0, 0x00, 0x50}});  // frame 450
  song.set_notes(0, {note(11, 100, 60)});                                                         // frame 550
  auto [style_control, style_player] = style_engine::player();
  auto [control, band] = song_engine::band(std::move(style_player));
  auto out = control.take_midi_out();
  ASSERT_TRUE(out);
  control.send(to_player::Load{std::make_unique<SongData>(SongData::from_song(song))});
  control.send(to_player::Route{1, MIDI_OUT_PORT, 0, 0});
  control.send(to_player::Play{});
  auto sink = [](std::size_t, engine::event::BlockEvent) {};
  band->render(512, 48000.0, sink);
  clock.set(1'002'000);  // 2 ms later, not the block's 10.7
  band->render(512, 48000.0, sink);
  std::vector<engine::event::TimedMidi> sent;
  while (auto item = out->pop()) sent.push_back(*item);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].message.status, 0xE0);
  EXPECT_EQ(sent[0].time, 1'009'375u);
  EXPECT_EQ(sent[1].message.status, 0x90);
  EXPECT_EQ(sent[1].time, 1'009'375u) << "not before the bend made before it";
}

TEST(BandMidiOutput, AFullMidiOutputRingCountsTheLoss) {
  BandRig rig;
  Song song = empty_song(480);
  std::vector<Note> notes;
  for (u64 t = 0; t < 4800; ++t) notes.push_back(note(t, 1, u8(t % 128)));
  song.set_notes(0, notes);
  rig.load(song);
  rig.control.send(to_player::Route{1, MIDI_OUT_PORT, 0, 0});
  rig.control.send(to_player::Play{});
  rig.seconds(3);
  EXPECT_GT(rig.control.status().lost.load(), 0u);
  EXPECT_EQ(rig.control.status().lost.load() + MIDI_OUT_CAPACITY, rig.control.status().sent.load());
}

}  // namespace
}  // namespace song_engine

// The song player's recording: the count-in, takes and what played input becomes, the punch range.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "song-engine/take.h"
#include "song-engine/tests/rig.h"

namespace song_engine {
namespace {

using namespace testing;
using namespace to_player;
using engine::event::pack;

Song quarters(std::size_t count = 64) {
  Song song = empty_song(480);
  add_quarters(song, 0, 0, count);
  return song;
}

TEST(SongCountIn, ThreeBarsCountAsTwoWithTheBarsFirstBeatAccented) {
  Rig rig(333);  // 6.66 ticks a block: the two bars end inside block 577
  rig.load(quarters());
  rig.control.send(Locate{2000});  // snaps to the bar at 1920
  rig.control.send(Metronome{1, 9, 76, 77, 90, 0});
  rig.control.send(RecordWhole{0, 0, 0x0001, 0, 0, 1, 3});
  rig.blocks(1);
  EXPECT_EQ(rig.control.status().count_in_beats.load(), 8u);
  EXPECT_FALSE(rig.control.status().playing.load());
  rig.blocks(575);
  EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{}) << "still counting in";
  EXPECT_EQ(rig.control.status().count_in_beats.load(), 1u);
  rig.blocks(1);
  EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{rec::TakeStart{1920}});
  EXPECT_TRUE(rig.control.status().playing.load());
  EXPECT_EQ(rig.control.status().count_in_beats.load(), 0u);

  std::vector<std::pair<u64, u8>> clicks;
  for (const Out& o : rig.note_ons())
    if (o.channel() == 9) clicks.emplace_back(o.frame, o.event.data1);
  std::vector<std::pair<u64, u8>> expected;
  for (u64 beat = 0; beat < 8; ++beat) expected.emplace_back(beat * 24000, beat % 4 == 0 ? 76 : 77);
  EXPECT_EQ(clicks, expected);
  // The song plays from the bar the recording snapped to, from the first sample of the block the count-in ends in.
  const auto first = std::find_if(rig.out.begin(), rig.out.end(), [](const Out& o) { return o.note_on() && o.channel() == 0; });
  ASSERT_NE(first, rig.out.end());
  EXPECT_EQ(first->frame, 576u * 333);
  // The last click ended with the count-in: only the song's note sounds.
  const auto click_offs = std::count_if(rig.out.begin(), rig.out.end(), [](const Out& o) { return o.note_off() && o.channel() == 9; });
  EXPECT_EQ(click_offs, 8);
}

TEST(SongCountIn, ANoteInItsLastBeatIsRecordedAtTheTakesFirstTick) {
  Rig rig(256);
  rig.load(quarters());
  rig.control.send(RecordWhole{0, 0, 0x0003, 0, 1, 0, 1});
  rig.blocks(187);  // 962.56 ticks left: two beats before the end
  rig.player.record_input(pack(0x90, 60, 90), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0x80, 60, 0), 10, Player::RIGHT_HAND);
  EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{});
  rig.blocks(142);  // 235.52 ticks left: half a beat before
  rig.player.record_input(pack(0x91, 62, 100), 0, Player::RIGHT_HAND);
  rig.blocks(47);   // the count-in ends in one of these
  const std::vector<RecMsg> begun = {rec::TakeStart{0}, rec::Midi{1, 0x90, 62, 100, 0, 0}};
  EXPECT_EQ(rig.recorded(), begun);
  EXPECT_TRUE(rig.player.playing());
  rig.player.record_input(pack(0x81, 62, 33), 100, Player::RIGHT_HAND);
  const u64 tick = u64(rig.player.position() + 100 * 0.02 + 0.000001);
  EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{(rec::Midi{1, 0x80, 62, 33, 0, tick})});
}

// A pedal or other control played in the count-in's last beat before any note is recorded at the take's first tick,
// with its last value in the order first played, whether a note in that beat begins the take or the count-in's end
// does.
TEST(SongCountIn, AControlInItsLastBeatIsRecordedAtTheTakesFirstTick) {
  const std::vector<RecMsg> before_the_note = {rec::TakeStart{0}, rec::Midi{0, 0xB0, 1, 30, 0, 0},
                                               rec::Midi{0, 0xB0, 64, 127, 0, 0}, rec::Midi{0, 0xE0, 0, 80, 0, 0}};
  for (const bool note_first : {false, true}) {
    SCOPED_TRACE(note_first ? "a note in the last beat begins the take" : "the count-in's end begins the take");
    Rig rig(256);
    rig.load(quarters());
    rig.control.send(RecordWhole{0, 0, 0x0001, 0, 0, 0, 1});
    rig.blocks(187);  // two beats before the end: not recorded
    rig.player.record_input(pack(0xB0, 66, 127), 0, Player::RIGHT_HAND);
    rig.blocks(142);  // half a beat before the end
    rig.player.record_input(pack(0xB0, 1, 10), 0, Player::RIGHT_HAND);
    rig.player.record_input(pack(0xB0, 64, 127), 0, Player::RIGHT_HAND);
    rig.player.record_input(pack(0xE0, 0, 80), 0, Player::RIGHT_HAND);
    rig.player.record_input(pack(0xB0, 1, 30), 0, Player::RIGHT_HAND);  // the wheel's last value counts
    if (note_first) {
      rig.player.record_input(pack(0x90, 62, 100), 0, Player::RIGHT_HAND);
      std::vector<RecMsg> expected = before_the_note;
      expected.push_back(rec::Midi{0, 0x90, 62, 100, 0, 0});
      EXPECT_EQ(rig.recorded(), expected);
      rig.blocks(47);
      EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{});
    } else {
      EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{}) << "the take has not begun";
      rig.blocks(47);  // the count-in ends in one of these
      EXPECT_EQ(rig.recorded(), before_the_note);
    }
    ASSERT_TRUE(rig.player.playing());
    rig.player.record_input(pack(0xB0, 64, 0), 100, Player::RIGHT_HAND);
    const u64 tick = u64(rig.player.position() + 100 * 0.02 + 0.000001);
    EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{(rec::Midi{0, 0xB0, 64, 0, 0, tick})});
  }
}

// A release of every note in the count-in's last beat lifts the pedal kept for the take, pressed at once or in steps.
TEST(SongCountIn, APedalKeptForTheTakeIsLiftedByAReleaseOfEveryNote) {
  for (const std::vector<u8>& press : {std::vector<u8>{127}, std::vector<u8>{30, 70, 127}}) {
    SCOPED_TRACE(press.size());
    Rig rig(256);
    rig.load(quarters());
    rig.control.send(RecordWhole{0, 0, 0x0001, 0, 0, 0, 1});
    rig.blocks(329);
    for (const u8 value : press) rig.player.record_input(pack(0xB0, 64, value), 0, Player::RIGHT_HAND);
    rig.player.release_keys();
    rig.blocks(47);
    EXPECT_EQ(rig.recorded(), (std::vector<RecMsg>{rec::TakeStart{0}, rec::Midi{0, 0xB0, 64, 0, 0, 0}}));
  }
}

TEST(SongCountIn, StopWhileCountingInSendsOnlyTakeEnd) {
  Rig rig(256);
  rig.load(quarters());
  rig.control.send(RecordWhole{0, 0, 0x0001, 0, 0, 0, 2});
  rig.blocks(10);
  rig.control.send(Stop{});
  rig.blocks(1);
  EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{(rec::TakeEnd{0, 0})});
  EXPECT_FALSE(rig.control.status().recording.load());
  EXPECT_EQ(rig.control.status().count_in_beats.load(), 0u);
  EXPECT_TRUE(rig.note_ons().empty());
}

TEST(SongRecording, RecordWhilePlayingStartsAtThePositionAndANewRecordEndsTheTake) {
  Rig rig(256);
  rig.load(quarters());
  rig.control.send(Play{});
  rig.blocks(57);
  const u64 at = rig.control.status().position.load();
  ASSERT_EQ(at, 291u);
  rig.control.send(RecordWhole{0, 0, 0x0001, 0, 0, 0, 2});
  rig.blocks(1);
  EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{rec::TakeStart{291}}) << "no snap, no count-in";
  rig.blocks(9);
  const u64 later = rig.control.status().position.load();
  rig.control.send(RecordPunch{0, 100000, 0x0001, 0, 0, 0, 0});
  rig.blocks(1);
  const std::vector<RecMsg> next = {rec::TakeEnd{0, later}, rec::TakeStart{later}};
  EXPECT_EQ(rig.recorded(), next);
}

TEST(SongRecording, PlayedInputWrapsWithTheLoopAndLeavesRangeAndTranspose) {
  Rig rig(1024);
  rig.load(quarters());
  rig.control.send(SetLoop{1, 0, 1920});
  rig.control.send(Transpose{0x0200, 2});
  rig.control.send(RecordWhole{0, 0, 0x0201, 0, 0, 9, 0});
  rig.blocks(93);  // the next block starts at tick 1904.64
  (void)rig.recorded();
  rig.player.record_input(pack(0x90, 64, 100), 1000, Player::RIGHT_HAND);  // past the loop end
  rig.player.record_input(pack(0x99, 38, 100), 10, Player::LEFT_HAND);     // the drum track keeps its key
  rig.player.record_input(pack(0xE0, 0, 99), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0xC0, 5, 0), 0, Player::RIGHT_HAND);          // not recorded
  rig.player.record_input(pack(0x90, 1, 100), 0, Player::RIGHT_HAND);        // 1 - 2 is no key
  const std::vector<RecMsg> expected = {rec::Midi{0, 0x90, 62, 100, 1, 4}, rec::Midi{9, 0x90, 38, 100, 0, 1904},
                                        rec::Midi{0, 0xE0, 0, 99, 0, 1904}};
  EXPECT_EQ(rig.recorded(), expected);
}

TEST(SongRecording, ThePunchRangeLimitsWhatIsRecordedAndWhatIsReplaced) {
  Rig rig(256);
  rig.load(quarters());
  rig.control.send(RecordPunch{1920, 3840, 0x0001, 1, 0, 0, 0});
  rig.blocks(100);  // tick 512
  rig.player.record_input(pack(0x90, 70, 100), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0xB0, 1, 10), 0, Player::RIGHT_HAND);
  rig.blocks(300);  // tick 2048
  rig.player.record_input(pack(0x90, 72, 100), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0xB0, 1, 20), 0, Player::RIGHT_HAND);
  rig.blocks(400);  // tick 4096, past the punch out
  rig.player.record_input(pack(0x80, 72, 0), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0x80, 70, 0), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0x90, 74, 100), 0, Player::RIGHT_HAND);
  const std::vector<RecMsg> expected = {rec::TakeStart{0}, rec::Midi{0, 0x90, 72, 100, 0, 2048},
                                        rec::Midi{0, 0xB0, 1, 20, 0, 2048}, rec::Midi{0, 0x80, 72, 0, 0, 4096}};
  EXPECT_EQ(rig.recorded(), expected);
  // The armed track's own notes are held back inside the punch range only.
  std::vector<u64> played;
  for (const Out& o : rig.note_ons()) played.push_back(u64(o.frame / 24000));
  const std::vector<u64> beats = {0, 1, 2, 3, 8};
  EXPECT_EQ(played, beats);
}

// Plays a message at a tick of a loop pass of the given length, from a recording that began at tick 0 at 120 BPM and
// PPQ 480 (0.02 ticks a sample): renders up to the block the tick falls in and hands the message over at its offset.
void play_at(Rig& rig, u64 loop_length, u32 pass, u64 tick, std::uint32_t message) {
  constexpr double per_sample = 0.02;
  const double at = double(pass) * double(loop_length) + double(tick);
  while (double(rig.frame() + rig.buffer()) * per_sample <= at) rig.blocks(1);
  const auto offset = u32(std::lround((at - double(rig.frame()) * per_sample) / per_sample));
  rig.player.record_input(message, offset, Player::RIGHT_HAND);
}

// Loop bars 1-4, punch bars 2-3, replace. Pass 0 puts a pedal down or bends the wheel in the range and lets it go in
// steps after the punch out; pass 1 does it again in the range, around a note. The player records what lets go of
// what the take holds after the punch out, so the take ends pass 0's at the punch out and keeps pass 1's as played.
TEST(SongRecording, AControlHeldPastThePunchOutEndsThereAndIsPlayedAgainInTheNextPass) {
  struct Case {
    std::string name;
    std::array<std::uint32_t, 5> pass0;  // at 4492, then after the punch out at 6000, 6100, 6200, 6300
    std::array<std::uint32_t, 2> pass1;  // at 2572 and 3148
  };
  const std::vector<Case> cases = {
      {"the sustain",
       {pack(0xB0, 64, 127), pack(0xB0, 64, 100), pack(0xB0, 64, 50), pack(0xB0, 64, 20), pack(0xB0, 64, 0)},
       {pack(0xB0, 64, 127), pack(0xB0, 64, 0)}},
      {"the wheel",
       {pack(0xE0, 0, 0x60), pack(0xE0, 0, 0x50), pack(0xE0, 0, 0x48), pack(0xE0, 0, 0x42), pack(0xE0, 0, 0x40)},
       {pack(0xE0, 0, 0x70), pack(0xE0, 0, 0x40)}},
  };
  constexpr u64 length = 7680;
  const take::Punch punch{1920, 5760};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(256);
    Song song = quarters();
    rig.load(song);
    rig.control.send(SetLoop{1, 0, length});
    rig.control.send(RecordPunch{punch.in, punch.out, 0x0002, 1, 1, 0, 0});
    play_at(rig, length, 0, 4492, c.pass0[0]);
    for (std::size_t i = 1; i < 5; ++i) play_at(rig, length, 0, 6000 + 100 * (i - 1), c.pass0[i]);
    play_at(rig, length, 1, 2572, c.pass1[0]);
    play_at(rig, length, 1, 2700, pack(0x90, 62, 90));
    play_at(rig, length, 1, 2900, pack(0x80, 62, 0));
    play_at(rig, length, 1, 3148, c.pass1[1]);
    rig.blocks(10);
    rig.control.send(Stop{});
    rig.blocks(1);
    take::Take::from_msgs(rig.recorded(), Loop{true, 0, length}, punch).apply(song, true, {});

    const auto notes = song.tracks[1].notes(song.end_tick());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, 62);
    EXPECT_NEAR(double(notes[0].tick), 2700, 1);
    EXPECT_NEAR(double(notes[0].len), 200, 1);
    const auto message_at = [](u64 tick, std::uint32_t m) {
      return song_format::ChannelMessage{tick, u8(engine::event::packed_status(m) & 0xF0),
                                         engine::event::packed_data1(m), engine::event::packed_data2(m)};
    };
    const std::vector<song_format::ChannelMessage> expected = {
        message_at(2572, c.pass1[0]), message_at(3148, c.pass1[1]), message_at(4492, c.pass0[0]),
        message_at(5760, c.pass0[4])};
    // Ticks within one of those played; the track's channel taken off.
    auto events = song.channel_events(1);
    for (std::size_t i = 0; i < events.size(); ++i) {
      events[i].status &= 0xF0;
      const u64 near = i < expected.size() ? expected[i].tick : 0;
      if (events[i].tick + 1 >= near && events[i].tick <= near + 1) events[i].tick = near;
    }
    EXPECT_EQ(events, expected);
  }
}

// A pedal the take did not see go down: pressed while the song stood, in an earlier beat of the count-in, before the
// punch-in, or outside the range in an earlier pass, or let go by the take at a release of every note (PANIC, a lost
// input) while the foot stays down. Its values are not kept until it is fully up or pressed again (64 or more after
// going below 40, or a switch pedal's 127 again after a lift that went unheard), in replace and in overdub, where the
// song's own pedal stays as it was. A press and its stepped lift inside the range, a half-pedal gesture from 0 in it,
// and a press again after going below 40 are kept as played; so are the wheel's bends in the range after a bend
// before it.
TEST(SongRecording, APedalTheTakeDidNotSeeGoDownIsNotKeptUntilItIsUpOrPressedAgain) {
  constexpr std::uint32_t RELEASE = 0;  // a release of every note
  const auto sustain = [](u8 value) { return pack(0xB0, 64, value); };
  const auto sostenuto = [](u8 value) { return pack(0xB0, 66, value); };
  const auto soft = [](u8 value) { return pack(0xB0, 67, value); };
  using Events = std::vector<song_format::ChannelMessage>;
  struct Played {
    u32 pass;
    u64 tick;
    std::uint32_t message;
  };
  enum Before { STANDING, EARLY_BEAT, LAST_BEAT };
  struct Case {
    std::string name;
    bool loop;  // bars 1-4
    std::optional<take::Punch> punch;
    bool replace;
    Before when;  // the count-in's beats have a one-bar count-in
    std::vector<std::uint32_t> before;
    std::vector<Played> played;
    Events song;      // the song's own pedals
    Events expected;  // the pedals and the wheel of the track afterwards
  };
  const auto lifted = [](u32 pass, u64 from, std::uint32_t (*control)(u8)) {
    std::vector<Played> out;
    for (const u8 value : {100, 80, 60, 40, 0}) out.push_back({pass, from + out.size() * 100, control(value)});
    return out;
  };
  const auto then = [](std::vector<Played> first, const std::vector<Played>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  const take::Punch bars_2_3{1920, 5760}, bar_2{1920, 3840};
  const Events song_sustain = {{1000, 0xB0, 64, 127}, {4000, 0xB0, 64, 0}};
  const std::vector<Case> cases = {
      {"down before the punch-in, lifted in steps inside the range", false, bars_2_3, true, STANDING, {},
       then({{0, 1500, sustain(127)}}, lifted(0, 2400, sustain)), {}, {}},
      {"the soft pedal down after the punch out, lifted in the next pass inside the range", true, bar_2, true,
       STANDING, {}, then({{0, 4700, soft(127)}}, lifted(1, 2000, soft)), {}, {}},
      {"the same in overdub over the song's own sustain", true, bars_2_3, false, STANDING, {},
       then({{0, 6000, sustain(127)}}, lifted(1, 2000, sustain)), song_sustain, song_sustain},
      {"down while the song stood", false, {}, true, STANDING, {sustain(127)}, lifted(0, 791, sustain), {}, {}},
      {"down in an earlier beat of the count-in", false, {}, true, EARLY_BEAT, {sustain(127)},
       lifted(0, 791, sustain), {}, {}},
      {"sustain and sostenuto, one left half up after the punch out, both down again before the punch-in",
       true, bars_2_3, true, STANDING, {},
       then(then({{0, 3000, sustain(127)},
                  {0, 3000, sostenuto(127)},
                  {0, 6000, sustain(60)},
                  {0, 6000, sostenuto(60)},
                  {0, 6100, sustain(0)},
                  {0, 6100, sostenuto(40)},
                  {1, 1000, sustain(127)},
                  {1, 1000, sostenuto(127)}},
                 lifted(1, 2400, sustain)),
            lifted(1, 2450, sostenuto)),
       {},
       {{3000, 0xB0, 64, 127}, {3000, 0xB0, 66, 127}, {5760, 0xB0, 64, 0}, {5760, 0xB0, 66, 0}}},
      {"let go by a release of every note, then lifted on in overdub", true, {}, false, STANDING, {},
       {{0, 6412, sustain(127)},
        {1, 1000, sustain(100)},
        {1, 1100, sustain(70)},
        {1, 1200, RELEASE},
        {1, 1282, sustain(50)},
        {1, 1382, sustain(40)},
        {1, 1482, sustain(20)},
        {1, 1582, sustain(0)}},
       {{480, 0xB0, 64, 127}, {2400, 0xB0, 64, 0}},
       {{480, 0xB0, 64, 127}, {2400, 0xB0, 64, 0}, {6412, 0xB0, 64, 127}, {7680, 0xB0, 64, 0}}},
      {"kept for the take in the count-in's last beat, let go by a release of every note before it began", false, {},
       true, LAST_BEAT, {sustain(127), RELEASE}, {{0, 300, sustain(60)}, {0, 400, sustain(0)}}, {},
       {{0, 0xB0, 64, 0}}},
      {"pressed again inside the range after going below 40", false, bars_2_3, true, STANDING, {},
       {{0, 1500, sustain(127)}, {0, 2000, sustain(30)}, {0, 2200, sustain(127)}, {0, 2400, sustain(0)}}, {},
       {{2200, 0xB0, 64, 127}, {2400, 0xB0, 64, 0}}},
      {"down again inside the range after a half lift above 40: the same press", false, bars_2_3, true, STANDING, {},
       {{0, 1500, sustain(127)}, {0, 2000, sustain(60)}, {0, 2200, sustain(127)}, {0, 2400, sustain(0)}}, {}, {}},
      {"a switch pedal let go by a release of every note, lifted unheard, pressed again", false, {}, true, STANDING,
       {},
       {{0, 1000, sustain(127)}, {0, 1280, RELEASE}, {0, 2000, sustain(127)}, {0, 2400, sustain(0)}}, {},
       {{1000, 0xB0, 64, 127}, {1280, 0xB0, 64, 0}, {2000, 0xB0, 64, 127}, {2400, 0xB0, 64, 0}}},
      {"kept: a press and its stepped lift inside the range", false, bars_2_3, true, STANDING, {},
       then({{0, 2300, sustain(127)}}, lifted(0, 2400, sustain)), {},
       {{2300, 0xB0, 64, 127},
        {2400, 0xB0, 64, 100},
        {2500, 0xB0, 64, 80},
        {2600, 0xB0, 64, 60},
        {2700, 0xB0, 64, 40},
        {2800, 0xB0, 64, 0}}},
      {"kept: a half-pedal gesture from 0 inside the range", false, bars_2_3, true, STANDING, {},
       {{0, 2500, sustain(0)}, {0, 2600, sustain(30)}, {0, 2700, sustain(50)}, {0, 2800, sustain(0)}}, {},
       {{2500, 0xB0, 64, 0}, {2600, 0xB0, 64, 30}, {2700, 0xB0, 64, 50}, {2800, 0xB0, 64, 0}}},
      {"kept: the wheel's bends inside the range after a bend before it", false, bars_2_3, true, STANDING, {},
       {{0, 1500, pack(0xE0, 0, 0x60)}, {0, 2400, pack(0xE0, 0, 0x50)}, {0, 2500, pack(0xE0, 0, 0x40)}}, {},
       {{2400, 0xE0, 0, 0x50}, {2500, 0xE0, 0, 0x40}}},
  };
  constexpr u64 length = 7680;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loop loop = c.loop ? Loop{true, 0, length} : Loop{};
    Rig rig(256);
    Song song = empty_song(480);
    add_signature(song, 0, 4, 4);
    song.add_channel_events(0, c.song);
    rig.load(song);
    if (c.loop) rig.control.send(SetLoop{1, 0, length});
    const auto play = [&](std::uint32_t message) {
      if (message == RELEASE) rig.player.release_keys();
      else rig.player.record_input(message, 0, Player::RIGHT_HAND);
    };
    const u8 count_in = c.when == STANDING ? 0 : 1;
    rig.blocks(20);
    if (c.when == STANDING)
      for (const std::uint32_t m : c.before) play(m);
    if (c.punch) rig.control.send(RecordPunch{c.punch->in, c.punch->out, 0x0001, c.replace, 0, 0, count_in});
    else rig.control.send(RecordWhole{0, 0, 0x0001, c.replace, 0, 0, count_in});
    if (c.when != STANDING) {
      rig.blocks(c.when == EARLY_BEAT ? 100 : 330);  // 1408 or 230 ticks of the bar left
      for (const std::uint32_t m : c.before) play(m);
    }
    // The take's time line from the block in which the song began to play: 0.02 ticks a sample.
    while (!rig.player.playing()) rig.blocks(1);
    const u64 origin = rig.frame() - rig.buffer();
    std::vector<Played> played = c.played;
    std::stable_sort(played.begin(), played.end(),
                     [](const Played& a, const Played& b) { return std::tie(a.pass, a.tick) < std::tie(b.pass, b.tick); });
    for (const Played& p : played) {
      const double at = double(p.pass) * double(length) + double(p.tick);
      while (double(rig.frame() + rig.buffer() - origin) * 0.02 <= at) rig.blocks(1);
      const auto offset = u32(std::lround((at - double(rig.frame() - origin) * 0.02) / 0.02));
      if (p.message == RELEASE) rig.player.release_keys();
      else rig.player.record_input(p.message, offset, Player::RIGHT_HAND);
    }
    rig.blocks(10);
    rig.control.send(Stop{});
    rig.blocks(1);
    take::Take::from_msgs(rig.recorded(), loop, c.punch).apply(song, c.replace, {});

    // The pedals and the wheel, by tick and control; ticks within one of those played.
    Events got;
    for (song_format::ChannelMessage e : song.channel_events(0)) {
      e.status &= 0xF0;
      if (e.status != 0xE0 && !(e.status == 0xB0 && engine::event::pedal_index(e.data1))) continue;
      for (const auto& x : c.expected)
        if (x.status == e.status && x.data1 == e.data1 && x.data2 == e.data2 && e.tick + 1 >= x.tick &&
            e.tick <= x.tick + 1)
          e.tick = x.tick;
      got.push_back(e);
    }
    const auto order = [](const song_format::ChannelMessage& a, const song_format::ChannelMessage& b) {
      return std::tie(a.tick, a.status, a.data1) < std::tie(b.tick, b.status, b.data1);
    };
    std::stable_sort(got.begin(), got.end(), order);
    Events expected = c.expected;
    std::stable_sort(expected.begin(), expected.end(), order);
    EXPECT_EQ(got, expected);
  }
}

// The transposer moves while keys are held: each note-off and pressure is recorded on the key its note-on was, so the
// take's notes end where they were let go, and none cuts another note short; a drum track keeps its keys.
TEST(SongRecording, ANoteOffFollowsItsNoteOnWhenTheTransposerMoves) {
  Rig rig(256);  // 5.12 ticks a block
  Song song = quarters();
  rig.load(song);
  rig.control.send(Transpose{0x0200, 2});
  rig.control.send(RecordWhole{0, 0, 0x0201, 0, 0, 9, 0});
  rig.blocks(10);
  rig.player.record_input(pack(0x90, 64, 90), 0, Player::RIGHT_HAND);  // recorded on 62
  rig.player.record_input(pack(0x90, 66, 91), 0, Player::RIGHT_HAND);  // on 64
  rig.player.record_input(pack(0x99, 38, 92), 0, Player::LEFT_HAND);
  rig.blocks(10);
  rig.control.send(Transpose{0x0200, 0});
  rig.blocks(10);
  rig.player.record_input(pack(0xA0, 66, 30), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0x80, 64, 0), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0x89, 38, 0), 0, Player::LEFT_HAND);
  rig.player.record_input(pack(0x90, 64, 93), 0, Player::RIGHT_HAND);  // struck after the move: on 64
  rig.blocks(10);
  rig.player.record_input(pack(0x80, 66, 0), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0x80, 64, 0), 0, Player::RIGHT_HAND);
  rig.blocks(10);
  rig.control.send(Stop{});
  rig.blocks(1);
  const std::vector<RecMsg> messages = rig.recorded();
  const auto pressure = std::find_if(messages.begin(), messages.end(), [](const RecMsg& m) {
    const auto* midi = std::get_if<rec::Midi>(&m);
    return midi != nullptr && midi->status == 0xA0;
  });
  ASSERT_NE(pressure, messages.end());
  EXPECT_EQ(std::get<rec::Midi>(*pressure).data1, 64) << "pressure on the key its note-on was";

  const take::Take take = take::Take::from_msgs(messages, {}, std::nullopt);
  // (tick, length, key) of each track's notes, ticks within one.
  const auto notes = [&](u8 track) {
    std::vector<std::array<u64, 3>> out;
    for (const Note& n : take.tracks[track].notes) out.push_back({n.tick, n.len, n.key});
    return out;
  };
  const auto near = [](const std::vector<std::array<u64, 3>>& got, const std::vector<std::array<u64, 3>>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
      for (std::size_t j = 0; j < 2; ++j)
        if (got[i][j] + 1 < want[i][j] || got[i][j] > want[i][j] + 1) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
      if (got[i][2] != want[i][2]) return false;
    return true;
  };
  using Notes = std::vector<std::array<u64, 3>>;
  EXPECT_PRED2(near, notes(0), (Notes{{51, 102, 62}, {51, 153, 64}, {153, 51, 64}}));
  EXPECT_PRED2(near, notes(9), (Notes{{51, 102, 38}}));
}

// A release of every note ends the take's open notes and pedals at the position, as the slots let them go: a key
// pressed twice owes two releases, a pedal already up owes none, and the keys' own note-offs later record nothing.
TEST(SongRecording, AReleaseOfEveryNoteEndsTheTakesOpenNotesAndPedals) {
  Rig rig(256);
  rig.load(quarters());
  rig.control.send(RecordWhole{0, 0, 0x0003, 0, 0, 1, 0});
  rig.blocks(10);
  rig.player.record_input(pack(0x90, 60, 100), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0x90, 60, 90), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0x90, 48, 80), 0, Player::LEFT_HAND);
  rig.player.record_input(pack(0xB0, 64, 127), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0xB0, 66, 100), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0xB0, 66, 10), 0, Player::RIGHT_HAND);  // half up: not yet fully up
  rig.player.record_input(pack(0xB0, 67, 64), 0, Player::LEFT_HAND);
  (void)rig.recorded();
  rig.blocks(10);
  const u64 at = rig.control.status().position.load();
  rig.player.release_keys();
  const std::vector<RecMsg> expected = {rec::Midi{0, 0x80, 60, 0, 0, at}, rec::Midi{0, 0x80, 60, 0, 0, at},
                                        rec::Midi{0, 0xB0, 64, 0, 0, at}, rec::Midi{0, 0xB0, 66, 0, 0, at},
                                        rec::Midi{1, 0x80, 48, 0, 0, at}, rec::Midi{1, 0xB0, 67, 0, 0, at}};
  EXPECT_EQ(rig.recorded(), expected);
  rig.player.record_input(pack(0x80, 60, 0), 0, Player::RIGHT_HAND);
  rig.player.record_input(pack(0x80, 48, 0), 0, Player::LEFT_HAND);
  rig.player.release_keys();
  EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{});
}

// A lost input's release also centres the wheel the take holds bent, after the notes and the pedals, so that the
// take plays back as it was heard; so is a bend kept for a take about to begin. PANIC leaves the wheel as it is.
TEST(SongRecording, ALostInputCentresTheTakesBentWheelAndPanicLeavesIt) {
  for (const bool lost : {true, false}) {
    SCOPED_TRACE(lost ? "the input lost" : "PANIC");
    {
      Rig rig(256);
      rig.load(quarters());
      rig.control.send(RecordWhole{0, 0, 0x0003, 0, 0, 1, 0});
      rig.blocks(10);
      rig.player.record_input(pack(0x90, 60, 100), 0, Player::RIGHT_HAND);
      rig.player.record_input(pack(0xB0, 64, 127), 0, Player::RIGHT_HAND);
      rig.player.record_input(pack(0xE0, 0x00, 0x70), 0, Player::RIGHT_HAND);
      rig.player.record_input(pack(0xE0, 0x00, 0x20), 0, Player::LEFT_HAND);
      rig.player.record_input(pack(0xE0, 0x03, 0x40), 0, Player::LEFT_HAND);  // at rest
      (void)rig.recorded();
      rig.blocks(10);
      const u64 at = rig.control.status().position.load();
      rig.player.release_keys(lost);
      std::vector<RecMsg> expected = {rec::Midi{0, 0x80, 60, 0, 0, at}, rec::Midi{0, 0xB0, 64, 0, 0, at}};
      if (lost) expected.push_back(rec::Midi{0, 0xE0, 0x00, 0x40, 0, at});
      EXPECT_EQ(rig.recorded(), expected);
    }
    {
      // In the count-in's last beat: the bend is kept for the take's start.
      Rig rig(256);
      rig.load(quarters());
      rig.control.send(RecordWhole{0, 0, 0x0001, 0, 0, 0, 1});
      rig.blocks(329);
      rig.player.record_input(pack(0xE0, 0x00, 0x70), 0, Player::RIGHT_HAND);
      rig.player.release_keys(lost);
      rig.blocks(47);
      EXPECT_EQ(rig.recorded(), (std::vector<RecMsg>{rec::TakeStart{0}, rec::Midi{0, 0xE0, 0x00, u8(lost ? 0x40 : 0x70), 0, 0}}));
    }
  }
}

TEST(SongRecording, RecordingNeedsSongDataAndArmedTracks) {
  Rig rig(256);
  rig.control.send(RecordWhole{0, 0, 0x0001, 0, 0, 0, 0});
  rig.blocks(1);
  EXPECT_FALSE(rig.control.status().recording.load()) << "without song data the recording is cancelled";
  rig.load(quarters());
  rig.control.send(RecordWhole{0, 0, 0x0002, 0, 0, 0, 0});
  rig.blocks(1);
  rig.player.record_input(pack(0x90, 60, 100), 0, Player::RIGHT_HAND);  // track 0 is not armed
  rig.player.push_rec(0, 5, 1, pack(0x90, 61, 100), rec::PLAYER);
  rig.player.push_rec(0, 6, 1, pack(0x80, 62, 0), rec::PLAYER);  // a release of a note never recorded
  const std::vector<RecMsg> expected = {rec::TakeStart{0}, rec::Midi{1, 0x90, 61, 100, 0, 5}};
  EXPECT_EQ(rig.recorded(), expected);
}

}  // namespace
}  // namespace song_engine

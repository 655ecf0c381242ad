// Step recording: the player's step triggers and keys on the audio thread, StepRec and StepEdit on the GUI thread.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/controller_runs.h"
#include "song-engine/step.h"
#include "song-engine/tests/rig.h"
#include "sty-format/tests/builder.h"

namespace song_engine::step {
namespace {

using namespace song_engine::testing;
using engine::event::pack;
using to_player::StepTrigger;

// Drives the two sides of step entry separately. The trigger and key tests send settings through
// rig.control, render a block so that they are in force, then call rig.player directly and read
// its messages with rig.recorded(), which gives only what came since the last call. The StepRec
// and StepEdit tests need no rig: they feed keys and actions at 480 ticks per quarter and compare
// the returned edits and the cursor, or apply an edit to notes.
rec::StepKey down(u8 key, u8 velocity = 100) { return {0x90, key, velocity}; }
rec::StepKey up(u8 key) { return {0x80, key, 0}; }

TEST(StepTriggers, MatchingFiringAndSwallowing) {
  Rig rig;
  // A trigger's place in the array is the action it fires: 0 rest, 1 tie, 2 back. Channels count
  // from 0, so channel 9 matches status 0x99.
  const std::array<StepTrigger, 3> triggers = {StepTrigger{StepTrigger::CONTROLLER, 0, 20},
                                               StepTrigger{StepTrigger::NOTE, 9, 36},
                                               StepTrigger{StepTrigger::PROGRAM, 1, 5}};
  rig.control.send(to_player::StepTriggers{triggers});
  rig.control.send(to_player::StepMode{1});
  rig.blocks(1);
  struct Case {
    std::string name;
    u32 message;
    bool consumed;
    std::vector<RecMsg> sent;
  };
  // The cases run in order on one player, so a row can depend on the one before: the 63 is the
  // rest of the press that the 64 began.
  const std::vector<Case> cases = {
      {"controller at 64 fires rest", pack(0xB0, 20, 64), true, {rec::StepAction{0}}},
      {"controller at 63 is swallowed", pack(0xB0, 20, 63), true, {}},
      {"another controller passes", pack(0xB0, 21, 127), false, {}},
      {"a controller on another channel passes", pack(0xB1, 20, 127), false, {}},
      {"the note fires tie", pack(0x99, 36, 90), true, {rec::StepAction{1}}},
      {"its note-off is swallowed", pack(0x89, 36, 0), true, {}},
      {"its velocity-0 note-on is swallowed", pack(0x99, 36, 0), true, {}},
      {"pressure on the trigger key passes", pack(0xA9, 36, 10), false, {}},
      {"the program fires back", pack(0xC1, 5, 0), true, {rec::StepAction{2}}},
      {"another key passes", pack(0x99, 37, 90), false, {}},
  };
  for (const Case& c : cases) {
    // Taking a message and acting on it are separate results: a swallowed message returns true and
    // sends nothing.
    EXPECT_EQ(rig.player.step_control(c.message), c.consumed) << c.name;
    EXPECT_EQ(rig.recorded(), c.sent) << c.name;
  }
  rig.control.send(to_player::StepMode{0});
  rig.blocks(1);
  EXPECT_FALSE(rig.player.step_control(pack(0xB0, 20, 127))) << "not in step mode";
}

// Learning runs here before step mode is switched on, and a message that does not suit leaves it
// waiting for the next.
TEST(StepTriggers, LearningMovesABindingAndNeedsASuitableMessage) {
  Rig rig;
  // Key 60 starts out bound to slot 0, so learning it for slot 2 has to take it away from there.
  rig.control.send(to_player::StepTriggers{{StepTrigger{StepTrigger::NOTE, 0, 60}, StepTrigger{}, StepTrigger{}}});
  rig.control.send(to_player::LearnTrigger{2});
  rig.blocks(1);
  EXPECT_EQ(rig.control.status().learning.load(), 2u);
  EXPECT_FALSE(rig.player.step_control(pack(0xB0, 7, 63))) << "a controller at 63 is not learned";
  EXPECT_FALSE(rig.player.step_control(pack(0x80, 60, 0)));
  // A note-on of velocity 1 is enough; the threshold of 64 applies to controllers.
  EXPECT_TRUE(rig.player.step_control(pack(0x90, 60, 1)));
  EXPECT_EQ(rig.recorded(), (std::vector<RecMsg>{rec::TriggerLearned{2, StepTrigger::NOTE, 0, 60}}));
  rig.blocks(1);
  EXPECT_EQ(rig.control.status().learning.load(), SongStatus::NOT_LEARNING);
  rig.control.send(to_player::StepMode{1});
  rig.blocks(1);
  EXPECT_TRUE(rig.player.step_control(pack(0x90, 60, 100)));
  // Exactly one action is expected: had slot 0 kept the key, a rest would be sent as well or
  // instead.
  EXPECT_EQ(rig.recorded(), (std::vector<RecMsg>{rec::StepAction{2}})) << "the key now steps back, not rest";
  // 255 is outside the slots 0 to 2 and leaves the player not learning.
  rig.control.send(to_player::LearnTrigger{255});
  rig.blocks(1);
  EXPECT_EQ(rig.control.status().learning.load(), SongStatus::NOT_LEARNING);
}

// The sustain as a step trigger steps once per press, however the controller sends its presses (a switch pedal, a
// button that sends no release, a continuous pedal, a foot resting near half): the rest of a press and its lift are
// taken without an action. Learning takes a press, not a lift it began under, also when the controller was left
// down at 127 (a button, a lift unheard), and the rest of the learned press steps nothing.
TEST(StepTriggers, AControllerStepsOncePerPress) {
  // One way for the trigger to get its binding, and the values the pedal sent around that moment.
  struct How {
    const char* name;
    bool learned;
    std::vector<u8> before;  // values that went on before learning began
    std::vector<u8> lift;    // values played after learning began, before the run
  };
  // In the last row 90 is above 64 but belongs to the press begun at 127, so it must not be
  // learned.
  const How hows[] = {{"bound", false, {}, {}},
                      {"learned", true, {}, {}},
                      {"learned after the sustain went on at 127", true, {127}, {}},
                      {"learned while the sustain went on down and up", true, {127}, {90, 40, 0}}};
  const StepTrigger sustain{StepTrigger::CONTROLLER, 0, 64};
  for (u8 slot = 0; slot < 3; ++slot) {
    for (const engine::event::testing::ControllerRun& run : engine::event::testing::controller_runs()) {
      for (const How& how : hows) {
        SCOPED_TRACE(std::string("step action ") + std::to_string(slot) + ", " + run.name + ", " + how.name);
        Rig rig;
        // Step mode is on before the early values, so they pass only because nothing is bound to
        // the controller yet.
        rig.control.send(to_player::StepMode{1});
        rig.blocks(1);
        for (const u8 value : how.before)
          EXPECT_FALSE(rig.player.step_control(pack(0xB0, 64, value))) << "not bound yet: it goes on";
        if (how.learned) {
          rig.control.send(to_player::LearnTrigger{slot});
        } else {
          std::array<StepTrigger, 3> triggers{};
          triggers[slot] = sustain;
          rig.control.send(to_player::StepTriggers{triggers});
        }
        rig.blocks(1);

        // The lift goes in front of the run, so every index into the run shifts by its length:
        // with the lift 90, 40, 0, a press at index 0 of the run is value 3.
        std::vector<u8> values = how.lift;
        values.insert(values.end(), run.values.begin(), run.values.end());
        // Each message is kept with the index of the value that caused it, so an action sent at
        // the wrong point of a press fails even if the count is right.
        std::vector<std::pair<std::size_t, RecMsg>> sent;
        std::size_t consumed = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
          consumed += rig.player.step_control(pack(0xB0, 64, values[i]));
          for (const RecMsg& m : rig.recorded()) sent.emplace_back(i, m);
        }
        const std::size_t first = how.lift.size() + run.presses.front();
        std::vector<std::pair<std::size_t, RecMsg>> expected;
        // The press that is learned reports the binding and does not step; a bound trigger steps
        // on its first press already.
        if (how.learned) expected.emplace_back(first, rec::TriggerLearned{slot, StepTrigger::CONTROLLER, 0, 64});
        else expected.emplace_back(first, rec::StepAction{slot});
        for (auto press = run.presses.begin() + 1; press != run.presses.end(); ++press)
          expected.emplace_back(how.lift.size() + *press, rec::StepAction{slot});
        EXPECT_EQ(sent, expected);
        if (!how.learned) {
          EXPECT_EQ(consumed, values.size()) << "a trigger takes every value, also those that step nothing";
          continue;
        }
        // What comes before the learned press goes on. After it, the trigger takes every value but the 0 that lets
        // go of a value above 0 that went on before, once.
        std::vector<u8> went_on = how.before;
        went_on.insert(went_on.end(), values.begin(), values.begin() + std::ptrdiff_t(first));
        // Whatever received the last passed value still holds it if it was above 0, so it needs a
        // 0 to let go.
        const bool left_on = !went_on.empty() && went_on.back() != 0;
        const bool lifted = std::find(values.begin() + std::ptrdiff_t(first), values.end(), 0) != values.end();
        // For example, with 127 sent before learning and a run of 127, 0 pressed at index 0, there
        // are 2 values, none before the press, and the 0 goes on, so 1 is consumed.
        EXPECT_EQ(consumed, values.size() - first - (left_on && lifted ? 1 : 0));
      }
    }
  }
}

TEST(StepKeys, OnlyWhileStoppedAndNotRecording) {
  Rig rig;
  Song song = empty_song(480);
  // Gives Play a song to run through; the last check holds only while it is still playing.
  add_quarters(song, 0, 0, 8);
  rig.load(song);
  rig.control.send(to_player::StepMode{1});
  rig.blocks(1);
  rig.player.step_key(pack(0x93, 60, 90));
  rig.player.step_key(pack(0xB0, 1, 90));
  // The key keeps its status byte with the channel, here 3, and the controller message sends
  // nothing.
  EXPECT_EQ(rig.recorded(), (std::vector<RecMsg>{rec::StepKey{0x93, 60, 90}}));
  rig.control.send(to_player::Play{});
  rig.blocks(1);
  rig.player.step_key(pack(0x90, 60, 90));
  EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{}) << "playing";
}

// A release of every note reaches step entry after the keys played before it.
TEST(StepKeys, AReleaseOfEveryNoteFollowsTheKeysInStepModeAlone) {
  Rig rig;
  rig.control.send(to_player::StepMode{1});
  rig.blocks(1);
  rig.player.step_key(pack(0x90, 62, 90));
  rig.player.release_keys();
  // Order matters: if the release came first, key 62 would be left held in step entry.
  EXPECT_EQ(rig.recorded(), (std::vector<RecMsg>{rec::StepKey{0x90, 62, 90}, rec::StepKey::release_all()}));
  rig.control.send(to_player::StepMode{0});
  rig.blocks(1);
  rig.player.release_keys();
  EXPECT_EQ(rig.recorded(), std::vector<RecMsg>{}) << "not in step mode";
}

// Keys held when every note was released are forgotten: the chord being held is dropped, the forgotten keys' own
// releases do nothing, and the next chord is a step of its own.
TEST(StepRec, ForgottenKeysNeverReachAStep) {
  StepRec rec;
  rec.input(down(65), 480);
  rec.input(down(62), 480);
  rec.input(down(69), 480);
  // A key let go stays in the chord while others are down, which is why 69 is still among the
  // forgotten keys.
  rec.input(up(69), 480);
  // The keys come back in ascending order, not in the order 65, 62, 69 in which they were played.
  EXPECT_EQ(rec.forget_keys(), (std::vector<u8>{62, 65, 69}));
  EXPECT_TRUE(rec.chord.empty());
  for (u8 key : {62, 65}) EXPECT_EQ(rec.input(up(key), 480), std::nullopt);
  rec.input(down(60), 480);
  const auto edit = rec.input(up(60), 480);
  ASSERT_TRUE(edit);
  ASSERT_EQ(edit->add.size(), 1u);
  EXPECT_EQ(edit->add[0].key, 60);
  // Tick 0 shows that the dropped chord did not move the cursor.
  EXPECT_EQ(edit->add[0].tick, 0u);
  EXPECT_EQ(rec.forget_keys(), std::vector<u8>{}) << "nothing held";
}

TEST(StepRec, ChordsLengthsAndGates) {
  struct Case {
    std::string name;
    // Inputs of a row: gate 0, 1 and 2 give 50, 80 and 100 per cent of the step, and room is the
    // ticks from the cursor to the limit.
    u8 note_value;
    bool dotted, triplet;
    u8 gate;
    bool limited;
    u64 room;
    // How far the cursor moves, and how long the written notes are.
    u64 step, note;
  };
  // Dotted is 480 * 3/2 = 720, triplet 480 * 2/3 = 320, and both together 480 again. The limit
  // cuts the step before the gate applies: 480 becomes 100, and 80 per cent of that is 80.
  const std::vector<Case> cases = {
      {"quarter", QUARTER, false, false, 2, false, 0, 480, 480},
      {"dotted", QUARTER, true, false, 2, false, 0, 720, 720},
      {"triplet", QUARTER, false, true, 2, false, 0, 320, 320},
      {"dotted triplet", QUARTER, true, true, 2, false, 0, 480, 480},
      {"gate 50", QUARTER, false, false, 0, false, 0, 480, 240},
      {"limited", QUARTER, false, false, 2, true, 100, 100, 100},
      {"limited at 80 per cent", QUARTER, false, false, 1, true, 100, 100, 80},
      {"values above 5 count as 5", 9, false, false, 2, false, 0, 60, 60},
  };
  for (const Case& c : cases) {
    StepRec rec;
    rec.cursor = 960;
    rec.note_value = c.note_value;
    rec.dotted = c.dotted;
    rec.triplet = c.triplet;
    rec.gate = c.gate;
    rec.limited = c.limited;
    // In the unlimited rows room is 0, so the end lies on the cursor and must be ignored.
    rec.end = 960 + c.room;
    rec.track = 3;
    EXPECT_EQ(rec.input(down(67, 80), 480), std::nullopt);
    EXPECT_EQ(rec.input(down(60, 1), 480), std::nullopt);
    EXPECT_EQ(rec.input(down(64, 127), 480), std::nullopt);
    EXPECT_EQ(rec.input(up(64), 480), std::nullopt);
    // Key 64 keeps the 127 of its first press; the 50 is not used.
    EXPECT_EQ(rec.input(down(64, 50), 480), std::nullopt) << "pressed again: still one note";
    EXPECT_EQ(rec.input(up(60), 480), std::nullopt);
    EXPECT_EQ(rec.input(up(64), 480), std::nullopt);
    // Only the release of the last held key yields the edit, with the notes in key order whatever
    // order they were played in.
    const auto edit = rec.input(up(67), 480);
    ASSERT_TRUE(edit) << c.name;
    const std::vector<Note> notes = {{960, c.note, 60, 1, 3, 0}, {960, c.note, 64, 127, 3, 0}, {960, c.note, 67, 80, 3, 0}};
    EXPECT_EQ(*edit, (StepEdit{{}, notes, 3})) << c.name;
    // The cursor moves by the step and not by the note: at gate 50 the note is 240 long but the
    // cursor goes from 960 to 1440.
    EXPECT_EQ(rec.cursor, 960 + c.step) << c.name;
  }
}

TEST(StepRec, FixedVelocityAndAFullLimit) {
  StepRec rec;
  rec.fixed_velocity = true;
  rec.velocity = 90;
  rec.input(down(60, 20), 480);
  EXPECT_EQ(rec.input(up(60), 480)->add.front().vel, 90);
  rec.limited = true;
  // With the end on the cursor the step has no ticks left.
  rec.end = rec.cursor;
  rec.input(down(62), 480);
  EXPECT_EQ(rec.input(up(62), 480), std::nullopt) << "no room left: the chord is dropped";
  EXPECT_TRUE(rec.chord.empty());
}

// Follows one cursor through 0, 480, 960, 1440, 960 and 0, so each check depends on the actions
// before it.
TEST(StepRec, RestTieAndBack) {
  StepRec rec;
  rec.cursor = 0;
  EXPECT_EQ(rec.action(rec::StepAction::TIE, 480), std::nullopt) << "nothing to tie";
  rec.input(down(60), 480);
  const auto first = rec.input(up(60), 480);
  ASSERT_TRUE(first);
  const auto tie = rec.action(rec::StepAction::TIE, 480);
  ASSERT_TRUE(tie);
  // A tie is a replacement: the edit removes the note as last written and adds the longer one.
  EXPECT_EQ(tie->remove, first->add);
  // The first note has the default gate, 480 * 80 / 100 = 384; the tie adds a whole ungated step,
  // giving 864.
  EXPECT_EQ(tie->add.front().len, 480u * 80 / 100 + 480);
  EXPECT_EQ(rec.cursor, 960u);
  EXPECT_EQ(rec.action(rec::StepAction::REST, 480), std::nullopt);
  EXPECT_EQ(rec.cursor, 1440u);
  EXPECT_EQ(rec.action(rec::StepAction::BACK, 480), std::nullopt) << "back over a rest returns nothing";
  EXPECT_EQ(rec.cursor, 960u);
  const auto back = rec.action(rec::StepAction::BACK, 480);
  ASSERT_TRUE(back);
  // Back takes the tied note away whole and returns over both its steps, from 960 to 0, not just
  // over the tie.
  EXPECT_EQ(back->remove, tie->add);
  EXPECT_EQ(rec.cursor, 0u);
  EXPECT_EQ(rec.action(rec::StepAction::TIE, 480), std::nullopt) << "tie right after back with no step left";
  EXPECT_EQ(rec.action(rec::StepAction::BACK, 480), std::nullopt);
}

TEST(StepEdit, AppliesToASongTrackAndANoteList) {
  Song song = empty_song(480);
  song.set_notes(2, {Note{0, 480, 60, 100, 2, 0}, Note{0, 480, 60, 50, 2, 0}});
  // The note to remove differs in velocity and track from those in the song, so only tick, length
  // and key can match it. Track 0x12 lands on track 2, its low four bits.
  const StepEdit edit{{Note{0, 480, 60, 1, 9, 0}}, {Note{480, 240, 62, 90, 2, 0}}, 0x12};
  edit.apply(song);
  const auto notes = song.tracks[2].notes(song.end_tick());
  ASSERT_EQ(notes.size(), 2u) << "one of the two equal notes goes";
  EXPECT_EQ(notes[1], (Note{480, 240, 62, 90, 2, 0}));
  std::vector<Note> list = {Note{0, 480, 60, 1, 0, 0}, Note{0, 480, 61, 1, 0, 0}};
  // A plain list has no track to choose, so the added note goes in with its own track 2 beside
  // notes of track 0.
  edit.apply_to(list);
  EXPECT_EQ(list, (std::vector<Note>{Note{0, 480, 61, 1, 0, 0}, Note{480, 240, 62, 90, 2, 0}}));
}

}  // namespace
}  // namespace song_engine::step

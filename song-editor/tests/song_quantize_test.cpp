// Quantizing and levelling the edited song track: all notes or the selection, one undo step each, the message.

#include <gtest/gtest.h>

#include "song-editor/document.h"
#include "song-editor/song_quantize.h"

namespace style_editor::song {
namespace {

using sty_format::edit::Note;

// A song whose track 3 holds the notes; track 3 edited.
SongState song_with(std::vector<Note> notes) {
  SongState state;
  // At 120 BPM in 4/4 the song starts without notes. Track indices count from 0, so index 2 here
  // is track 3.
  state.song = empty_song(120, 4, 4);
  state.song->set_notes(2, std::move(notes));
  // The tests dereference history even where no undo step is expected, so it has to exist before
  // the first edit.
  state.history.emplace();
  state.track = 2;
  return state;
}

std::vector<std::uint8_t> velocities(const SongState& state) {
  std::vector<std::uint8_t> out;
  // The velocities come out in the order of track_notes, so the expected lists can be written in
  // that order.
  for (const Note& n : track_notes(state)) out.push_back(n.vel);
  return out;
}

TEST(SongQuantize, LevelsTowardsTheRoundedMeanOrAValue) {
  struct Case {
    const char* name;
    quantize::VelocityLevel level;
    std::vector<std::uint8_t> expected;
    std::string message;
  };
  // The velocities 40, 60 and 81 add up to 181, so their mean is 60.33 and the target is 60. Half
  // strength takes 40 to 50 and 81 to 70.5, which ends as 71. Strength 3 taken literally would
  // send 40 to 40 + 3 * (1 - 40) = -77, so it is limited for the notes, while the message still
  // prints the 300 % that was set.
  for (const Case& c : std::vector<Case>{
           {"to the mean 60.33", {1.0, quantize::VelocityLevel::Mean{}}, {60, 60, 60}, "Velocity выровнена: нот 3, к 60, сила 100 %"},
           {"half way: 70.5 rounds away from zero", {0.5, quantize::VelocityLevel::Mean{}}, {50, 60, 71},
            "Velocity выровнена: нот 3, к 60, сила 50 %"},
           {"to a value", {1.0, quantize::VelocityLevel::Value{96}}, {96, 96, 96}, "Velocity выровнена: нот 3, к 96, сила 100 %"},
           {"strength beyond 1 acts as 1", {3.0, quantize::VelocityLevel::Value{1}}, {1, 1, 1},
            "Velocity выровнена: нот 3, к 1, сила 300 %"},
       }) {
    SCOPED_TRACE(c.name);
    SongState state = song_with({{0, 100, 60, 40}, {480, 100, 62, 60}, {960, 100, 64, 81}});
    state.velocity = c.level;
    std::vector<std::string> messages;
    song_level_velocity(state, false, messages);
    EXPECT_EQ(velocities(state), c.expected);
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    // The label is read from the top of the undo history, which shows that levelling was recorded
    // as an edit.
    EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("выровнять velocity"));
  }
}

TEST(SongQuantize, TheSelectionScopeKeepsTheRestAndFollowsTheMovedNotes) {
  SongState state = song_with({{10, 100, 60, 40}, {490, 100, 62, 60}, {1000, 100, 64, 81}});
  // A selection entry identifies a note by tick and key among other fields, so moving a note
  // changes its identity. The note at tick 10 is left out on purpose.
  state.roll.selection = {{490, 62, 2}, {1000, 64, 2}};
  song_quantize(state, true);  // sixteenths: 490 → 480, 1000 → 960
  EXPECT_EQ(track_notes(state), (std::vector<Note>{{10, 100, 60, 40, 2}, {480, 100, 62, 60, 2}, {960, 100, 64, 81, 2}}));
  // Without this update the selection would still name ticks 490 and 1000, where no note stands
  // any more.
  EXPECT_EQ(state.roll.selection, (piano::Selection{{480, 62, 2}, {960, 64, 2}}));
  EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("квантизация"));

  // All notes: the selection stays as it was.
  song_quantize(state, false);
  // Tick 10 is nearer to 0 than to 120, so the note that the first call spared now moves. The
  // other two are on the grid already, and their selection entries stay valid.
  EXPECT_EQ(track_notes(state).front().tick, 0u);
  EXPECT_EQ(state.roll.selection, (piano::Selection{{480, 62, 2}, {960, 64, 2}}));

  // Levelling the selection leaves the other note alone.
  std::vector<std::string> messages;
  song_level_velocity(state, true, messages);
  // The mean covers the two selected notes: (60 + 81) / 2 = 70.5, rounded to 71. The 40 neither
  // changes nor counts towards it.
  EXPECT_EQ(velocities(state), (std::vector<std::uint8_t>{40, 71, 71}));
  EXPECT_EQ(messages, std::vector<std::string>{"Velocity выровнена: нот 2, к 71, сила 100 %"});
}

TEST(SongQuantize, NothingToDoRecordsNothing) {
  SongState empty = song_with({});
  song_quantize(empty, false);
  std::vector<std::string> messages;
  song_level_velocity(empty, false, messages);
  EXPECT_FALSE(empty.history->can_undo());
  EXPECT_TRUE(messages.empty());

  // A note exists here but none is selected. The selection scope must then do nothing and must not
  // fall back to the whole track.
  SongState unselected = song_with({{0, 100, 60, 40}});
  song_level_velocity(unselected, true, messages);  // an empty selection
  song_quantize(unselected, true);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(unselected.history->can_undo());

  // Levelling notes already level: the message, no step.
  SongState level = song_with({{0, 100, 60, 64}, {480, 100, 62, 64}});
  // The mean of 64 and 64 is 64, so no velocity changes. The user still gets an answer to the
  // click, but an undo step without effect would be a trap in the history.
  song_level_velocity(level, false, messages);
  EXPECT_EQ(messages, std::vector<std::string>{"Velocity выровнена: нот 2, к 64, сила 100 %"});
  EXPECT_FALSE(level.history->can_undo());
}

TEST(SongQuantize, OneFrameOfThePanelLevelsOnceWithTheLaterScope) {
  SongState state = song_with({{0, 100, 60, 40}, {480, 100, 62, 60}, {960, 100, 64, 80}});
  state.roll.selection = {{0, 60, 2}, {480, 62, 2}};
  std::vector<std::string> messages;
  quantize::PanelClicks clicks;
  // Two clicks arrive in one frame, and the single message for two notes shows that the
  // selection's scope was used. Its mean is (40 + 60) / 2 = 50, whereas all three notes would give
  // 60.
  clicks.preset = true;
  clicks.level_selection = true;
  run_song_quantize_panel(state, clicks, messages);
  EXPECT_EQ(messages, std::vector<std::string>{"Velocity выровнена: нот 2, к 50, сила 100 %"});
  EXPECT_EQ(state.history->undo_steps().size(), 1u);

  // While a take exists, both clicks must be ignored. The copy of the song taken below proves that
  // no note moved.
  state.take.emplace();
  clicks = {};
  clicks.quantize_all = clicks.level_all = true;
  const auto before = *state.song;
  run_song_quantize_panel(state, clicks, messages);
  EXPECT_EQ(*state.song, before);
  // The one message is left over from the first half, so the refused clicks add none.
  EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace style_editor::song

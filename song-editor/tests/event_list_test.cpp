// The event list without a window: its rows, the texts and values of its cells, and the actions of a frame applied
// as undo steps or jumps, with the locate read back from the song player's real command ring.

#include <functional>
#include <variant>

#include <gtest/gtest.h>

#include "song-editor/document.h"
#include "song-editor/event_list.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor::song {
namespace {

using namespace songedit;
namespace sp = song_engine::to_player;
using song_format::ChannelMessage;
using style_editor::testing::EditorRig;
using style_editor::testing::messages_of;
using sty_format::edit::Note;

// Track 3: notes at 0 and 480, a modulation at 480, a program at 0, a bend, channel and key pressure, a volume.
SongState made_song() {
  // Events go in out of tick order (480 before 0), so a test that sees them sorted knows the list
  // did the sorting, not the fixture.
  SongState state;
  state.song = empty_song(120, 4, 4);
  // Note fields run tick, length, key, velocity. The velocities 90 and 100 are the starting values
  // the edit tests change.
  state.song->set_notes(2, {{0, 240, 60, 90}, {480, 240, 64, 100}});
  state.song->add_channel_events(2, std::vector<ChannelMessage>{{480, 0xB0, 1, 20}, {0, 0xC0, 4, 0}, {900, 0xE0, 0, 64},
                                                                {1000, 0xD0, 30, 0}, {1100, 0xA0, 61, 40}, {1200, 0xB0, 7, 99}});
  // Row actions are recorded as undo steps, so a state built by hand needs a history before
  // apply_row_action is used on it.
  state.history.emplace();
  // Tracks count from 0 here, so index 2 is the third track and has to match the index given to
  // set_notes and add_channel_events above.
  state.track = 2;
  return state;
}

// The rows as (tick, status) with notes as status 0x90.
std::vector<std::pair<std::uint64_t, std::uint8_t>> listed(const EventListFrame& frame) {
  std::vector<std::pair<std::uint64_t, std::uint8_t>> out;
  for (const Row& row : frame.rows) {
    // A row is either a note or an event. The channel bits are masked off the event's status, so
    // 0xE2 is listed as 0xE0 and the expected lists need no channel.
    if (const auto* note = std::get_if<NoteRow>(&row)) out.emplace_back(note->note.tick, 0x90);
    else out.emplace_back(std::get<EventRow>(row).tick, std::uint8_t(std::get<EventRow>(row).status & 0xF0));
  }
  return out;
}

// Returns a copy, so callers may pass a temporary frame and keep the row afterwards. The first
// match wins, and the status is compared without its channel.
EventRow event_at(const EventListFrame& frame, std::uint64_t tick, std::uint8_t type) {
  for (const Row& row : frame.rows)
    if (const auto* e = std::get_if<EventRow>(&row); e && e->tick == tick && (e->status & 0xF0) == type) return *e;
  // Throwing stops a test that relies on a missing row, and also lets a test prove a deletion by
  // expecting the exception.
  throw std::runtime_error("no such row");
}

TEST(EventList, RowsByTheFiltersNotesFirstAtATick) {
  SongState state = made_song();
  // A fresh state hides notes and shows the other kinds, so the two notes are missing here while
  // all six events appear in tick order.
  EXPECT_EQ(listed(event_list_frame(state)), (std::vector<std::pair<std::uint64_t, std::uint8_t>>{
                                                 {0, 0xC0}, {480, 0xB0}, {900, 0xE0}, {1000, 0xD0}, {1100, 0xA0}, {1200, 0xB0}}));
  state.ev_show_notes = true;
  // With these three off, channel pressure (0xD0) and key pressure (0xA0) remain: a single
  // aftertouch flag governs both.
  state.ev_show_cc = state.ev_show_bend = state.ev_show_program = false;
  EXPECT_EQ(listed(event_list_frame(state)), (std::vector<std::pair<std::uint64_t, std::uint8_t>>{
                                                 {0, 0x90}, {480, 0x90}, {1000, 0xD0}, {1100, 0xA0}}));
  state.ev_show_cc = state.ev_show_program = true;
  state.ev_show_aftertouch = false;
  // Ticks 0 and 480 each hold a note and an event, which checks the tie rule: the note comes
  // before the program at 0 and before the controller at 480. The bend at 900 is still hidden.
  EXPECT_EQ(listed(event_list_frame(state)), (std::vector<std::pair<std::uint64_t, std::uint8_t>>{
                                                 {0, 0x90}, {0, 0xC0}, {480, 0x90}, {480, 0xB0}, {1200, 0xB0}}));

  // A track of notes alone lists nothing until the notes are shown.
  SongState notes_only = made_song();
  notes_only.track = 20;  // the last track
  notes_only.song->set_notes(15, {{0, 10, 60, 1}});
  // Track 20 is past the end, and the frame reports 15: the index is clamped to the last track
  // instead of giving an empty or failing frame.
  EXPECT_EQ(event_list_frame(notes_only).track, 15);
  EXPECT_TRUE(event_list_frame(notes_only).rows.empty());
  notes_only.ev_show_notes = true;
  EXPECT_EQ(event_list_frame(notes_only).rows.size(), 1u);
}

TEST(EventList, CellTexts) {
  SongState state = made_song();
  EXPECT_EQ(event_position_text(SongFacts(*state.song), 0), "  1:1:000");
  // A 4/4 bar at 480 ticks a quarter is 1920 ticks, so four full bars, one beat and 10 ticks give
  // bar 5, beat 2, tick 010. The bar number is padded to three places to keep the column aligned.
  EXPECT_EQ(event_position_text(SongFacts(*state.song), 4 * 1920 + 480 + 10), "  5:2:010");
  // The button uses the same position format without the padding, and with no player attached it
  // offers the start of the song.
  EXPECT_EQ(add_button_text(state), "Добавить в 1:1:000");
  for (const auto& [status, name] : std::vector<std::pair<std::uint8_t, std::string>>{
           {0xA3, "Poly AT"}, {0xB0, "CC"}, {0xC0, "Program"}, {0xD5, "Aftertouch"}, {0xE0, "Pitch Bend"}})
    EXPECT_EQ(event_type_name(status), name);
  // The octave is key / 12 - 2: 60 gives 5 - 2 = 3 with remainder 0, hence C3, and 127 gives 10 -
  // 2 = 8 with remainder 7, hence G8.
  EXPECT_EQ(note_key_label(60), "C3 (60)");
  EXPECT_EQ(note_key_label(0), "C-2 (0)");
  EXPECT_EQ(note_key_label(127), "G8 (127)");
  EXPECT_EQ(note_key_label(63), "D#3 (63)");
  EXPECT_EQ(note_key_label(70), "A#3 (70)");
  // Name and suffix are independent: 1 and 64 have a name alone, 96 has the suffix without a name,
  // and 3 and 102 have neither and give an empty text. The status carries a channel (0xB2), which
  // must not disturb the lookup.
  for (const auto& [controller, label] : std::vector<std::pair<std::uint8_t, std::string>>{
           {7, "Volume ·звук"}, {1, "Modulation"}, {3, ""}, {64, "Sustain"}, {0, "Bank MSB ·звук"}, {123, "All Notes Off ·звук"},
           {96, " ·звук"}, {102, ""}})
    EXPECT_EQ(cc_label(0xB2, controller), label) << int(controller);

  // A step off either end of the key range gives no key instead of staying at the edge, so a
  // caller can tell that there is nowhere to go.
  EXPECT_EQ(stepped_key(0, -1), std::nullopt);
  EXPECT_EQ(stepped_key(127, 1), std::nullopt);
  EXPECT_EQ(stepped_key(126, 1), std::optional<std::uint8_t>(127));
  EXPECT_EQ(stepped_key(1, -1), std::optional<std::uint8_t>(0));

  // The first data byte is the low seven bits: value = data1 + 128 * data2 - 8192. So (0, 64) is
  // 0, (1, 64) is 1 and (127, 127) is 16383 - 8192 = 8191. Each pair is checked in both
  // directions.
  for (const auto& [value, data1, data2] : std::vector<std::tuple<int, int, int>>{{0, 0, 64}, {8191, 127, 127}, {-8192, 0, 0}, {1, 1, 64}}) {
    EXPECT_EQ(bend_value(std::uint8_t(data1), std::uint8_t(data2)), value);
    EXPECT_EQ(bend_data(value), (std::pair<std::uint8_t, std::uint8_t>(data1, data2))) << value;
  }
  // Values beyond the 14-bit range are clamped before they are split into bytes; otherwise they
  // would wrap to an unrelated bend.
  EXPECT_EQ(bend_data(100'000), (std::pair<std::uint8_t, std::uint8_t>(127, 127)));
  EXPECT_EQ(bend_data(-100'000), (std::pair<std::uint8_t, std::uint8_t>(0, 0)));
}

TEST(EventList, DragsOfOneValueAreOneStep) {
  SongState state = made_song();
  state.ev_show_notes = true;
  // Builds the frame anew at each call, so every action below is applied to the rows as the
  // previous action left them.
  const auto frame = [&] { return event_list_frame(state); };
  const auto velocity_of = [&](std::uint64_t index, std::uint8_t velocity) {
    // The note is copied whole and a single field changed, because EditNote carries the complete
    // new note and not a difference.
    Note note = frame().notes.at(index);
    note.vel = velocity;
    return EditNote{index, note, "velocity"};
  };
  // Four edits of the same note under the same label merge into one step, and the last value, 92,
  // is what remains, not the highest.
  for (const std::uint8_t v : {91, 95, 120, 92}) apply_row_action(state, frame(), velocity_of(0, v));
  EXPECT_EQ(state.history->undo_steps().size(), 1u);
  EXPECT_EQ(frame().notes[0].vel, 92);

  Note longer = frame().notes[0];
  longer.len = 300;
  // The same note under another label starts a new step, so undoing the length does not take the
  // velocity drag with it.
  apply_row_action(state, frame(), EditNote{0, longer, "длина нот"});
  // The label is "velocity" again but the note is another one, so this opens a third step; the
  // edit after it joins that step.
  apply_row_action(state, frame(), velocity_of(1, 50));
  apply_row_action(state, frame(), velocity_of(1, 51));
  // An assertion, since the lines below index into the steps and would read past the end if there
  // were fewer.
  ASSERT_EQ(state.history->undo_steps().size(), 3u);
  EXPECT_EQ(state.history->undo_steps()[1].label, "длина нот");
  EXPECT_EQ(state.history->undo_steps()[2].label, "velocity");
  EXPECT_EQ(frame().notes[1].vel, 51);

  // An event's value dragged: one step, its identity kept.
  const EventRow volume = event_at(frame(), 1200, 0xB0);
  // The status, controller, id and tick come from the row read before the drag, and the value
  // alone varies. Three edits raise the count from 3 to 4.
  for (const std::uint8_t value : {100, 101, 102})
    apply_row_action(state, frame(), EditEvent{volume.status, volume.data1, value, volume.id, volume.tick, "значение контроллера"});
  EXPECT_EQ(state.history->undo_steps().size(), 4u);
  EXPECT_EQ(event_at(frame(), 1200, 0xB0).id, volume.id);
  EXPECT_EQ(event_at(frame(), 1200, 0xB0).data2, 102);

  // An index out of this frame's notes does nothing; deleting a note is a step of its own.
  apply_row_action(state, frame(), DeleteNote{7});
  EXPECT_EQ(state.history->undo_steps().size(), 4u);
  apply_row_action(state, frame(), DeleteNote{0});
  EXPECT_EQ(frame().notes.size(), 1u);
  EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("удалить ноту"));
}

TEST(EventList, AddedEventIsSelectedAndATickChangeKeepsTheSelection) {
  SongState state = made_song();
  state.ev_new_kind = 0xE0;
  // new_event only describes the event from the chosen kind. It has no id and no channel yet;
  // applying it stores it in the song, gives it an id and selects it.
  const EditEvent added = new_event(state);
  EXPECT_EQ(added.status, 0xE0);
  EXPECT_EQ(bend_value(added.data1, added.data2), 0);  // the centre
  EXPECT_EQ(added.tick, 0u);                           // no player: the start
  EXPECT_FALSE(added.id);
  apply_row_action(state, event_list_frame(state), added);
  // Must hold before the selection is dereferenced below.
  ASSERT_TRUE(state.event_sel);
  const EventRow bend = event_at(event_list_frame(state), 0, 0xE0);
  EXPECT_EQ(bend.id, *state.event_sel);
  EXPECT_EQ(bend.status, 0xE2);  // on the track's channel
  EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("новое событие"));

  // The starting bytes depend on the kind: a controller takes its number from ev_new_cc with value
  // 0, and a program starts at 0, whereas the bend above starts at its centre.
  state.ev_new_kind = 0xB0;
  state.ev_new_cc = 11;
  EXPECT_EQ(new_event(state).data1, 11);
  EXPECT_EQ(new_event(state).data2, 0);
  state.ev_new_kind = 0xC0;
  EXPECT_EQ(new_event(state).data1, 0);

  // The bend moved after the volume: re-sorted, still the selected one.
  apply_row_action(state, event_list_frame(state), EditEvent{bend.status, bend.data1, bend.data2, bend.id, 5000, "время события"});
  const auto frame = event_list_frame(state);
  // Tick 5000 lies after the volume at 1200, so the bend goes from the start of the list to its
  // last row.
  EXPECT_EQ(listed(frame).back(), (std::pair<std::uint64_t, std::uint8_t>{5000, 0xE0}));
  // The selection is held by id, not by row number, so it still points at the bend after the rows
  // change places.
  EXPECT_EQ(std::get<EventRow>(frame.rows.back()).id, *state.event_sel);

  // Program shown from 1: the value 1 is stored as 0, 128 as 127; a program's second byte stays 0.
  const EventRow program = event_at(frame, 0, 0xC0);
  // The 55 is passed on purpose: a program message has one data byte, and the check below expects
  // the second to be dropped to 0.
  apply_row_action(state, frame, EditEvent{program.status, std::uint8_t(128 - 1), 55, program.id, 0, "программа"});
  const EventRow changed = event_at(event_list_frame(state), 0, 0xC0);
  EXPECT_EQ(changed.data1, 127);
  EXPECT_EQ(changed.data2, 0);

  // Deletion goes by id, and the id read before the program was changed still finds the event, so
  // an edit does not renumber it.
  apply_row_action(state, event_list_frame(state), DeleteEvent{program.id});
  EXPECT_THROW(event_at(event_list_frame(state), 0, 0xC0), std::runtime_error);
  EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("удалить событие"));
}

// The kept rows against rows built afresh after each change a user makes: every change of what the list shows is
// seen, and a frame without one keeps the rows it had.
TEST(EventList, KeptRowsFollowEveryChangeOfTheSongAndTheList) {
  EditorRig rig;
  rig.attach();
  SongState& state = rig.editor.song;
  state.install(*made_song().song);
  state.track = 2;
  state.ev_show_notes = true;
  const auto velocity = [&](std::uint8_t v) {
    Note note = event_list_rows(state).notes.at(0);
    note.vel = v;
    apply_row_action(state, event_list_rows(state), EditNote{0, note, "velocity"});
  };
  // A song of the same shape with the first note at another velocity: each history starts at the same seq.
  const auto another_song = [&](std::uint8_t v) {
    // This closure runs after another_song has returned, so v is captured by value; a reference to
    // the parameter would dangle.
    return [&state, v] {
      song_format::Song next = *state.song;
      // Only the first note's velocity differs between the two songs, so kept rows judged by the
      // history's sequence number alone would look current and show the old velocity.
      next.set_notes(2, {{0, 240, 60, v}, {480, 240, 64, 100}});
      state.install(std::move(next));
    };
  };
  // The order matters: each change starts from the state the previous one left and must alter the
  // visible rows. Redo needs the undo before it, and the filters are switched off one by one until
  // "all shown" brings everything back.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"first frame", [] {}},
      {"velocity edited", [&] { velocity(40); }},
      {"the same drag goes on", [&] { velocity(41); }},
      {"undo", [&] { undo(state); }},
      {"redo", [&] { redo(state); }},
      {"event added", [&] { apply_row_action(state, event_list_rows(state), new_event(state)); }},
      {"another track", [&] { state.track = 0; }},
      {"back to the track", [&] { state.track = 2; }},
      {"notes hidden", [&] { state.ev_show_notes = false; }},
      {"CC hidden", [&] { state.ev_show_cc = false; }},
      {"bend hidden", [&] { state.ev_show_bend = false; }},
      {"program hidden", [&] { state.ev_show_program = false; }},
      {"aftertouch hidden", [&] { state.ev_show_aftertouch = false; }},
      {"all shown", [&] { state.ev_show_notes = state.ev_show_cc = state.ev_show_bend = state.ev_show_program = state.ev_show_aftertouch = true; }},
      {"another song", another_song(91)},
      {"and another", another_song(92)},
      {"saved as SMF 1", [&] {
         // Saving in this format converts the open song itself, so even a save has to refresh the
         // kept rows.
         rig.editor.settings.song.save_format = 1;
         save_song_to(rig.editor, rig.folder() / "smf1.mid");
       }},
  };
  std::vector<Row> before;
  for (const auto& [name, change] : changes) {
    change();
    const EventListFrame fresh = event_list_frame(state);
    const EventListFrame& kept = event_list_rows(state);
    EXPECT_EQ(kept.track, fresh.track) << name;
    EXPECT_EQ(kept.notes, fresh.notes) << name;
    EXPECT_EQ(kept.rows, fresh.rows) << name;
    // Guards the test itself: a change that left the rows as they were would let stale rows pass
    // the comparison above. For the first frame, before is still empty.
    EXPECT_NE(kept.rows, before) << name << ": the change shows in the list";
    // A copy is needed, since kept refers to the frame the state holds, which the next change
    // rebuilds.
    before = kept.rows;
    EXPECT_EQ(event_list_rows(state).rows.data(), kept.rows.data()) << name << ": a frame without a change builds nothing";
  }
  ASSERT_EQ(state.song->format, 1) << "the save converted the song";
}

TEST(EventList, LocateMovesThePlayerOnlyWhileItStands) {
  EditorRig rig;
  rig.attach();
  new_song(rig.editor);
  SongState& state = rig.editor.song;
  state.song->add_channel_events(0, std::vector<ChannelMessage>{{3000, 0xB0, 64, 127}});
  // Empties the ring of anything queued by the setup, so that the messages read later come from
  // the row actions.
  rig.drain();
  const EventRow pedal = event_at(event_list_frame(state), 3000, 0xB0);

  rig.song_rings.status->playing.store(true);
  apply_row_action(state, event_list_frame(state), LocateEvent{pedal.tick, pedal.id});
  EXPECT_EQ(state.event_sel, pedal.id);
  // The roll scrolls to one quarter before the event, 3000 - 480 = 2520, so what leads up to it
  // stays in view. Selection and scroll happen even while playing; only the message to the player
  // is held back.
  EXPECT_EQ(state.roll.scroll_to, std::optional<double>(3000 - 480));
  EXPECT_TRUE(messages_of<sp::Locate>(rig.drain().song).empty());

  rig.song_rings.status->playing.store(false);
  apply_row_action(state, event_list_frame(state), LocateEvent{pedal.tick, pedal.id});
  const auto locates = messages_of<sp::Locate>(rig.drain().song);
  // Exactly one message is expected now that the player stands, and the count has to be right
  // before the first is read.
  ASSERT_EQ(locates.size(), 1u);
  EXPECT_EQ(locates[0].tick, 3000u);

  // The button follows the position the player reports: 4 * 1920 = 7680 ticks is the start of bar
  // 5.
  rig.song_rings.status->position.store(4 * 1920);
  EXPECT_EQ(add_button_text(state), "Добавить в 5:1:000");

  state.song->set_notes(0, {{100, 10, 61, 1, 0}});
  apply_row_action(state, event_list_frame(state), ShowInRoll{100, 61, 0});
  EXPECT_EQ(state.roll.selection, (piano::Selection{{100, 61, 0}}));
  // The same one-quarter lead would give 100 - 480 = -380, so the scroll target is held at 0.
  EXPECT_EQ(state.roll.scroll_to, std::optional<double>(0));
  // The player still stands and the ring was emptied above, so this shows that jumping to the roll
  // never sends a locate of its own.
  EXPECT_TRUE(rig.drain().song.empty());
}

}  // namespace
}  // namespace style_editor::song

// The song roll without a window: what it is given, its shortcuts and buttons, its edits as undo steps, and the
// notes it sounds through the song player's real command ring.

#include <chrono>
#include <variant>

#include <gtest/gtest.h>

#include "song-editor/document.h"
#include "song-editor/keys.h"
#include "song-editor/song_quantize.h"
#include "song-editor/song_roll.h"
#include "style-editor/tests/editor_rig.h"
#include "song-editor/tests/bars.h"

namespace style_editor::song {
namespace {

namespace sp = song_engine::to_player;
using style_editor::testing::EditorRig;
using style_editor::testing::messages_of;
using sty_format::edit::Note;
using namespace std::chrono_literals;


// Builds a song that holds nothing but time signatures, given as tick and {numerator, power}. The
// denominator is 2 to that power, so {4, 2} is 4/4, {3, 2} is 3/4 and {1, 6} is 1/64.
song_format::Song song_in(std::vector<std::pair<std::uint64_t, std::pair<std::uint8_t, std::uint8_t>>> signatures,
                          std::uint16_t ppq = 480) {
  song_format::Song song;
  song.ppq = ppq;
  for (const auto& [tick, metre] : signatures) {
    const auto [numerator, power] = metre;
    // 0x58 is the time signature meta event of Standard MIDI Files. The counter song.added rises
    // with each event pushed, so two events never share a number.
    song.events.push_back({song.added++, song_format::TrackEvent{tick, sty_format::smf::Meta{0x58, {numerator, power, 24, 8}}}, 0});
  }
  return song;
}

TEST(SongRoll, BarsLengthAndSnap) {
  SongState state;
  state.song = empty_song(120, 4, 4);
  RollFrame frame = roll_frame(state);
  EXPECT_EQ(frame.bars, 1u);
  EXPECT_EQ(frame.length, 5 * kBar);  // an empty song: one bar and four more

  // The note fills bars 1 to 3 and ends exactly where bar 4 begins. That end must not open a
  // fourth bar, so the song has 3 bars and the roll shows 3 + 4 = 7.
  edit(state, "ноты", [](song_format::Song& song) { song.set_notes(0, {{0, 3 * kBar, 60, 100}}); });  // ends on the start of bar 4
  frame = roll_frame(state);
  EXPECT_EQ(frame.bars, 3u);
  EXPECT_EQ(frame.length, 7 * kBar);
  EXPECT_EQ(frame.notes.size(), 1u);

  struct Snap {
    std::uint16_t ppq;
    std::array<std::uint64_t, 8> steps;  // 1/4 .. 1/32, 1/4 T .. 1/32 T
  };
  // PPQ 8 shows the rounding: a quarter triplet is 8 * 2 / 3 = 5.33 and becomes 5, an eighth
  // triplet 2.67 becomes 2. A 1/32 triplet would be 0.67, which is raised to 1 because a snap step
  // of 0 ticks would be no grid.
  for (const Snap& c : {Snap{480, {480, 240, 120, 60, 320, 160, 80, 40}}, Snap{96, {96, 48, 24, 12, 64, 32, 16, 8}},
                        Snap{8, {8, 4, 2, 1, 5, 2, 1, 1}}}) {
    state.song->ppq = c.ppq;
    for (std::size_t g = 0; g < 8; ++g) {
      // The steps in the table follow the order of kGrids, so the index g joins the two.
      state.quantize.grid = quantize::kGrids[g];
      EXPECT_EQ(roll_frame(state).snap, c.steps[g]) << "PPQ " << c.ppq << " grid " << quantize::label(quantize::kGrids[g]);
    }
  }
}

TEST(SongRoll, BarLinesAreListedOnlyUpToTheLastChangeOfLength) {
  struct Case {
    const char* name;
    song_format::Song song;
    // The expected value holds the listed bar starts, then the length of the bars that follow the
    // last listed one.
    RollBars expected;
  };
  // A signature that keeps the bar length and falls on a bar line lists nothing. The change to 3/4
  // lists bars 1 to 3, after which bars last 3 * 480 = 1440 ticks. A 4/4 at tick 960 cuts the
  // first bar short and starts a new one there, so it has to be listed although the metre is the
  // same. A 1/64 bar at PPQ 1 would be 0.06 ticks long and is held at 1.
  const std::vector<Case> cases = {
      {"4/4 only", song_in({{0, {4, 2}}}), {{}, 1920}},
      {"4/4 again on bar lines", song_in({{0, {4, 2}}, {1920 * 855, {4, 2}}, {1920 * 860, {4, 2}}}), {{}, 1920}},
      {"3/4 from bar 3", song_in({{0, {4, 2}}, {2 * kBar, {3, 2}}}), {{0, kBar, 2 * kBar}, 1440}},
      {"4/4 again off the bar line", song_in({{0, {4, 2}}, {960, {4, 2}}}), {{0, 960}, 1920}},
      {"a bar of one tick", song_in({{0, {1, 6}}}, 1), {{}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(roll_bars(SongFacts(c.song)), c.expected);
  }
  // A change of length a billion bars out is not listed bar by bar.
  const RollBars far = roll_bars(SongFacts(song_in({{0, {1, 6}}, {1'000'000'000, {4, 2}}}, 1)));
  // One-tick bars up to tick 1'000'000'000 would need a billion entries, so the list has to stay
  // within 65536. The final length still follows the last signature: 4/4 at PPQ 1 is 4 ticks.
  EXPECT_LE(far.starts.size(), std::size_t(1) << 16);
  EXPECT_EQ(far.ticks_per_bar, 4u);
}

TEST(SongRoll, ShortcutsInOrderAndOnlyWhenTheyMayAct) {
  EditorRig rig;
  new_song(rig.editor);
  SongState& state = rig.editor.song;
  state.track = 1;
  const std::vector<Note> notes = {{0, 240, 60, 90, 1}, {480, 240, 64, 90, 1}};
  // The notes are written straight into the song, past the history, so the undo steps counted
  // below come from the shortcuts alone.
  state.song->set_notes(1, notes);
  rig.editor.messages.clear();

  // The presses are Ctrl+A, Ctrl+C, Delete and Ctrl+V in one frame. Their order matters: handled
  // differently, the copy would find no selection or the paste an empty clipboard.
  const auto frame_input = [](bool text_focus) {
    platform::FrameInput input;
    input.text_focus = text_focus;
    for (const auto key : {platform::Key::A, platform::Key::C}) input.presses.push_back({key, {.ctrl = true}});
    input.presses.push_back({platform::Key::Delete, {}});
    input.presses.push_back({platform::Key::V, {.ctrl = true}});
    return input;
  };
  struct Case {
    const char* name;
    bool shown, text_focus, take;
  };
  for (const Case c : {Case{"roll not shown", false, false, false}, Case{"a text field has the keyboard", true, true, false},
                       Case{"a take records", true, false, true}}) {
    SCOPED_TRACE(c.name);
    // The flag is set anew for each case, because song_keys clears it once it has run.
    state.roll_shown = c.shown;
    if (c.take) state.take.emplace();
    auto input = frame_input(c.text_focus);
    song_keys(rig.editor, input);
    // The take ends before the next part, which expects the same shortcuts to act.
    state.take.reset();
    // A press that is not acted on stays unconsumed, so that another handler, such as the text
    // field, can still use it.
    for (const auto& press : input.presses) EXPECT_FALSE(press.consumed);
    EXPECT_TRUE(state.clipboard.empty());
    EXPECT_FALSE(state.history->can_undo());
  }

  // Select all, copy, delete, paste at the position (bar 1): the notes are back, in two steps.
  state.roll_shown = true;
  auto input = frame_input(false);
  song_keys(rig.editor, input);
  for (const auto& press : input.presses) EXPECT_TRUE(press.consumed);
  EXPECT_FALSE(state.roll_shown);  // the view sets it again when it draws the roll
  EXPECT_EQ(state.clipboard, notes);
  EXPECT_EQ(track_notes(state), notes);
  // The selection ends up on the pasted notes, ready to be moved or deleted again.
  EXPECT_EQ(state.roll.selection, piano::ids(notes));
  // Selecting and copying leave the song as it is and add no step. Deleting and pasting add one
  // each.
  ASSERT_EQ(state.history->undo_steps().size(), 2u);
  EXPECT_EQ(state.history->undo_steps()[0].label, "удалить ноты");
  EXPECT_EQ(state.history->undo_steps()[1].label, "вставить ноты");
  EXPECT_EQ(rig.editor.messages, std::vector<std::string>{"Вставлено нот: 2 — с такта 1"});
}

TEST(SongRoll, PasteGoesToTheBarOfThePositionKeepingTheOffsets) {
  EditorRig rig;
  rig.attach();
  new_song(rig.editor);
  SongState& state = rig.editor.song;
  // The notes start 100 ticks into bar 5 and 960 ticks into bar 6. They come from another track
  // than the one pasted into.
  state.clipboard = {{4 * kBar + 100, 200, 60, 90, 7}, {5 * kBar + 960, 200, 62, 91, 7}};  // bars 5 and 6 of track 8
  state.track = 3;
  // The position is 700 ticks into the bar, and the paste must go back to the bar's start rather
  // than begin at the position itself.
  rig.song_rings.status->position.store(8 * kBar + 700);  // bar 9
  std::vector<std::string> messages;
  song_paste_notes(state, messages);
  // Bar 5 lands on bar 9, a shift of four bars for both notes. The offsets 100 and 960 survive,
  // and the last field changes from 7 to the edited track, 3.
  const std::vector<Note> pasted = {{8 * kBar + 100, 200, 60, 90, 3}, {9 * kBar + 960, 200, 62, 91, 3}};
  EXPECT_EQ(track_notes(state), pasted);
  EXPECT_EQ(state.roll.selection, piano::ids(pasted));
  EXPECT_EQ(messages, std::vector<std::string>{"Вставлено нот: 2 — с такта 9"});
  EXPECT_EQ(undo(state), std::optional<std::string>("вставить ноты"));
  EXPECT_TRUE(track_notes(state).empty());
}

TEST(SongRoll, NotesCopiedAtOneResolutionArePastedAtTheOtherSongs) {
  EditorRig rig;
  rig.attach();
  new_song(rig.editor);  // at 480 per quarter
  SongState& state = rig.editor.song;
  state.track = 2;
  write_track_notes(state, "ноты", {{kBar + 240, 480, 60, 90, 2}, {2 * kBar + 960, 1920, 62, 91, 2}});
  state.roll.selection = piano::ids(track_notes(state));
  // The copy is made while the 480 song is still installed, since its resolution is needed later
  // to convert the ticks.
  copy_selected_notes(state);

  // Another song at 96 per quarter, standing in its bar 3.
  song_format::Song other = song_in({{0, {4, 2}}}, 96);
  // The clipboard has to outlive the change of song, otherwise notes could not be carried from one
  // to another.
  state.install(std::move(other));
  // At 96 per quarter a 4/4 bar is 384 ticks, so this is 10 ticks into bar 3.
  rig.song_rings.status->position.store(2 * 384 + 10);
  std::vector<std::string> messages;
  song_paste_notes(state, messages);
  // Going from 480 to 96 divides ticks by 5: the offset 240 becomes 48 and 960 becomes 192, the
  // lengths 480 and 1920 become 96 and 384.
  EXPECT_EQ(track_notes(state), (std::vector<Note>{{2 * 384 + 48, 96, 60, 90, 2}, {3 * 384 + 192, 384, 62, 91, 2}}));
  EXPECT_EQ(messages, std::vector<std::string>{"Вставлено нот: 2 — с такта 3"});
}

TEST(SongRoll, ButtonsCopyDeleteAndLevel) {
  SongState state;
  state.song = empty_song(120, 4, 4);
  state.song->set_notes(0, {{0, 240, 60, 40}, {480, 240, 64, 80}});
  // Something in the clipboard is what enables the paste button. It also shows below that copying
  // an empty selection replaces the old content.
  state.clipboard = {{0, 1, 1, 1}};
  RollFrame frame = roll_frame(state);
  RollButtons buttons = roll_buttons(state, frame);
  EXPECT_TRUE(buttons.select_all && buttons.paste && buttons.level);
  // Copying and removing need a selection. Levelling does not, since without one it takes the
  // whole track, as the tooltip says.
  EXPECT_FALSE(buttons.copy || buttons.remove);
  copy_selected_notes(state);  // nothing selected: an empty clipboard
  EXPECT_TRUE(state.clipboard.empty());
  EXPECT_EQ(level_tooltip(state), "Всех нот: velocity к среднему, сила 100 % (настройки — в «Квантизация и velocity»)");

  state.roll.selection = {{480, 64, 0}};
  // Half way from 80 to 100 is 90. The note at 40 would become 70 if the selection were ignored.
  state.velocity = {0.5, quantize::VelocityLevel::Value{100}};
  EXPECT_EQ(level_tooltip(state), "Выделенных нот: velocity к 100, сила 50 % (настройки — в «Квантизация и velocity»)");
  std::vector<std::string> messages;
  level_from_roll(state, messages);  // the selected note only
  EXPECT_EQ(track_notes(state).back().vel, 90);
  EXPECT_EQ(track_notes(state).front().vel, 40);

  state.take.emplace();
  buttons = roll_buttons(state, roll_frame(state));
  // Copying does not touch the song, so it stays possible while a take is recorded. The buttons
  // that edit are off.
  EXPECT_TRUE(buttons.copy);
  EXPECT_FALSE(buttons.select_all || buttons.remove || buttons.paste || buttons.level);
  state.take.reset();

  song_delete_selected(state);
  EXPECT_EQ(track_notes(state).size(), 1u);
  // The deleted note's entry must leave the selection too, or it would name a note that is gone.
  EXPECT_TRUE(state.roll.selection.empty());
  EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("удалить ноты"));
  // The count is remembered because a second deletion, with nothing left selected, must not add an
  // empty step.
  const auto steps = state.history->undo_steps().size();
  song_delete_selected(state);  // nothing selected
  EXPECT_EQ(state.history->undo_steps().size(), steps);
}

TEST(SongRoll, ViewButtons) {
  piano::PianoRoll roll(40.0f, 9.0f, 520.0f);
  roll.visible = {0.0, 480.0 * 20};  // 20 quarters at 40 px: 800 px
  // The 800 visible pixels are shared among the quarters of the song: 800 / 80 = 10 pixels each.
  // For 4000 quarters that would be 0.2, which is raised to 4, and for one quarter 800, which is
  // lowered to 480.
  EXPECT_FLOAT_EQ(*whole_song_zoom(roll, 480 * 80, 480), 10.0f);
  EXPECT_FLOAT_EQ(*whole_song_zoom(roll, 480 * 4000, 480), 4.0f);
  EXPECT_FLOAT_EQ(*whole_song_zoom(roll, 480, 480), 480.0f);
  EXPECT_FALSE(whole_song_zoom(roll, 0, 480));
  // A roll that has not been laid out shows no ticks and so gives no width to divide. Like a song
  // of length 0, it yields no zoom at all.
  roll.visible = {100.0, 100.0};
  EXPECT_FALSE(whole_song_zoom(roll, 480 * 80, 480));

  // The view starts 480 ticks before the position: 1000 - 480 = 520. At tick 479 that would be
  // negative, so it stops at 0.
  EXPECT_EQ(position_scroll(1000, 480), 520.0);
  EXPECT_EQ(position_scroll(479, 480), 0.0);
  // The expanded height is 80 % of the window: 0.8 * 1080 = 864. A roll within about a pixel of it
  // counts as expanded, so 863.5 offers to collapse and 862.9 still offers to expand. Collapsing
  // returns to 520 from whatever height it had.
  for (const auto& [height, label, next] : std::vector<std::tuple<float, std::string, float>>{
           {520, "развернуть", 864}, {862.9f, "развернуть", 864}, {863.5f, "свернуть", 520}, {3000, "свернуть", 520}}) {
    const HeightToggle toggle = height_toggle(height, 1080);
    EXPECT_EQ(toggle.label, label) << height;
    EXPECT_NEAR(toggle.height, next, 0.01) << height;
  }
}

TEST(SongRoll, AnEditOfTheRollIsOneStepRefusedDuringATake) {
  SongState state;
  state.song = empty_song(120, 4, 4);
  state.track = 20;  // beyond the tracks: the last one
  std::vector<std::string> messages;
  apply_roll_edit(state, "новая нота", {{0, 240, 60, 90, 15}}, messages);
  EXPECT_EQ(track_notes(state).size(), 1u);
  // The song has 16 tracks, so the index 20 is brought back to 15 and the note is found there.
  EXPECT_EQ(state.song->tracks[15].notes(1000).size(), 1u);
  EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("новая нота"));
  EXPECT_TRUE(messages.empty());

  state.take.emplace();
  const auto before = *state.song;
  // The empty list would delete the note. During a take the song must stay equal to the copy, and
  // the user is told why nothing happened.
  apply_roll_edit(state, "удалить ноту", {}, messages);
  EXPECT_EQ(*state.song, before);
  EXPECT_EQ(messages, std::vector<std::string>{"Во время записи ноты не правятся"});
}

// Fills the player's command ring: what is sent next is refused.
void fill_ring(SongState& state) {
  // The send returns false once the ring is full, which ends the loop. The test reads the ring on
  // this same thread, so no slot becomes free meanwhile. The rig must be attached first, since the
  // loop goes through control.
  while (state.control->send(sp::Play{})) {
  }
}

TEST(SongRoll, AuditionSoundsANoteAndEndsIt) {
  EditorRig rig;
  rig.attach();
  new_song(rig.editor);
  // The commands sent by new_song are thrown away, so that the counts below see the audition
  // alone.
  rig.drain();
  SongState& state = rig.editor.song;
  state.track = 4;
  // One fixed time is handed to song_audition, which lets the deadline be compared exactly.
  const auto now = std::chrono::steady_clock::now();
  // Each call empties the ring, so it returns what was sent since the previous call.
  const auto sends = [&] { return messages_of<sp::Send>(rig.drain().song); };
  const auto is = [](const sp::Send& s, std::uint8_t status, std::uint8_t key, std::uint8_t velocity) {
    return s.track == 4 && s.status == status && s.data1 == key && s.data2 == velocity;
  };

  // The pair is key and velocity. In MIDI a note-on with velocity 0 means note-off, so it has to
  // be raised to 1 to sound.
  state.roll.audition = std::pair<std::uint8_t, std::uint8_t>{60, 0};
  song_audition(state, now);
  auto sent = sends();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(is(sent[0], 0x90, 60, 1));  // velocity 0 sounds as 1
  EXPECT_FALSE(state.roll.audition);
  ASSERT_TRUE(state.preview);
  EXPECT_EQ(state.preview->deadline, now + 350ms);

  // A second note within 350 ms: the first one's note-off goes first.
  state.roll.audition = std::pair<std::uint8_t, std::uint8_t>{200, 127};
  song_audition(state, now + 100ms);
  sent = sends();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(is(sent[0], 0x80, 60, 0));
  EXPECT_TRUE(is(sent[1], 0x90, 200 & 0x7F, 127));

  // The pump sends the note-off once it is due, not before.
  platform::FrameInput input;
  // The deadline is now + 100 ms + 350 ms, still ahead of the real clock that this frame goes by.
  rig.editor.handle_keys(input);
  EXPECT_TRUE(sends().empty());
  // The deadline is moved into the past instead of letting the test sleep until it comes.
  state.preview->deadline = std::chrono::steady_clock::now() - 1ms;
  rig.editor.handle_keys(input);
  sent = sends();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(is(sent[0], 0x80, 200 & 0x7F, 0));
  EXPECT_FALSE(state.preview);
}

TEST(SongRoll, ARefusedNoteOffStaysDueAndTheNextNoteWaitsForIt) {
  EditorRig rig;
  rig.attach();
  new_song(rig.editor);
  rig.drain();
  SongState& state = rig.editor.song;
  const auto now = std::chrono::steady_clock::now();

  // A refused note-on schedules no note-off.
  fill_ring(state);
  state.roll.audition = std::pair<std::uint8_t, std::uint8_t>{60, 90};
  song_audition(state, now);
  // No note began to sound, so a note-off scheduled here would belong to nothing.
  EXPECT_FALSE(state.preview);
  rig.drain();

  state.roll.audition = std::pair<std::uint8_t, std::uint8_t>{62, 90};
  song_audition(state, now);
  ASSERT_TRUE(state.preview);
  rig.drain();

  // Its note-off falls due while the ring is full: it is kept, and goes out on the next frame.
  fill_ring(state);
  state.preview->deadline = std::chrono::steady_clock::now() - 1ms;
  platform::FrameInput input;
  rig.editor.handle_keys(input);
  // Dropping the refused note-off would leave key 62 sounding, so the preview stays until the ring
  // accepts it.
  EXPECT_TRUE(state.preview);
  // A new note waits behind it.
  state.roll.audition = std::pair<std::uint8_t, std::uint8_t>{64, 90};
  song_audition(state, now);
  // The request stays set too. Were it sent now, the new preview would take the place of the one
  // for 62, whose note-off would be lost.
  EXPECT_TRUE(state.roll.audition);
  rig.drain();
  // With the ring free again, this frame sends the note-off for 62 and nothing else. The waiting
  // note goes out with the next song_audition call.
  rig.editor.handle_keys(input);
  auto sent = messages_of<sp::Send>(rig.drain().song);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::tie(sent[0].status, sent[0].data1), std::tuple(std::uint8_t(0x80), std::uint8_t(62)));
  EXPECT_FALSE(state.preview);
  song_audition(state, now);
  sent = messages_of<sp::Send>(rig.drain().song);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::tie(sent[0].status, sent[0].data1), std::tuple(std::uint8_t(0x90), std::uint8_t(64)));
}

TEST(SongRoll, WithoutAPlayerNothingSounds) {
  SongState state;
  state.song = empty_song(120, 4, 4);
  // Both a pending note-off and a new request exist, but no player can take either. They are
  // cleared rather than kept waiting.
  state.preview = Preview{0, 60, std::chrono::steady_clock::now()};
  state.roll.audition = std::pair<std::uint8_t, std::uint8_t>{62, 90};
  song_audition(state, std::chrono::steady_clock::now());
  EXPECT_FALSE(state.preview);
  EXPECT_FALSE(state.roll.audition);
}

}  // namespace
}  // namespace style_editor::song

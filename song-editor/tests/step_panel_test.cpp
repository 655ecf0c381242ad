// The step panel without a window: step lengths, the session toggle and what it tells the player, the cursor and
// its buttons, runs of note steps as undo steps, and chord steps with sections (also one named after a section of
// the loaded style) that render the accompaniment again.

#include <algorithm>
#include <variant>

#include <gtest/gtest.h>

#include "editing/chord_step.h"
#include "editing/stepui.h"
#include "song-editor/document.h"
#include "song-editor/step_panel.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor::song {
namespace {

namespace sp = song_engine::to_player;
namespace rec = song_engine::rec;
using style_editor::testing::EditorRig;
using style_editor::testing::messages_of;

// A rig attached to players with an empty new song; the rings drained.
struct Stepper {
  EditorRig rig;
  explicit Stepper(const char* style = nullptr) {
    // The style is opened before the players are attached and the song is made, so new_song
    // already finds it loaded.
    if (style) rig.open_fixture_style(style);
    rig.attach();
    new_song(rig.editor);
    // What attaching and new_song sent is discarded, so the tests can compare the commands that
    // follow by count and order.
    rig.drain();
    rig.editor.messages.clear();
  }
  StyleEditor& editor() { return rig.editor; }
  SongState& state() { return rig.editor.song; }
  // Keys pressed together and released, through the pump as the player sends them.
  void chord(std::initializer_list<std::uint8_t> keys) {
    // The presses are pushed before the first release, so the keys overlap and make one step. An
    // ASSERT inside this helper returns from the helper alone, not from the test that called it.
    for (const auto key : keys) ASSERT_TRUE(rig.song_rings.recording->push(rec::StepKey{0x90, key, 100}));
    for (const auto key : keys) ASSERT_TRUE(rig.song_rings.recording->push(rec::StepKey{0x80, key, 0}));
    // No panel is drawn in these tests, so the flag is set by hand before the frame is pumped.
    rig.editor.song_step_shown = true;
    platform::FrameInput input;
    rig.editor.handle_keys(input);
  }
};

TEST(SongStepPanel, StepLengthFollowsTheNoteValueDotAndTriplet) {
  struct Case {
    std::optional<std::uint16_t> ppq;  // none: no song
    std::uint8_t base;
    bool dotted, triplet;
    std::uint64_t length;
  };
  // The length is a whole note, 4 * PPQ, halved base times: 1920 / 8 = 240 for base 3. A dot makes
  // it 3/2, a triplet 2/3, and both together cancel out to 240. Without a song 480 per quarter is
  // assumed. Base 9 gives the same 12 ticks as base 5 at PPQ 96, so larger values are limited, and
  // a length below one tick becomes 1 so that a step still moves the cursor.
  for (const Case& c : {Case{std::nullopt, 3, false, false, 240}, Case{std::nullopt, 3, true, false, 360},
                        Case{std::nullopt, 3, false, true, 160}, Case{std::nullopt, 3, true, true, 240},
                        Case{96, 5, false, false, 12}, Case{96, 5, false, true, 8}, Case{96, 9, false, false, 12},
                        Case{1, 5, false, false, 1}, Case{1, 5, false, true, 1}, Case{480, 0, false, false, 1920}}) {
    stepui::StepConfig config;
    config.base = c.base;
    config.dotted = c.dotted;
    config.triplet = c.triplet;
    std::optional<song_format::Song> song;
    if (c.ppq) {
      song = empty_song(120.0, 4, 4);
      song->ppq = *c.ppq;
    }
    EXPECT_EQ(step_length(song ? &*song : nullptr, config), c.length)
        << "PPQ " << c.ppq.value_or(0) << " base " << int(c.base) << " dotted " << c.dotted << " triplet " << c.triplet;
  }
}

TEST(SongStepPanel, TheToggleStartsASessionAtTheBarOfThePlayerAndEndsIt) {
  Stepper s;
  s.state().song->set_notes(0, {{9 * 1920, 10, 60, 100, 0}});
  // A step session of the style is open already. Starting one for the song has to close it, since
  // both tell the same player about their step mode.
  s.editor().style_step.emplace();
  s.editor().settings.song.step.track = 6;
  // The position is 700 ticks into bar 3, and the session must begin at that bar's start, 3840.
  s.rig.song_rings.status->position.store(2 * 1920 + 700);
  s.rig.song_rings.status->playing.store(true);
  ASSERT_TRUE(step_toggle_enabled(s.state()));
  step_toggle_click(s.editor());
  ASSERT_TRUE(s.state().step);
  EXPECT_FALSE(s.editor().style_step);
  EXPECT_EQ(s.state().step->recorder.cursor, 2u * 1920);
  EXPECT_EQ(s.state().step->anchor, 2u * 1920);
  EXPECT_EQ(s.state().step->counter, 0u);
  EXPECT_EQ(s.state().step->recorder.track, 6);
  EXPECT_TRUE(s.editor().song_step_shown);
  auto sent = s.rig.drain().song;
  // The order matters as much as the count: the style's StepMode off must come before the song's
  // StepMode on, or it would switch the new session off again.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(std::get<sp::StepMode>(sent[0]).on, 0) << "the style's session ended";
  EXPECT_TRUE(std::holds_alternative<sp::Stop>(sent[1])) << "the playing song stops";
  EXPECT_EQ(std::get<sp::StepMode>(sent[2]).on, 1);

  // The same button ends the session. The song is not playing through it any more, so a single
  // command is enough.
  step_toggle_click(s.editor());
  EXPECT_FALSE(s.state().step);
  sent = s.rig.drain().song;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<sp::StepMode>(sent[0]).on, 0);

  // The button is disabled during a take, and the click itself is refused as well, so that a
  // caller who skips the first check cannot start a session.
  s.state().take.emplace();
  EXPECT_FALSE(step_toggle_enabled(s.state()));
  step_toggle_click(s.editor());
  EXPECT_FALSE(s.state().step) << "no session during a take";
  EXPECT_TRUE(s.rig.drain().song.empty());
}

TEST(SongStepPanel, TheToggleWithoutASongMakesOneAndNeedsAPlayer) {
  EditorRig rig;
  // Neither a song nor a player exists yet, and without a player there is nobody to send steps.
  step_toggle_click(rig.editor);
  EXPECT_FALSE(rig.editor.song.step) << "no player";
  rig.attach();
  step_toggle_click(rig.editor);
  // This test never calls new_song, so the song was made by the click.
  EXPECT_TRUE(rig.editor.song.song);
  ASSERT_TRUE(rig.editor.song.step);
  EXPECT_EQ(rig.editor.song.step->recorder.cursor, 0u);
}

TEST(SongStepPanel, CursorTextsAndButtons) {
  Stepper s;
  const SongFacts song(*s.state().song);
  // The text is bar, beat and ticks, counted from 1, 1 and 0. The cursor's bar is padded to three
  // places, while step_tick_text has no padding: 1920 + 960 + 80 is 2:3:080.
  EXPECT_EQ(cursor_text(song, 0), "  1:1:000");
  EXPECT_EQ(cursor_text(song, 3 * 1920 + 480 + 80), "  4:2:080");
  EXPECT_EQ(step_tick_text(&song, 1920 + 960 + 80), "2:3:080");
  EXPECT_EQ(step_tick_text(nullptr, 100), "");
  struct Case {
    std::uint64_t cursor, bar_back, next_bar;
  };
  // From inside a bar the way back leads to its own start, as from 3841 to 3840. From a bar line
  // it leads to the bar before, and at 0 it stays. The way forward leads to the following bar line
  // even when the cursor stands on one.
  for (const Case& c : {Case{0, 0, 1920}, Case{100, 0, 1920}, Case{1920, 0, 3840}, Case{3840, 1920, 5760},
                        Case{3841, 3840, 5760}})
    EXPECT_EQ((std::pair{cursor_bar_back(song, c.cursor), cursor_next_bar(song, c.cursor)}),
              (std::pair{c.bar_back, c.next_bar}))
        << c.cursor;
  // The ticks are unsigned, so 100 - 240 must be stopped at 0 instead of wrapping to a huge value.
  EXPECT_EQ(cursor_step_back(100, 240), 0u);
  EXPECT_EQ(cursor_step_back(1000, 240), 760u);
  EXPECT_EQ(cursor_step_forward(1000, 240), 1240u);
  // Adding 240 to the largest value less 5 would wrap round to 234. The cursor stays where it is
  // instead.
  EXPECT_EQ(cursor_step_forward(~std::uint64_t(0) - 5, 240), ~std::uint64_t(0) - 5) << "never wraps";
  EXPECT_EQ(cursor_at_song(s.state()), 0u);
  // Three ticks into bar 6 the cursor goes to the start of that bar, not to the position itself.
  s.rig.song_rings.status->position.store(5 * 1920 + 3);
  EXPECT_EQ(cursor_at_song(s.state()), 5u * 1920);
}

TEST(SongStepPanel, ThreeStepsAreOneUndoThatPutsTheCursorBack) {
  Stepper s;
  // Base 2 is a quarter, 480 ticks, so three steps bring the cursor from 960 to 2400.
  s.editor().settings.song.step.base = 2;
  step_toggle_click(s.editor());
  apply_cursor_request(s.state(), 960);
  s.chord({60});
  // Two keys held together are one step: the cursor moves once, though two notes are added.
  s.chord({62, 65});
  s.chord({64});
  EXPECT_EQ(s.state().step->recorder.cursor, 960u + 3 * 480);
  EXPECT_EQ(s.state().note_counts[0], 4u);
  // Steps that follow one another without a cursor move are merged into one undo step, a run.
  ASSERT_EQ(s.state().history->undo_steps().size(), 1u);
  EXPECT_EQ(undo(s.state()), std::optional<std::string>("пошаговая запись"));
  EXPECT_EQ(s.state().note_counts[0], 0u) << "all three steps at once";
  // Undo must restore the cursor along with the notes. Left at 2400, the next key would be written
  // after a gap.
  EXPECT_EQ(s.state().step->recorder.cursor, 960u) << "back where the run began";
  redo(s.state());
  EXPECT_EQ(s.state().note_counts[0], 4u);
}

// The sustain bound to rest, played into the band as a continuous pedal sends it: one rest per press.
TEST(SongStepPanel, AContinuousPedalBoundToRestStepsOncePerPress) {
  Stepper s;
  s.editor().settings.song.step.base = 2;
  s.editor().settings.song.step.midi["step_rest"] = {TriggerConfig::Type::Cc, 1, 64};
  // The binding was changed after the players were attached, so the new triggers have to be sent
  // to the player by hand.
  s.state().control->send(sp::StepTriggers{stepui::triggers(s.editor().settings.song.step)});
  step_toggle_click(s.editor());
  for (std::size_t press = 1; press <= 2; ++press) {
    // A continuous pedal sends a series of values on its way down and up. Taken one by one they
    // would give several rests for a press.
    s.rig.play(EditorRig::continuous_sustain());
    s.editor().song_step_shown = true;
    platform::FrameInput input;
    s.editor().handle_keys(input);
    ASSERT_TRUE(s.state().step);
    // A rest is recorded as a step although it adds no note, and it moves the cursor by the same
    // 480 ticks.
    EXPECT_EQ(s.state().step->recorder.steps.size(), press);
    EXPECT_EQ(s.state().step->recorder.cursor, press * 480);
  }
}

TEST(SongStepPanel, ACursorMoveBetweenStepsMakesTwoUndoSteps) {
  Stepper s;
  s.editor().settings.song.step.base = 2;
  step_toggle_click(s.editor());
  s.chord({60});
  s.chord({62});
  s.chord({64});
  const std::uint64_t cursor = s.state().step->recorder.cursor;
  // The first run ended at 1440 and the cursor now goes one step on, to 1920. The request also
  // closes the run, so the next key begins a new undo step.
  apply_cursor_request(s.state(), cursor_step_forward(cursor, step_length(&*s.state().song, s.editor().settings.song.step)));
  s.chord({65});
  s.chord({67});
  EXPECT_EQ(s.state().history->undo_steps().size(), 2u);
  undo(s.state());
  EXPECT_EQ(s.state().note_counts[0], 3u);
  // Undo goes back to the start of the second run, 1920, and not to 1440 where the first one
  // ended.
  EXPECT_EQ(s.state().step->recorder.cursor, cursor + 480);
}

TEST(SongStepPanel, RowSettingsAreSavedAndATrackOrModeChangeStartsANewRun) {
  Stepper s;
  std::optional<std::uint64_t> request;
  set_step_track(s.editor(), 4, request);
  // A request carries the tick for apply_cursor_request. It makes sense while a session has a
  // cursor.
  EXPECT_FALSE(request) << "no session, no cursor";
  step_toggle_click(s.editor());
  // The cursor is set to a value that the requests below can be recognized by.
  s.state().step->recorder.cursor = 720;
  set_step_track(s.editor(), 4, request);
  EXPECT_FALSE(request) << "the same track";
  s.editor().settings.song.right = 9;
  step_track_to_right_hand(s.editor(), request);
  EXPECT_EQ(s.editor().settings.song.step.track, 9);
  // The request names the tick where the cursor stands already. Its purpose is to begin a new run,
  // so that notes on two tracks do not end up in one undo step.
  EXPECT_EQ(request, std::optional<std::uint64_t>(720));
  request.reset();
  set_step_chords(s.editor(), true, request);
  EXPECT_EQ(request, std::optional<std::uint64_t>(720));
  const std::uint64_t counter = s.state().step->counter;
  apply_cursor_request(s.state(), request);
  // The counter tells runs apart: it goes up even though the cursor did not move.
  EXPECT_EQ(s.state().step->counter, counter + 1);
  set_step_section(s.editor(), "Main B");
  // A second editor is created from the same settings file, so the values compared below have been
  // through the disk.
  const auto saved = StyleEditor::create(s.rig.folder() / "styles.json").settings.song;
  EXPECT_EQ(saved.step.track, 9);
  EXPECT_TRUE(saved.step_chords);
  EXPECT_EQ(saved.step_section, "Main B");
  EXPECT_EQ(step_section_shown(saved), "Main B");
  // Settings without a chosen section show the entry that leaves the section as it is.
  EXPECT_EQ(step_section_shown(SongSettings{}), "как есть");
}

TEST(SongStepPanel, SectionChoicesAreTheLoadedStylesElseTheBuiltInOnes) {
  Stepper plain;
  const auto built_in = step_section_choices(plain.editor());
  // The list has 17 built-in section names, with the entry for leaving the section unchanged put
  // in front of them.
  ASSERT_EQ(built_in.size(), 18u);
  EXPECT_EQ(built_in[0], "как есть");
  EXPECT_EQ(built_in[1], "Intro A");
  EXPECT_EQ(built_in[17], "Fill In BA");
  // The check for fixtures stands after the built-in half, which needs none of them.
  KELVANE_REQUIRE_FIXTURES("styles");
  Stepper styled("LingusFunk.S066.sty");
  const auto choices = step_section_choices(styled.editor());
  ASSERT_EQ(choices.size(), styled.editor().style_data->patterns.size() + 1);
  // The first entry is not a section, so choice i belongs to pattern i - 1.
  for (std::size_t i = 1; i < choices.size(); ++i) EXPECT_EQ(choices[i], styled.editor().style_data->patterns[i - 1].name);
}

// Chord mode on the fixture style: the chord, the section mark at bar 1 and the accompaniment up to the cursor's
// bar end.
TEST(SongChordSteps, AChordStepMarksItsBarAndRendersTheAccompanimentToTheCursorsBarEnd) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Stepper s("LingusFunk.S066.sty");
  s.editor().settings.song.step_chords = true;
  s.editor().settings.song.step_section = "Main B";
  s.editor().settings.song.step.base = 2;
  step_toggle_click(s.editor());
  s.chord({60, 64, 67});
  EXPECT_EQ(s.editor().messages.back(), "Аккорды по шагам: C");
  const song_format::Song& song = *s.state().song;
  // The function passed in decides which marker texts are read as sections.
  const auto marks = song.style_marks(song_format::chords::is_section_name);
  ASSERT_EQ(marks.chords.size(), 1u);
  // The mark holds root, type and bass. C major has 0 in all three, at tick 0.
  EXPECT_EQ(marks.chords[0], (std::pair<std::uint64_t, song_format::chords::ChordMark>{0, {0, 0, 0}}));
  ASSERT_EQ(marks.sections.size(), 1u);
  EXPECT_EQ(marks.sections[0], (std::pair<std::uint64_t, std::string>{0, "Main B"}));
  std::uint64_t accompaniment = 0, last_end = 0;
  // Indices 8 to 15 are tracks 9 to 16, where the accompaniment is written.
  for (std::uint8_t t = 8; t < 16; ++t)
    for (const auto& note : song.tracks[t].notes(song.end_tick())) {
      ++accompaniment;
      // The comparison uses the tick at which a note starts. The step moved the cursor to 480,
      // inside bar 1, so the latest start has to lie before 1920.
      last_end = std::max(last_end, note.tick);
    }
  EXPECT_GT(accompaniment, 0u) << "tracks 9-16 rendered";
  EXPECT_LT(last_end, 1920u) << "up to the end of the cursor's bar";
  // The chord, the section mark and the rendered accompaniment are undone together. Otherwise an
  // undo could leave accompaniment without its chord.
  EXPECT_EQ(s.state().history->undo_steps().size(), 1u);
}

TEST(SongChordSteps, ASectionNamedAfterTheLoadedStylesOwnIsReadBackAsASection) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  auto style = style_engine::testing::load_fixture("LingusFunk.S066.sty");
  ASSERT_TRUE(style);
  const auto fill = std::find_if(style->sections.begin(), style->sections.end(),
                                 [](const auto& section) { return section.name == "Fill In AA"; });
  ASSERT_NE(fill, style->sections.end());
  // The section is renamed before the style is moved into the document, so the editor sees the new
  // name from the start.
  fill->name = "Fill In AB";
  rig.editor.set_doc(StyleDoc::opened(std::move(*style), rig.folder() / "funk.sty"));
  StyleEditor& editor = rig.editor;
  // A name counts as a section when the loaded style has it. Main A is accepted as well, while an
  // unknown word such as Verse is not.
  ASSERT_TRUE(editor.section_test("Fill In AB"));
  EXPECT_TRUE(editor.section_test("Main A"));
  EXPECT_FALSE(editor.section_test("Verse"));
  new_song(editor);
  // No player is attached here, so the session is made by hand and chord_step is called directly.
  editor.song.step.emplace();
  editor.settings.song.step_section = "Fill In AB";
  // Builds the edit that a recorder would hand over for one step: quarter notes that start
  // together.
  const auto step = [](std::uint64_t tick, std::vector<std::uint8_t> keys) {
    song_engine::step::StepEdit edit;
    for (const auto key : keys) edit.add.push_back({tick, 480, key, 100, 0});
    return edit;
  };
  // The cursor is set to the end of the step, as it stands after a step has been recorded.
  editor.song.step->recorder.cursor = 1920 + 480;
  editor.chord_step(step(1920, {60, 64, 67}));
  editor.song.step->recorder.cursor = 1920 + 960;
  editor.chord_step(step(1920 + 480, {62, 65, 69}));
  // The marks are read with the editor's own test, so that the renamed section is found again.
  const auto marks = editor.song.song->style_marks([&](std::string_view text) { return editor.section_test(text); });
  // If the section were not recognized when read back, the second chord would write the same mark
  // once more in this bar.
  ASSERT_EQ(marks.sections.size(), 1u) << "the second step in the bar finds the section in force";
  EXPECT_EQ(marks.sections[0], (std::pair<std::uint64_t, std::string>{1920, "Fill In AB"}));
  EXPECT_EQ(marks.chords.size(), 2u);
  EXPECT_EQ(editor.messages.back(), "Аккорды по шагам: Dm") << "no section is missing from the style";
}

TEST(SongChordSteps, KeysThatFormNoChordAreNamedWithTheFingering) {
  struct Case {
    const char* fingering;
    std::vector<std::uint8_t> keys;
    std::string message;
    bool written;
  };
  // Key 60 is written as C3 in the messages, so 48 is C2 and 63 is Eb3. The first two cases are
  // rejected, and their message names the fingering because the same keys could form a chord under
  // another one.
  for (const Case& c : {
           Case{"Fingered", {60, 62}, "Аккорды по шагам: C3 D3 — не аккорд (Fingered), шаг не записан", false},
           Case{"Fingered On Bass", {48, 61, 63}, "Аккорды по шагам: C2 C#3 Eb3 — не аккорд (Fingered On Bass), шаг не записан", false},
           // Three keys a semitone apart are the chord that cancels the accompaniment.
           Case{"Fingered", {60, 61, 62}, "Аккорды по шагам: N.C. (стиль не загружен — аккомпанемент не пересчитан)", true},
       }) {
    SCOPED_TRACE(c.message);
    Stepper s;
    s.editor().settings.song.step_chords = true;
    s.editor().settings.input.fingering = c.fingering;
    step_toggle_click(s.editor());
    // The helper chord takes an initializer list, and a vector cannot be passed for it, so the
    // keys are pushed here in the same order: presses first, then releases.
    for (const auto key : c.keys) ASSERT_TRUE(s.rig.song_rings.recording->push(rec::StepKey{0x90, key, 100}));
    for (const auto key : c.keys) ASSERT_TRUE(s.rig.song_rings.recording->push(rec::StepKey{0x80, key, 0}));
    s.editor().song_step_shown = true;
    platform::FrameInput input;
    s.editor().handle_keys(input);
    EXPECT_EQ(s.editor().messages.back(), c.message);
    // The step length was left at its default, an eighth of 240 ticks. A rejected step puts the
    // cursor back to 0 and leaves no entry behind, so the player can simply try again.
    EXPECT_EQ(s.state().step->recorder.cursor, c.written ? 240u : 0u) << "a step that is no chord is taken back";
    EXPECT_EQ(s.state().step->recorder.steps.empty(), !c.written);
    const auto chords = s.state().song->style_marks(song_format::chords::is_section_name).chords;
    // The assertion ends the test if the mark is missing, before chords[0] is read.
    ASSERT_EQ(chords.size(), c.written ? 1u : 0u);
    if (c.written) {
      EXPECT_EQ(chords[0].second, (song_format::chords::ChordMark{0, 34, 0})) << "cancel: root and bass 0";
    }
  }
}

TEST(SongChordSteps, WithoutAStyleOnlyTheMarksAreWritten) {
  Stepper s;
  s.editor().settings.song.step_chords = true;
  step_toggle_click(s.editor());
  // The keys are A, C and E. The chord is recognized without a style, since the fingering alone
  // decides it.
  s.chord({57, 60, 64});
  EXPECT_EQ(s.editor().messages.back(), "Аккорды по шагам: Am (стиль не загружен — аккомпанемент не пересчитан)");
  // With no style there is nothing to render from, so tracks 9 to 16 stay empty. The chord mark is
  // still written and can be used once a style is loaded.
  for (std::uint8_t t = 8; t < 16; ++t) EXPECT_EQ(s.state().note_counts[t], 0u);
  EXPECT_EQ(s.state().song->style_marks(song_format::chords::is_section_name).chords.size(), 1u);
}

}  // namespace
}  // namespace style_editor::song

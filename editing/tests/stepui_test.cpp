// Step entry into a fixture style and into a song session: the cursor undo of step runs, rests, ties and
// back-deletes, following the selected part, the step triggers and the step panel's result.

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "editing/stepui.h"
#include "editing/style_history.h"
#include "editing/tests/fixtures.h"
#include "tests/support/shared_files.h"

namespace style_editor::stepui {
namespace {

using song_engine::rec::StepKey;
using song_engine::to_player::StepTrigger;
using sty_format::edit::Note;

// A fixture style open in the editor with a style step session on a section and part.
struct Editor {
  explicit Editor(const std::string& file = "16beat.S556.prs", const std::string& section = "Main A")
      : style(testing::style(file)), section(testing::section_named(style, section)) {}

  StyleStep step() {
    return StyleStep{StylePart{OpenStyle{style, history}, section, part, messages}, session, follow, config};
  }
  StepSession& open_session() {
    session.emplace();
    EXPECT_TRUE(style_step_follow(step()));
    return *session;
  }
  // Holds the keys down and releases them: one step at the cursor, as the pump hands step keys on.
  void chord(std::initializer_list<std::uint8_t> keys, std::uint8_t velocity = 90) {
    ASSERT_TRUE(session);
    for (auto key : keys) style_step_key(step(), StepKey{0x90, key, velocity});
    for (auto key : keys) style_step_key(step(), StepKey{0x80, key, 0});
  }
  std::vector<Note> notes() const { return style.notes(section, std::uint8_t(part + 8)); }
  std::uint64_t cursor() const { return session->recorder.cursor; }
  void undo() {
    history::undo(step().target, [this](const auto& label) { session->after_undo(label); });
  }
  void redo() {
    history::redo(step().target, [this](const auto& label) { session->after_redo(label); });
  }

  sty_format::Style style;
  StyleHistory history;
  std::size_t section;
  std::uint8_t part = 2;
  std::optional<StepSession> session;
  StepTarget follow;
  StepConfig config;
  std::vector<std::string> messages;
};

TEST(StepEntry, AChordRunIsOneUndoStepThatReturnsTheCursor) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor e;
  e.config.base = 2;  // quarter notes
  StepSession& session = e.open_session();
  session.place_cursor(1920);
  const auto original = e.style;
  const auto before = e.notes();

  e.chord({100, 104, 107});
  e.chord({101});
  e.chord({102, 105});
  const std::uint64_t quarter = e.style.ppq;
  EXPECT_EQ(e.cursor(), 1920 + 3 * quarter);
  const auto entered = e.notes();
  EXPECT_EQ(entered.size(), before.size() + 6);
  for (const Note& n : entered) {
    if (n.key < 100) continue;
    EXPECT_EQ(n.len, quarter * 80 / 100);  // the default gate sounds 80 %
    EXPECT_EQ(n.vel, 90);
  }
  EXPECT_EQ(e.history.undo_steps().size(), 1u);
  EXPECT_EQ(e.history.undo_label(), STEP_LABEL);

  e.undo();
  EXPECT_EQ(e.style, original);
  EXPECT_EQ(e.cursor(), 1920u);
  EXPECT_EQ(e.messages.back(), "Отменено: пошаговая запись");

  e.redo();
  EXPECT_EQ(e.notes(), entered);
  EXPECT_EQ(e.cursor(), 1920u);  // redo leaves the cursor where undo put it
  e.undo();  // and the redone run can be undone to its start again
  EXPECT_EQ(e.style, original);
  EXPECT_EQ(e.cursor(), 1920u);
}

TEST(StepEntry, ACursorMoveBetweenChordsStartsANewUndoStep) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor e;
  StepSession& session = e.open_session();
  const auto original = e.style;
  e.chord({100});
  const auto first = e.style;
  session.place_cursor(3840);
  e.chord({101});
  EXPECT_EQ(e.history.undo_steps().size(), 2u);
  e.undo();
  EXPECT_EQ(e.style, first);
  EXPECT_EQ(e.cursor(), 3840u);
  e.undo();
  EXPECT_EQ(e.style, original);
  EXPECT_EQ(e.cursor(), 0u);
}

TEST(StepEntry, TieAndBackDeleteNeedAStepOfThisRun) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor e;
  StepSession& session = e.open_session();
  const auto original = e.style;
  const auto original_notes = e.notes();
  style_step_action(e.step(), Action::TIE);
  style_step_action(e.step(), Action::BACK);
  EXPECT_EQ(e.messages, (std::vector<std::string>{
                            "Пошаговая запись: «Лига» — нет шагов (курсор только что поставлен)",
                            "Пошаговая запись: «← Удалить» — нет шагов (курсор только что поставлен)"}));
  EXPECT_EQ(e.style, original);

  // Tie lengthens the chord and merges into its undo step; back-delete takes it out again.
  e.config.base = 3;  // eighths
  e.chord({100, 103});
  const std::uint64_t eighth = e.style.ppq / 2;
  style_step_action(e.step(), Action::TIE);
  EXPECT_EQ(e.cursor(), 2 * eighth);
  for (const Note& n : e.notes()) {
    if (n.key >= 100) {
      EXPECT_EQ(n.len, eighth * 80 / 100 + eighth);
    }
  }
  EXPECT_EQ(e.history.undo_steps().size(), 1u);
  style_step_action(e.step(), Action::BACK);
  EXPECT_EQ(e.notes(), original_notes);
  EXPECT_EQ(e.cursor(), 0u);

  // An undo of another edit keeps the cursor but ends the run: a following tie has no step to lengthen.
  e.chord({100});
  history::set_track(e.step().target, "удалить ноты", {});
  const std::uint64_t cursor = e.cursor();
  e.undo();
  EXPECT_EQ(e.cursor(), cursor);
  EXPECT_TRUE(session.recorder.steps.empty());
  style_step_action(e.step(), Action::TIE);
  EXPECT_EQ(e.messages.back(), "Пошаговая запись: «Лига» — нет шагов (курсор только что поставлен)");
}

// A step the style refuses (every source channel of the section is taken by other parts) leaves the cursor and
// the steps where they were; a rest, which writes nothing, still moves on.
TEST(StepEntry, ARefusedStepLeavesTheCursorWhereItWas) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor e("LingusFunk.S066.sty");
  ASSERT_TRUE(testing::take_every_source(e.style, "Main A"));
  e.part = 4;
  StepSession& session = e.open_session();
  session.place_cursor(960);
  const auto full = e.style;

  e.chord({60, 64});
  EXPECT_EQ(e.style, full);
  EXPECT_EQ(e.cursor(), 960u);
  EXPECT_TRUE(session.recorder.steps.empty());
  EXPECT_FALSE(e.history.can_undo());
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_TRUE(e.messages[0].starts_with("Ноты не записаны: в секции Main A все 16 каналов-источников заняты"))
      << e.messages[0];

  style_step_action(e.step(), Action::TIE);
  EXPECT_EQ(e.messages.back(), "Пошаговая запись: «Лига» — нет шагов (курсор только что поставлен)");
  EXPECT_EQ(e.cursor(), 960u);
  style_step_action(e.step(), Action::REST);
  EXPECT_EQ(e.cursor(), 960u + e.style.ppq / 2);  // an eighth, the default note value
  EXPECT_EQ(e.style, full);
}

// The song editor's step edits keep the same cursor undo: here steps written into a fixture song's track.
TEST(StepEntry, ASongStepRunIsOneUndoStepToo) {
  KELVANE_REQUIRE_FIXTURES("midi");
  auto song = testing::song("WalkingBassMidiDB.mid");
  const auto original = song;
  history::History<song_format::Song> history;
  StepSession session;
  session.recorder.track = 5;
  session.place_cursor(960);
  for (std::uint8_t key : {60, 62, 64}) {
    session.recorder.input(StepKey{0x90, key, 100}, 480);
    const auto edit = session.recorder.input(StepKey{0x80, key, 0}, 480);
    ASSERT_TRUE(edit);
    session.edit(history, song, [&](song_format::Song& s) { edit->apply(s); });
  }
  EXPECT_EQ(song.tracks[5].notes(song.end_tick()).size(), original.tracks[5].notes(original.end_tick()).size() + 3);
  EXPECT_EQ(history.undo_steps().size(), 1u);
  session.after_undo(history.undo(song));
  EXPECT_EQ(song, original);
  EXPECT_EQ(session.recorder.cursor, 960u);
}

// Rests advance by the step length and never past the section's end; they make no undo step.
TEST(StepEntry, RestLengthsAndTheSectionEnd) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    std::uint8_t base;
    bool dotted, triplet;
    std::uint64_t ticks;  // at PPQ 1920
  };
  const Case cases[] = {{3, false, false, 960}, {3, true, false, 1440}, {3, false, true, 640},
                        {4, false, true, 320},  {5, true, false, 360},  {7, false, false, 240},
                        {0, false, false, 7680}};
  for (const auto& c : cases) {
    Editor e;
    ASSERT_EQ(e.style.ppq, 1920);
    e.config.base = c.base;
    e.config.dotted = c.dotted;
    e.config.triplet = c.triplet;
    e.open_session();
    style_step_action(e.step(), Action::REST);
    EXPECT_EQ(e.cursor(), c.ticks) << int(c.base) << c.dotted << c.triplet;
    EXPECT_FALSE(e.history.can_undo());
  }

  Editor e;
  StepSession& session = e.open_session();
  const std::uint64_t end = e.style.section_end(e.section) - e.style.sections[e.section].start;
  session.place_cursor(end - 100);
  style_step_action(e.step(), Action::REST);  // shortened to the room left
  EXPECT_EQ(e.cursor(), end);
  ASSERT_EQ(session.recorder.steps.size(), 1u);
  EXPECT_EQ(session.recorder.steps[0].length, 100u);
  style_step_action(e.step(), Action::REST);  // at the end: nothing
  EXPECT_EQ(e.cursor(), end);
  EXPECT_EQ(session.recorder.steps.size(), 1u);
}

TEST(StepEntry, FollowsTheSelectedPartOnItsSourceChannel) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor e("Cantabile.prs", "Main B");
  e.config.vel_fixed = true;
  e.config.vel = 0;
  e.config.gate = 9;
  StepSession& session = e.open_session();
  EXPECT_EQ(session.recorder.track, source_channel(e.style, e.section, 10));
  EXPECT_EQ(session.recorder.velocity, 1);
  EXPECT_EQ(session.recorder.gate, 2);
  EXPECT_TRUE(session.recorder.fixed_velocity);
  session.place_cursor(960);
  e.chord({100});

  // Every part of the section: the recorder moves to its source channel and the cursor to 0.
  for (std::uint8_t part = 0; part < 8; ++part) {
    if (part == e.part) continue;
    session.place_cursor(480);
    e.part = part;
    const auto followed = style_step_follow(e.step());
    ASSERT_TRUE(followed);
    EXPECT_EQ(*followed, (StepTarget{e.section, part}));
    EXPECT_EQ(e.cursor(), 0u) << int(part);
    EXPECT_EQ(session.recorder.track, source_channel(e.style, e.section, std::uint8_t(part + 8))) << int(part);
  }
  // Another section: the cursor goes to 0 and the end is that section's length.
  session.place_cursor(480);
  e.section = testing::section_named(e.style, "Fill In AA");
  ASSERT_TRUE(style_step_follow(e.step()));
  EXPECT_EQ(e.cursor(), 0u);
  EXPECT_EQ(session.recorder.end, e.style.section_end(e.section) - e.style.sections[e.section].start);
  // The same target again keeps the cursor.
  session.place_cursor(480);
  ASSERT_TRUE(style_step_follow(e.step()));
  EXPECT_EQ(e.cursor(), 480u);

  // No section there, or no session: nothing is followed, actions do nothing.
  e.section = e.style.sections.size();
  EXPECT_FALSE(style_step_follow(e.step()));
  e.session.reset();
  e.section = 2;
  EXPECT_FALSE(style_step_follow(e.step()));
  style_step_action(e.step(), Action::TIE);
  EXPECT_TRUE(e.messages.empty());
}

TEST(StepSettings, DottedAndTripletExcludeEachOther) {
  StepConfig config;
  set_dotted(config, true);
  set_triplet(config, true);
  EXPECT_TRUE(config.triplet);
  EXPECT_FALSE(config.dotted);
  set_dotted(config, true);
  EXPECT_TRUE(config.dotted);
  EXPECT_FALSE(config.triplet);
  set_triplet(config, false);  // switching one off leaves the other alone
  EXPECT_TRUE(config.dotted);
}

TEST(StepTriggers, FromTheMidiMap) {
  struct Case {
    TriggerConfig config;
    StepTrigger expected;
  };
  using T = TriggerConfig::Type;
  const Case cases[] = {
      {{T::Cc, 0, 64}, {StepTrigger::CONTROLLER, 0, 64}},      {{T::Cc, 1, 200}, {StepTrigger::CONTROLLER, 0, 72}},
      {{T::Note, 16, 36}, {StepTrigger::NOTE, 15, 36}},        {{T::Note, 17, 60}, {StepTrigger::NOTE, 15, 60}},
      {{T::Program, 1, 0}, {StepTrigger::PROGRAM, 0, 0}},      {{T::Program, 5, 1}, {StepTrigger::PROGRAM, 4, 0}},
      {{T::Program, 10, 128}, {StepTrigger::PROGRAM, 9, 127}}, {{T::Program, 10, 200}, {StepTrigger::PROGRAM, 9, 127}},
  };
  for (const auto& c : cases) {
    StepConfig config;
    config.midi["step_tie"] = c.config;
    config.midi["other"] = TriggerConfig{T::Note, 1, 1};  // not a step command: ignored
    const Triggers got = triggers(config);
    EXPECT_EQ(got[1], c.expected) << int(c.config.channel) << " " << int(c.config.number);
    EXPECT_EQ(got[0].kind, StepTrigger::NONE);
    EXPECT_EQ(got[2].kind, StepTrigger::NONE);
  }
}

std::vector<song_engine::ToPlayer> drain(song_engine::SongRings& rings) {
  std::vector<song_engine::ToPlayer> sent;
  while (auto message = rings.commands->pop()) sent.push_back(std::move(*message));
  return sent;
}

TEST(StepControls, LearnRequestsAndChangedTriggersGoToTheSongPlayer) {
  song_engine::SongRings rings;
  song_engine::SongControl control(rings);
  StepConfig config;
  config.midi["step_rest"] = {TriggerConfig::Type::Note, 1, 36};
  config.midi["step_tie"] = {TriggerConfig::Type::Cc, 2, 80};
  config.midi["step_delete"] = {TriggerConfig::Type::Program, 3, 5};
  sty_format::Style none;
  StyleHistory history;
  std::vector<std::string> messages;
  std::optional<StepSession> session;
  StepTarget follow;
  const StyleStep style{StylePart{std::nullopt, 0, 2, messages}, session, follow, config};
  int saves = 0;
  const auto save = [&] { ++saves; };

  StepPanelResult learn;
  learn.learn = 1;
  after_step_controls(learn, config, &control, save, nullptr, style);
  learn.learn = StepPanelResult::CANCEL_LEARN;
  after_step_controls(learn, config, &control, save, nullptr, style);
  auto sent = drain(rings);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<song_engine::to_player::LearnTrigger>(sent[0]).slot, 1);
  EXPECT_EQ(std::get<song_engine::to_player::LearnTrigger>(sent[1]).slot, 255);
  EXPECT_EQ(saves, 0);

  // The tie's button is removed: the settings are saved and all three triggers sent, the tie unassigned.
  config.midi.erase("step_tie");
  StepPanelResult changed;
  changed.settings_changed = true;
  after_step_controls(changed, config, &control, save, nullptr, style);
  sent = drain(rings);
  ASSERT_EQ(sent.size(), 1u);
  const auto& t = std::get<song_engine::to_player::StepTriggers>(sent[0]).triggers;
  EXPECT_EQ(t[0], (StepTrigger{StepTrigger::NOTE, 0, 36}));
  EXPECT_EQ(t[1].kind, StepTrigger::NONE);
  EXPECT_EQ(t[2], (StepTrigger{StepTrigger::PROGRAM, 2, 4}));
  EXPECT_EQ(saves, 1);

  // Without a song player the settings are still saved, and nothing is sent.
  after_step_controls(changed, config, nullptr, save, nullptr, style);
  EXPECT_EQ(saves, 2);
  EXPECT_TRUE(drain(rings).empty());
}

// The song side: its actions go to the song session with the song's PPQ, their edits to the song editor.
TEST(StepControls, ActionsRunOnTheSongSessionWhenOneIsOpen) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Editor e;
  e.open_session();
  e.config.base = 2;
  StepSession song_session;
  std::vector<StepEdit> song_edits;
  std::vector<std::optional<StepEdit>> chord_steps;
  SongStep song{song_session, std::nullopt, false,
                [&](const std::optional<StepEdit>& edit) { chord_steps.push_back(edit); },
                [&](const StepEdit& edit) { song_edits.push_back(edit); }, e.config, e.messages};
  const auto run = [&](std::uint8_t action) {
    StepPanelResult pressed;
    pressed.action = action;
    after_step_controls(pressed, e.config, nullptr, [] {}, &song, e.step());
  };

  run(Action::TIE);  // no step yet in the song session
  EXPECT_EQ(e.messages, (std::vector<std::string>{"Пошаговая запись: «Лига» — нет шагов (курсор только что поставлен)"}));
  run(Action::REST);
  EXPECT_EQ(song_session.recorder.cursor, 480u);  // a quarter at the PPQ of no song
  EXPECT_EQ(e.cursor(), 0u);                     // the style session is untouched
  EXPECT_TRUE(song_edits.empty());

  song_session.recorder.input(StepKey{0x90, 60, 100}, 480);
  ASSERT_TRUE(song_session.recorder.input(StepKey{0x80, 60, 0}, 480));
  run(Action::TIE);
  ASSERT_EQ(song_edits.size(), 1u);
  EXPECT_EQ(song_edits[0].add.at(0).len, 384u + 480u);

  // With chord step entry the results go to it instead: nothing after a rest, the edit after a back-delete.
  song.step_chords = true;
  song.ppq = 960;
  run(Action::REST);
  run(Action::BACK);
  run(Action::BACK);
  ASSERT_EQ(chord_steps.size(), 2u);
  EXPECT_FALSE(chord_steps[0]);
  ASSERT_TRUE(chord_steps[1]);
  EXPECT_EQ(chord_steps[1]->remove.at(0).key, 60);
  EXPECT_EQ(song_edits.size(), 1u);
  EXPECT_FALSE(e.history.can_undo());

  // Without a song session the action runs on the style session.
  StepPanelResult pressed;
  pressed.action = Action::REST;
  after_step_controls(pressed, e.config, nullptr, [] {}, nullptr, e.step());
  EXPECT_EQ(e.cursor(), 1920u);
}

}  // namespace
}  // namespace style_editor::stepui

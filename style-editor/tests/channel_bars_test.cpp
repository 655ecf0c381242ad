// The section, channel, voice and mixer bars on the editor's state: mute and solo, the section-length change, the
// edited voice written where it belongs and sent, and the mixer knobs.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/tests/fixtures.h"
#include "style-editor/channel_bars.h"
#include "style-editor/new_style.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor {
namespace {

using namespace editor;
using namespace testing;
using sty_format::edit::Note;
using sty_format::edit::Voice;
namespace st = style_engine::to_player;

// Bit n of the mask stands for part n, and each click starts from the mask the click before it
// left, so the rows can't be reordered. A plain click flips its own bit: 5 gives 0x20, then 3
// gives 0x28. A Ctrl click leaves that part alone in the mask (0x28 becomes 0x08), or empties the
// mask if the part was already the sole one.
TEST(MuteSolo, ClicksAndTheSilentParts) {
  struct Click {
    unsigned part;
    bool ctrl;
    std::uint8_t solo_after;
  };
  std::uint8_t solo = 0;
  for (const Click& c : std::vector<Click>{{3, true, 0x08}, {3, true, 0x00}, {5, false, 0x20}, {3, false, 0x28},
                                           {3, true, 0x08}, {5, false, 0x28}, {5, false, 0x08}}) {
    solo = solo_clicked(solo, c.part, c.ctrl);
    EXPECT_EQ(solo, c.solo_after) << c.part << (c.ctrl ? " with Ctrl" : "");
  }
  // A solo that is not empty silences what is outside it, and the mutes are added. The complement
  // of 0x21 in eight bits is 0xDE, which already holds bit 2 of the mute mask 0x04.
  EXPECT_EQ(silent_parts(0x04, 0x21), 0xDE) << "mute 2, solo 0 and 5: {1, 2, 3, 4, 6, 7}";
  // An empty solo mask means no solo at all. Taken as a plain complement it would silence all
  // eight parts, so here and in the next check the mutes alone decide.
  EXPECT_EQ(silent_parts(0, 0), 0);
  EXPECT_EQ(silent_parts(0x02, 0), 0x02);
}

TEST(SectionLength, TheFieldKeepsTheUsersValueWhileItFollowsTheSame) {
  // Section 2, part 2, 4 bars: the three values the field remembers from the last time it
  // followed. The last three cases change one of them at a time.
  const LengthFollowed main_a{2, 2, 4};
  struct Case {
    const char* what;
    std::uint64_t shown;
    std::optional<LengthFollowed> before;
    LengthFollowed now;
    std::uint64_t expected;
  };
  // The shown value survives when it isn't 0 and the remembered triple equals the present one. A 0
  // counts as a field not filled yet, and an empty `before` as nothing followed so far; both take
  // the section's own length, as does a difference in section, part or bars.
  for (const Case& c : std::vector<Case>{
           {"a new field", 0, main_a, main_a, 4},
           {"a new document", 2, std::nullopt, main_a, 4},
           {"the user's value, released", 2, main_a, main_a, 2},
           {"another section", 2, main_a, {3, 2, 4}, 4},
           {"another part", 2, main_a, {2, 3, 4}, 4},
           {"the length changed", 2, main_a, {2, 2, 3}, 3},
       })
    EXPECT_EQ(followed_length(c.shown, c.before, c.now), c.expected) << c.what;
}

TEST(SectionLength, AValueTypedStaysUntilAppliedOrTheSelectionChanges) {
  EditorRig rig;
  StyleEditor& editor = rig.editor;
  editor.set_doc(StyleDoc::created(build_new_style(NewStyleForm{})));
  editor.section = 3;  // Main A, 4 bars
  // Stands for one drawn frame. The first call has nothing remembered, so it loads the 4 bars of
  // the section.
  editor.follow_section_length();
  EXPECT_EQ(editor.length_edit, 4u);
  editor.length_edit = 2;  // typed
  // Called twice on purpose: the first call could keep the typed 2 and yet remember something that
  // makes the second one drop it.
  editor.follow_section_length();
  editor.follow_section_length();
  EXPECT_EQ(editor.length_edit, 2u) << "kept over frames";
  editor.apply_section_length();
  EXPECT_EQ(editor.doc->style.section_bars(3), 2u);
  editor.follow_section_length();
  EXPECT_EQ(editor.length_edit, 2u);
  // The undo changes the section from 2 bars back to 4, so the remembered length no longer matches
  // and the field is loaded again, although section and part stayed the same.
  editor.undo();
  editor.follow_section_length();
  EXPECT_EQ(editor.length_edit, 4u) << "the length an undo brought back";

  // A 7 that is typed and never applied. Changing the part drops it, even though the section's
  // length has not changed.
  editor.length_edit = 7;
  editor.part = 3;
  editor.follow_section_length();
  EXPECT_EQ(editor.length_edit, 4u) << "another part";
  editor.length_edit = 7;
  editor.section = 4;
  editor.follow_section_length();
  EXPECT_EQ(editor.length_edit, editor.doc->style.section_bars(4)) << "another section";
}

// 16beat's 4-bar "Intro C" with two bass notes near the new end.
TEST(SectionLength, ShorteningCutsNotesAndMovesWhatFollows) {
  KELVANE_REQUIRE_FIXTURES("styles");
  auto style = testing::style("16beat.S556.prs");
  const std::size_t s = testing::section_named(style, "Intro C");
  ASSERT_LT(s + 1, style.sections.size());
  ASSERT_EQ(style.section_bars(s), 4u);
  // The literal ticks below rest on this: two bars of 7680 put the new end at 15360.
  ASSERT_EQ(style.bar_ticks(), 7680u);
  // The first note runs from 14000 to 16000, across the new end, and should keep 15360 - 14000 =
  // 1360 ticks. The second starts exactly on the new end, which already lies outside the section,
  // so it should go.
  ASSERT_TRUE(style.set_notes(s, 10, {{14000, 2000, 40, 100, 10, 0}, {15360, 200, 43, 100, 10, 0}}).ok());
  // Taken after the notes are set and before the change, because the fixture may have problems of
  // its own. The test asks for the same list afterwards, not for an empty one.
  const auto problems = style.validate();
  const auto next_start = style.sections[s + 1].start;
  const auto end = style.end_of_track->tick;
  const auto untouched = style.notes(s, 9);

  change_section_length(style, s, 2);
  EXPECT_EQ(style.section_bars(s), 2u);
  EXPECT_EQ(style.notes(s, 10), (std::vector<Note>{{14000, 1360, 40, 100, 10, 0}}));
  // A note may end exactly at the section's end, hence the inclusive comparison.
  for (const auto& note : style.notes(s, 9)) EXPECT_LE(note.tick + note.len, 15360u);
  // Less than the old count plus one, that is, at most as many notes as before: cutting may drop
  // notes but must not split one into two.
  EXPECT_LT(style.notes(s, 9).size(), untouched.size() + 1);
  // The shift is the removed length, (4 - 2) * 7680 = 15360, which happens to equal the new length
  // too. The end of the track has to move by the same amount.
  EXPECT_EQ(style.sections[s + 1].start, next_start - 15360);
  EXPECT_EQ(style.end_of_track->tick, end - 15360);
  EXPECT_EQ(style.validate(), problems) << "no new problem";
  // Written and parsed again, the result must compare equal, so the shortened style has no state
  // that the file format would lose.
  const auto reread = sty_format::Style::parse(style.write());
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread.value(), style);
}

TEST(SectionLength, LengtheningLastAndMiddleSections) {
  NewStyleForm form;
  for (auto& row : form.sections) row.enabled = row.name == "Main A" || row.name == "Main B";
  auto style = build_new_style(form);
  // Two setup sections come first, so Main A is at index 2 and Main B at index 3.
  ASSERT_EQ(style.sections.size(), 4u);
  const std::uint64_t bar = style.bar_ticks();

  // No section follows this one, so its length is measured up to the end of the track, and that
  // tick is the one that has to move.
  change_section_length(style, 3, 6);  // the last
  EXPECT_EQ(style.end_of_track->tick, style.sections[3].start + 6 * bar);
  EXPECT_EQ(style.section_bars(3), 6u);

  const auto main_b = style.sections[3].start;
  const auto end = style.end_of_track->tick;
  // Going from 4 bars to 5 pushes everything after Main A by a single bar.
  change_section_length(style, 2, 5);  // a middle one, 4 bars before
  EXPECT_EQ(style.sections[3].start, main_b + bar);
  // Events hold absolute ticks, so they must move along with their section's start; moving the
  // start alone would leave them a bar early.
  EXPECT_EQ(style.sections[3].events.front().tick, main_b + bar);
  EXPECT_EQ(style.end_of_track->tick, end + bar);
  EXPECT_EQ(style.section_bars(2), 5u);

  change_section_length(style, 2, 100000);  // a typed value: at most 64 bars
  EXPECT_EQ(style.section_bars(2), 64u);
  EXPECT_TRUE(style.validate().empty());
}

TEST(SectionLength, ApplyIsOneUndoStep) {
  EditorRig rig;
  rig.editor.set_doc(StyleDoc::created(build_new_style(NewStyleForm{})));
  rig.editor.section = 3;  // Main A
  rig.editor.length_edit = 2;
  rig.editor.apply_section_length();
  EXPECT_EQ(rig.editor.doc->style.section_bars(3), 2u);
  EXPECT_EQ(rig.editor.doc->history.undo_label(), "длина секции");
  const auto steps = rig.editor.doc->history.undo_steps().size();
  // The field still holds 2 and the section is now 2 bars long, so there is nothing to apply and
  // the history must not gain an empty step.
  rig.editor.apply_section_length();
  EXPECT_EQ(rig.editor.doc->history.undo_steps().size(), steps) << "the same length changes nothing";
}

// Holds a new style with two setup sections, Main A at index 2 and Main B at index 3, and an
// attached player. Part 2 of Main A is selected; its channel is 10 counted from 0, which the label
// shows as 11.
class VoiceBar : public ::testing::Test {
 protected:
  void SetUp() override {
    NewStyleForm form;
    for (auto& row : form.sections) row.enabled = row.name == "Main A" || row.name == "Main B";
    rig.editor.set_doc(StyleDoc::created(build_new_style(form)));
    editor.section = 2;
    editor.part = 2;
    rig.attach();
  }
  EditorRig rig;
  // Bound to a member of `rig`, so `rig` has to stay declared above it: members are initialised in
  // the order of declaration.
  StyleEditor& editor = rig.editor;
};

TEST_F(VoiceBar, DragsOfTheSIntVoiceAreOneStepAndEachIsSent) {
  const PartSetups setups = part_setups(editor.doc->style, 2, 2);
  ASSERT_FALSE(setups.section.voice);
  ASSERT_TRUE(setups.sint.voice);
  EXPECT_EQ(voice_bar_label(editor.doc->style, 2, 2, setups), "Звук канала 11 Bass:");
  Voice voice = setups.voice();
  // Ten different bank values stand for the frames of a drag. The voice is written ten times, but
  // the edits merge into one undo step.
  for (std::uint8_t msb = 1; msb <= 10; ++msb) {
    voice.msb = msb;
    editor.apply_channel_voice(voice, false);
  }
  EXPECT_EQ(editor.doc->history.undo_steps().size(), 1u);
  EXPECT_EQ(editor.doc->history.undo_label(), "голос / микшер SInt");
  EXPECT_EQ(part_setups(editor.doc->style, 2, 2).sint.voice, voice);
  const auto sent = messages_of<st::PartMessage>(rig.drain().style);
  ASSERT_EQ(sent.size(), 30u) << "bank MSB, LSB and program per drag";
  // Three messages a drag make index 9 * 3 = 27 the first of the last group, the bank MSB, which
  // ended at 10.
  EXPECT_EQ(sent[27].data2, 10);

  editor.apply_channel_voice(voice, false);
  EXPECT_TRUE(rig.drain().style.empty()) << "an unchanged voice is not sent again";
}

TEST_F(VoiceBar, ASectionsOwnVoiceIsEditedThereAndOtherwiseLeftAlone) {
  const Voice own{0, 0, 40};
  // Written straight to the style and not through the history, so the later check that nothing can
  // be undone speaks of the bar alone.
  editor.doc->style.set_section_voice(2, 10, own);
  const auto sint_before = part_setups(editor.doc->style, 2, 2).sint;
  const auto style_before = editor.doc->style;
  const PartSetups setups = part_setups(editor.doc->style, 2, 2);
  EXPECT_EQ(voice_bar_label(editor.doc->style, 2, 2, setups), "Звук канала 11 Bass (свой в «Main A»):");

  // Shown with no input: nothing written, nothing sent.
  editor.apply_channel_voice(setups.voice(), false);
  EXPECT_EQ(editor.doc->style, style_before);
  EXPECT_FALSE(editor.doc->history.can_undo());
  EXPECT_TRUE(rig.drain().style.empty());

  // The section has a voice of its own, so the edit goes there; writing SInt instead would alter
  // the sections that rely on it and leave this one unchanged.
  editor.apply_channel_voice({0, 0, 41}, false);
  EXPECT_EQ(part_setups(editor.doc->style, 2, 2).section.voice, (Voice{0, 0, 41}));
  EXPECT_EQ(part_setups(editor.doc->style, 2, 2).sint, sint_before);
  EXPECT_EQ(editor.doc->history.undo_label(), "голос в начале секции");
}

TEST_F(VoiceBar, AuditionFollowsTheVoiceMode) {
  struct Case {
    const char* mode;
    std::uint8_t part;
    bool voice;
    std::uint8_t key;
  };
  // The map counts programs from 1 and the style from 0: the bass voice {0, 0, 33} matches the
  // entry for 34, and the target's 7 goes out as 6.
  editor.settings.voice_map.push_back({"", {0, 0, 34}, {5, 6, 7}});
  // "off" sends the audition without a voice, and so does "map" when no entry fits, as for part 1.
  // Parts 0 and 1 are heard on key 38, part 2 on key 60.
  for (const Case& c : std::vector<Case>{{"style", 2, true, 60}, {"off", 2, false, 60}, {"map", 2, true, 60},
                                         {"style", 0, true, 38}, {"map", 1, false, 38}}) {
    editor.settings.voice_modes[c.part] = c.mode;
    editor.part = c.part;
    const Voice voice = part_setups(editor.doc->style, 2, c.part).voice();
    // The voice is the one already in place, so there is no edit; the second argument alone asks
    // for the audition, which goes out even so.
    editor.apply_channel_voice(voice, true);
    const auto auditions = messages_of<st::Audition>(rig.drain().style);
    ASSERT_EQ(auditions.size(), 1u) << c.mode;
    EXPECT_EQ(auditions[0].part, c.part);
    EXPECT_EQ(auditions[0].key, c.key);
    EXPECT_EQ(auditions[0].velocity, 100);
    EXPECT_EQ(auditions[0].length, 30000u);
    EXPECT_EQ(auditions[0].voice.present, c.voice) << c.mode;
    if (std::string(c.mode) == "map" && c.voice) {
      EXPECT_EQ(auditions[0].voice, style_engine::PartVoice::of({5, 6, 6})) << "the map's target, program from 1";
    }
  }
}

TEST_F(VoiceBar, KnobWritesSIntAndSectionsThatHoldTheController) {
  auto& main_a = editor.doc->style.sections[2];
  // 0xBA is a control change on channel 10, counted from 0. Main A now has its own value for
  // controller 91 while Main B has none.
  main_a.events.push_back(sty_format::edit::channel_event(main_a.start, 0xBA, 91, 10));
  PartSetups setups = part_setups(editor.doc->style, 2, 2);
  EXPECT_EQ(setups.controller(91), 10) << "the section's own value shows";
  EXPECT_EQ(part_setups(editor.doc->style, 3, 2).controller(91), 40) << "Main B shows SInt's";
  // Neither the section nor SInt sets controller 94, and that is reported as empty, not as 0.
  EXPECT_FALSE(setups.controller(94));

  // Main A holds controller 91 itself, so a turn has to reach both places: SInt alone would be
  // overridden by the section's value. The second turn merges with the first into one undo step.
  editor.turn_knob(91, 70);
  editor.turn_knob(91, 71);
  setups = part_setups(editor.doc->style, 2, 2);
  EXPECT_EQ(setups.section.cc91, 71);
  EXPECT_EQ(setups.sint.cc91, 71);
  EXPECT_EQ(editor.doc->history.undo_steps().size(), 1u);
  EXPECT_EQ(editor.doc->history.undo_label(), "микшер / эффекты");
  const auto sent = messages_of<st::PartMessage>(rig.drain().style);
  // One message a turn, although each turn writes two places in the style.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].part, 2);
  // The status carries no channel; the message's `part` says where it goes.
  EXPECT_EQ(sent[1].status, 0xB0);
  EXPECT_EQ(sent[1].data1, 91);
  EXPECT_EQ(sent[1].data2, 71);
}

}  // namespace
}  // namespace style_editor

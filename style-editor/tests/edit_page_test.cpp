// The edit page's rules on real styles: the selected section's correction, the per-frame requests the pump sends,
// what the roll and step bar are handed, the track copy, the toolbar and the roll keyboard's audition.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/tests/fixtures.h"
#include "style-editor/edit_page.h"
#include "style-editor/new_style.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor {
namespace {

using namespace editor;
using namespace testing;
using sty_format::edit::Note;
namespace st = style_engine::to_player;

TEST(SectionCorrection, PicksMainAElseTheFirstPlayable) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = testing::style("16beat.S556.prs");
  const std::size_t main_a = testing::section_named(style, "Main A");
  const std::size_t marker = testing::section_named(style, style.sections[0].name);
  // Makes sure the fixture begins with a setup section; with a playable one the checks below would
  // expect the wrong result.
  ASSERT_TRUE(sty_format::is_setup_section(style.sections[marker].name));
  EXPECT_EQ(corrected_section(style, marker), main_a) << "an SFF index becomes Main A";
  EXPECT_EQ(corrected_section(style, 1000), main_a) << "an index beyond the sections too";
  const std::size_t fill = testing::section_named(style, "Fill In AA");
  EXPECT_EQ(corrected_section(style, fill), fill) << "a playable section stays";

  auto without_main_a = style;
  // With no "Main A" left to fall back on, the choice moves to the first entry of the playable
  // list, whatever that is in the fixture.
  without_main_a.sections[main_a].name = "Main X";
  const auto playable = playable_sections(without_main_a);
  ASSERT_FALSE(playable.empty());
  EXPECT_EQ(corrected_section(without_main_a, marker), playable.front().index);

  NewStyleForm form;
  auto setup_only = build_new_style(form);
  // Keeps the two setup sections alone. With nothing to choose from, the index is returned as it
  // came, so a caller can't take the result as playable.
  setup_only.sections.resize(2);
  EXPECT_TRUE(playable_sections(setup_only).empty());
  EXPECT_EQ(corrected_section(setup_only, 1), 1u) << "no playable section: left alone";
}

TEST(PlayableSections, LabelsAndBars) {
  NewStyleForm form;
  for (auto& row : form.sections) row.enabled = row.name == "Main A" || row.name == "Fill In BA" || row.name == "Fill In AA";
  const auto sections = playable_sections(build_new_style(form));
  // Name, index in the document and bars. The indexes start at 2 because the two setup sections
  // are left out but still counted. "Fill In BA" is shown as "Break", so a label can't be used to
  // look a section up in the style.
  EXPECT_EQ(sections, (std::vector<PlayableSection>{{"Main A", 2, 4}, {"Fill AA", 3, 1}, {"Break", 4, 1}}));
}

TEST(EditPageRequests, ThePumpSendsThemAndReleasesThemAfterTheEditPage) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  rig.open_fixture_style();
  auto& editor = rig.editor;
  rig.attach();
  // A setup section, chosen so that the requests have to correct the selection before they use it.
  editor.section = 0;
  editor.part = 3;
  editor.mute_mask = 0x04;
  editor.solo_mask = 0x21;
  // Only notes what the page wants in this frame; the messages go out when `handle_keys` runs, so
  // the two must be called in this order.
  editor.edit_page_requests();
  EXPECT_EQ(editor.section, testing::section_named(editor.doc->style, "Main A"));
  platform::FrameInput input;
  editor.handle_keys(input);
  auto sent = rig.drain().style;
  auto keys = messages_of<st::RightHandPart>(sent);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].on, 1);
  // Part 3 plays on channel 11, counted from 0: parts start at channel 8.
  EXPECT_EQ(keys[0].part_channel, 11);
  EXPECT_EQ(messages_of<st::PartMutes>(sent).at(0).mask, 0xDE);

  // No request was made since the last call, so the right hand is released and the mutes are
  // cleared. Without that the player would stay muted after the user left the page, although
  // `mute_mask` and `solo_mask` keep their values.
  editor.handle_keys(input);  // a frame without the edit page
  sent = rig.drain().style;
  keys = messages_of<st::RightHandPart>(sent);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].on, 0);
  EXPECT_EQ(messages_of<st::PartMutes>(sent).at(0).mask, 0);
}

TEST(TrackView, BarsBeatsAndSnapOfRealStyles) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    const char* file;
    quantize::Grid grid;
    std::uint64_t bar, beat, snap;
    std::uint32_t ppq;
  };
  // The first style has 1920 ticks to the beat and three beats a bar, 5760; a sixteenth is 1920 /
  // 4 = 480 and a quarter triplet 1920 * 2 / 3 = 1280. The second has 192 and four beats, 768; its
  // triplet steps are 192 / 3 = 64 and 192 / 12 = 16.
  for (const Case& c : std::vector<Case>{{"JazzWaltzMed.S351.sst", quantize::Grid::Sixteenth, 5760, 1920, 480, 1920},
                                         {"JazzWaltzMed.S351.sst", quantize::Grid::QuarterTriplet, 5760, 1920, 1280, 1920},
                                         {"LingusFunk.S066.sty", quantize::Grid::Sixteenth, 768, 192, 48, 192},
                                         {"LingusFunk.S066.sty", quantize::Grid::EighthTriplet, 768, 192, 64, 192},
                                         {"LingusFunk.S066.sty", quantize::Grid::ThirtySecondTriplet, 768, 192, 16, 192}}) {
    const auto style = testing::style(c.file);
    const std::size_t main_a = testing::section_named(style, "Main A");
    const auto view = track_view(style, main_a, 2, c.grid);
    SCOPED_TRACE(c.file);
    EXPECT_EQ(view.bar_ticks, c.bar);
    EXPECT_EQ(view.beat_ticks, c.beat);
    EXPECT_EQ(view.snap, c.snap);
    EXPECT_EQ(view.ppq, c.ppq);
    // Part 2 is channel 10 counted from 0; the label adds 1, while the notes below are read with
    // the 10.
    EXPECT_EQ(view.step_label, "→ Main A, канал 11");
    EXPECT_EQ(view.notes, style.notes(main_a, 10));
    EXPECT_EQ(view.section_ticks, style.section_end(main_a) - style.sections[main_a].start);
    for (const auto& [index, name] : view.others) {
      EXPECT_NE(index, main_a);
      EXPECT_FALSE(sty_format::is_setup_section(name));
    }
    // One less than the playable sections, as the selected one is left out. Together with the loop
    // above, this shows that no other section is missing.
    EXPECT_EQ(view.others.size(), playable_sections(style).size() - 1);
    // A target that is not among the others falls back to the first of them; one that is there is
    // kept, as the next line checks.
    EXPECT_EQ(kept_copy_target(view, main_a), view.others.front().first) << "the selected section is no target";
    EXPECT_EQ(kept_copy_target(view, view.others.back().first), view.others.back().first);
  }
}

TEST(CopyTrack, IntoAShorterSectionKeepsItsFirstBar) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  rig.open_fixture_style();
  auto& editor = rig.editor;
  // A reference into the open document, so the reads after the copy see its result.
  const auto& style = editor.doc->style;
  const std::size_t main_a = testing::section_named(style, "Main A");
  const std::size_t fill = testing::section_named(style, "Fill In AA");
  ASSERT_EQ(style.section_bars(main_a), 2u);
  ASSERT_EQ(style.section_bars(fill), 1u);
  editor.section = main_a;
  editor.part = 2;
  // Notes across the first bar's end.
  const std::uint64_t bar = style.bar_ticks();
  // Four cases against a target one bar long: a note well inside, one that crosses the bar's end,
  // one that starts exactly on it and one beyond. The last two have no place in the target, and
  // the second keeps 240 of its 480 ticks.
  ASSERT_TRUE(editor.doc->style.set_notes(main_a, 10, {{0, 480, 36, 100, 10, 0}, {bar - 240, 480, 38, 90, 10, 0},
                                                       {bar, 480, 40, 80, 10, 0}, {bar + 960, 240, 41, 80, 10, 0}})
                  .ok());
  editor.copy_target = fill;
  editor.copy_track_to_target();
  const auto copied = style.notes(fill, 10);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].tick, 0u);
  EXPECT_EQ(copied[1].tick, bar - 240);
  EXPECT_EQ(copied[1].len, 240u) << "cut at the target's end";
  EXPECT_EQ(editor.doc->history.undo_label(), "копировать дорожку");
  EXPECT_EQ(editor.section, main_a);
  const auto steps = editor.doc->history.undo_steps().size();
  // The target already holds these notes, so the copy changes nothing and the history must stay as
  // it was.
  editor.copy_track_to_target();
  EXPECT_EQ(editor.doc->history.undo_steps().size(), steps) << "a repeat records nothing";
}

TEST(Toolbar, EnabledStatesAndLevellingHover) {
  quantize::VelocityLevel mean;
  mean.strength = 0.5;
  quantize::VelocityLevel fixed;
  fixed.target = quantize::VelocityLevel::Value{90};
  const piano::Selection none;
  const piano::Selection one{piano::id(Note{0, 10, 60, 100, 10, 0})};

  // No selection, no notes and an empty clipboard: there is nothing for any of the four buttons to
  // act on.
  auto bar = toolbar(none, 0, 0, mean);
  EXPECT_FALSE(bar.remove || bar.copy || bar.level || bar.paste);
  EXPECT_EQ(bar.paste_label, "Вставить (0)");
  // Without a selection levelling takes all the notes, and the text says so. With one it names the
  // selected notes instead, so the user can see the reach before clicking.
  EXPECT_EQ(bar.level_hover, "Всех нот: velocity к среднему, сила 50 % (настройки — в разделе «Квантизация»). Одним шагом отмены");

  bar = toolbar(one, 5, 3, fixed);
  EXPECT_TRUE(bar.remove && bar.copy && bar.level && bar.paste);
  EXPECT_EQ(bar.paste_label, "Вставить (3)");
  // A fixed target puts its number where the mean was named; the strength was not set and shows as
  // 100 %.
  EXPECT_EQ(bar.level_hover, "Выделенных нот: velocity к 90, сила 100 % (настройки — в разделе «Квантизация»). Одним шагом отмены");
}

TEST(RollKeyClick, SoundsTheSectionVoiceThroughTheRouting) {
  NewStyleForm form;
  for (auto& row : form.sections) row.enabled = row.name == "Main A";
  EditorRig rig;
  auto& editor = rig.editor;
  auto style = build_new_style(form);
  // Channel 8 is part 0. This voice belongs to the section itself, while part 2 below gets its
  // voice from SInt, so both sources are covered.
  style.set_section_voice(2, 8, sty_format::edit::Voice{127, 0, 0});
  editor.set_doc(StyleDoc::created(style));
  editor.section = 2;
  rig.attach();
  struct Case {
    std::uint8_t part;
    const char* mode;
    std::optional<sty_format::edit::Voice> voice;
  };
  editor.settings.voice_map.push_back({"", {0, 0, 34}, {1, 2, 3}});
  // "map" gives part 2 the entry's target with the program counted from 0, so 3 becomes 2. Part 3
  // has no entry that fits and goes without a voice, as does "off".
  for (const Case& c : std::vector<Case>{{0, "style", sty_format::edit::Voice{127, 0, 0}},
                                         {0, "off", std::nullopt},
                                         {2, "style", sty_format::edit::Voice{0, 0, 33}},  // SInt's bass
                                         {2, "map", sty_format::edit::Voice{1, 2, 2}},
                                         {3, "map", std::nullopt}}) {
    editor.part = c.part;
    editor.settings.voice_modes[c.part] = c.mode;
    // Key and velocity, as the roll leaves them for a click. The 0 checks the lower limit, since a
    // note-on with velocity 0 would be silent.
    editor.style_roll.audition = std::pair<std::uint8_t, std::uint8_t>{64, 0};
    editor.roll_audition();
    EXPECT_FALSE(editor.style_roll.audition) << "taken";
    const auto sent = messages_of<st::Audition>(rig.drain().style);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].part, c.part);
    EXPECT_EQ(sent[0].key, 64);
    EXPECT_EQ(sent[0].velocity, 1) << "at least 1";
    EXPECT_EQ(sent[0].length, 20000u);
    // No voice to send is an empty `PartVoice`, not a voice made of zeros, which would be a real
    // program.
    EXPECT_EQ(sent[0].voice, c.voice ? style_engine::PartVoice::of(*c.voice) : style_engine::PartVoice{})
        << int(c.part) << " " << c.mode;
  }
  // The request was taken by the call before, so a further frame must not repeat the sound.
  editor.roll_audition();
  EXPECT_TRUE(rig.drain().style.empty()) << "nothing waits";
}

TEST(RollExtras, PlayheadOnlyWhileThePlayerPlaysTheSectionsPattern) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  auto& editor = rig.editor;
  rig.open_attached("Main A", 2);
  auto& status = *rig.style_rings.status;
  const auto pattern = pattern_named(*editor.style_data, "Main A");
  ASSERT_TRUE(pattern);
  // The player reports its own pattern index, so the name is looked up in its data and not in the
  // document.
  status.section.store(std::uint32_t(*pattern));
  status.position.store(1234);
  // Pattern and position already fit, so the stopped player is the sole reason for no playhead.
  EXPECT_FALSE(editor.roll_playhead()) << "stopped";
  status.playing.store(true);
  EXPECT_EQ(editor.roll_playhead(), 1234u);
  status.section.store(std::uint32_t(*pattern_named(*editor.style_data, "Main B")));
  EXPECT_FALSE(editor.roll_playhead()) << "another section plays";
  // Set back to Main A's pattern, so that the next check fails to match because of the section
  // shown, not the one playing.
  status.section.store(std::uint32_t(*pattern));
  editor.section = testing::section_named(editor.doc->style, "Main B");
  EXPECT_FALSE(editor.roll_playhead()) << "another section is shown";
}

TEST(RollExtras, TheTakePreviewBelongsToTheRecordedSectionAndPart) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  auto& editor = rig.editor;
  rig.open_attached("Main A", 2);
  const std::size_t main_a = editor.section;
  // A recording of Main A with a loop of 7680 ticks on channel 10, the channel of part 2. It is
  // set directly, without a player being started.
  editor.pattern_rec = doc::PatternRec{main_a, 7680, 10, 10, doc::RecMode::Replace};
  // Key 60 is pressed at 100 and released at 580, which makes a note of 480 ticks. Key 64 is
  // pressed in the next pass and has no release yet.
  editor.rec_notes = {{100, 0, 60, 90}, {580, 0, 60, 0}, {200, 1, 64, 80}};
  const auto preview = editor.take_preview();
  ASSERT_EQ(preview.size(), 2u);
  EXPECT_EQ(preview[0], (Note{100, 480, 60, 90, 10, 0}));
  // Ticks count from the start of the loop, so the second pass gives 200 and not 7680 + 200. The
  // held note is shown before its release arrives.
  EXPECT_EQ(preview[1].tick, 200u) << "the open note of the second pass";
  EXPECT_EQ(preview[1].key, 64);

  // The recording goes on while another part is shown, and its notes must not be drawn there as if
  // they belonged to it.
  editor.part = 3;
  EXPECT_TRUE(editor.take_preview().empty()) << "another part";
  editor.part = 2;
  editor.section = testing::section_named(editor.doc->style, "Main B");
  EXPECT_TRUE(editor.take_preview().empty()) << "another section";
  // Back on the recorded section and part, so the missing recording alone empties the preview; the
  // recorded notes are still in `rec_notes`.
  editor.section = main_a;
  editor.pattern_rec.reset();
  EXPECT_TRUE(editor.take_preview().empty()) << "no recording";
}

}  // namespace
}  // namespace style_editor

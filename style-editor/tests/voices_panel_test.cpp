// The voices panel's rules and actions: rows read from the style, the SInt voice made or kept absent, merged drags
// with a message per change, the section's own voice, voice modes and the voice map saved as they should be.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "style-editor/new_style.h"
#include "style-editor/tests/editor_rig.h"
#include "style-editor/voices_panel.h"

namespace style_editor {
namespace {

using namespace editor;
using namespace testing;
using sty_format::edit::Voice;
namespace st = style_engine::to_player;
namespace va = voice_action;


class VoicesPanel : public ::testing::Test {
 protected:
  // Expects a style whose main section has index 2, as in one_main() left whole; tests that erase
  // the SInt section set editor.section to 1 afterwards.
  void open(sty_format::Style style) {
    editor.set_doc(StyleDoc::created(std::move(style)));
    editor.section = 2;
    rig.attach();
  }
  // Settings count as saved when their file exists, so a second save can be seen only after
  // forget_saved has removed the first one's file.
  bool saved() const { return std::filesystem::exists(rig.folder() / "styles.json"); }
  void forget_saved() { std::filesystem::remove(rig.folder() / "styles.json"); }

  EditorRig rig;
  StyleEditor& editor = rig.editor;
};

TEST(VoiceRows, DefaultsWithoutSInt) {
  auto style = one_main();
  // Index 1 is the SInt section. Erasing it moves the main section from 2 to 1, which is why the
  // rows are read for section 1.
  style.sections.erase(style.sections.begin() + 1);
  const auto rows = voice_rows(style, 1);
  ASSERT_TRUE(rows);
  // With no setup stored, each row has to fall back to the same defaults and still be usable, not
  // come back empty.
  for (const auto& row : *rows) {
    EXPECT_EQ(row.copy(), Voice{});
    EXPECT_EQ(row.volume(), 100);
    EXPECT_EQ(row.pan(), 64);
    EXPECT_EQ(row.reverb(), 40);
  }
  EXPECT_FALSE(voice_rows(sty_format::Style{}, 0)) << "no section, nothing to index";
}

// changed_sint returns a setup only when there is something to write. A missing voice and 0/0/0
// count as equal, and so do a stored voice and the same numbers; a stored voice set to zero is a
// change.
TEST(VoiceRows, AMissingVoiceIsMadeOnlyByNumbersBeyondZero) {
  const ChannelSetup none;
  EXPECT_FALSE(changed_sint(none, Voice{})) << "0, 0, program 1 stays absent";
  const auto made = changed_sint(none, Voice{0, 1, 0});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->voice, (Voice{0, 1, 0}));
  ChannelSetup stored;
  stored.voice = Voice{0, 0, 5};
  stored.cc7 = 90;
  EXPECT_FALSE(changed_sint(stored, Voice{0, 0, 5}));
  const auto zeroed = changed_sint(stored, Voice{});
  ASSERT_TRUE(zeroed) << "a stored voice may become 0/0/0";
  EXPECT_EQ(zeroed->voice, Voice{});
  EXPECT_EQ(zeroed->cc7, 90) << "the rest of the setup as read";
}

TEST_F(VoicesPanel, WithoutSIntAVoiceIsSentButNotRecorded) {
  auto style = one_main();
  style.sections.erase(style.sections.begin() + 1);
  open(style);
  editor.section = 1;
  const auto rows = voice_rows(editor.doc->style, 1);
  const auto setup = changed_sint((*rows)[3].sint, Voice{0, 0, 20});
  // Both changes go in one call, and their order is the order of the messages: the voice's three,
  // then controller 7.
  editor.apply_voice_actions({{3, va::SintSetup{*setup, (*rows)[3].source}}, {3, va::SetController{(*rows)[3].source, 7, 90}}});
  EXPECT_FALSE(editor.doc->history.can_undo()) << "nowhere to write the voice";
  const auto sent = rig.drain().style;
  const auto parts = messages_of<st::PartMessage>(sent);
  ASSERT_EQ(parts.size(), 4u) << "bank MSB, LSB, program, then the volume";
  // 0xC0 is the Program Change status with its channel bits at zero. The program travels as
  // stored, counted from zero.
  EXPECT_EQ(parts[2].status, 0xC0);
  EXPECT_EQ(parts[2].data1, 20);
  EXPECT_EQ(parts[3].data1, 7);
  EXPECT_EQ(parts[3].data2, 90);
}

TEST_F(VoicesPanel, PanDragIsOneStepWithAMessagePerChange) {
  open(one_main());
  const auto rows = *voice_rows(editor.doc->style, 2);
  // Row 2 reads its setup from channel 10, and the merge key below is made of that source and the
  // controller number, also 10.
  EXPECT_EQ(rows[2].source, 10);
  // The values 65 to 80 make 16 calls. They share one merge key, so the history folds them into a
  // single step, while the player still gets a message for each value.
  for (std::uint8_t pan = 65; pan <= 80; ++pan) editor.apply_voice_actions({{2, va::SetController{rows[2].source, 10, pan}}});
  EXPECT_EQ(editor.doc->history.undo_steps().size(), 1u);
  EXPECT_EQ(editor.doc->history.undo_label(), "микшер / эффекты");
  EXPECT_EQ(editor.doc->history.merge_key(), "sint10cc10");
  EXPECT_EQ(voice_rows(editor.doc->style, 2)->at(2).pan(), 80);
  EXPECT_EQ(messages_of<st::PartMessage>(rig.drain().style).size(), 16u);
}

TEST_F(VoicesPanel, SectionVoiceCheckedThenUncheckedFoldsIntoOneStep) {
  open(one_main());
  const auto before = editor.doc->style;
  const auto row = voice_rows(editor.doc->style, 2)->at(4);
  // The test needs a row without a voice of its own; otherwise the first action would replace a
  // voice and not add one.
  ASSERT_FALSE(row.section_voice);
  editor.apply_voice_actions({{4, va::SectionVoice{row.copy(), row.source}}});
  EXPECT_EQ(voice_rows(editor.doc->style, 2)->at(4).section_voice, row.copy());
  EXPECT_EQ(messages_of<st::PartMessage>(rig.drain().style).size(), 3u) << "the set voice is sent";
  editor.apply_voice_actions({{4, va::SectionVoice{std::nullopt, row.source}}});
  EXPECT_FALSE(voice_rows(editor.doc->style, 2)->at(4).section_voice);
  EXPECT_EQ(editor.doc->history.undo_steps().size(), 1u);
  EXPECT_EQ(editor.doc->history.undo_label(), "голос в начале секции");
  // One undo has to restore the whole style, which shows that the folded step kept the state from
  // before the first action.
  editor.undo();
  EXPECT_EQ(editor.doc->style, before);
}

TEST_F(VoicesPanel, AuditionKeysAndModes) {
  open(one_main());
  // Map rows count programs from 1, voices from 0: this row turns voice 0/0/0 into 0/0/8.
  editor.settings.voice_map.push_back({"", {0, 0, 1}, {0, 0, 9}});
  struct Case {
    std::uint8_t part;
    const char* mode;
    Voice voice;
    std::uint8_t key;
    std::optional<Voice> sent;
  };
  // "style" sends the voice as it is and "off" sends none. "map" sends the translation if a row
  // fits: 0/0/0 becomes 0/0/8, while 0/0/48 has no row and goes out without a voice. An audition
  // message is sent in each case.
  for (const Case& c : std::vector<Case>{{0, "style", {127, 0, 0}, 38, Voice{127, 0, 0}},
                                         {5, "style", {0, 0, 48}, 60, Voice{0, 0, 48}},
                                         {0, "off", {127, 0, 0}, 38, std::nullopt},
                                         {5, "map", {0, 0, 48}, 60, std::nullopt},
                                         {5, "map", {0, 0, 0}, 60, Voice{0, 0, 8}}}) {
    editor.settings.voice_modes[c.part] = c.mode;
    editor.apply_voice_actions({{c.part, va::Audition{c.voice}}});
    const auto sent = messages_of<st::Audition>(rig.drain().style);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].key, c.key);
    EXPECT_EQ(sent[0].velocity, 100);
    EXPECT_EQ(sent[0].length, 30000u);
    EXPECT_EQ(sent[0].voice, c.sent ? style_engine::PartVoice::of(*c.sent) : style_engine::PartVoice{}) << c.mode;
  }
}

TEST_F(VoicesPanel, ModesArePaddedToEightAndSaved) {
  open(one_main());
  // Only two modes are stored, so setting part 3 has to fill index 2 and the places after 3 with
  // "style".
  editor.settings.voice_modes = {"off", "map"};
  // Reset so that the all-ones value checked below can only come from the action. That value marks
  // the player data as out of date, and sync_player answers it with one UpdateData.
  editor.data_changes = 0;
  editor.apply_voice_actions({{3, va::SetMode{"map"}}});
  EXPECT_EQ(editor.settings.voice_modes,
            (std::vector<std::string>{"off", "map", "style", "map", "style", "style", "style", "style"}));
  EXPECT_TRUE(saved());
  EXPECT_EQ(editor.data_changes, ~std::uint64_t{0}) << "the player data is built again with the routing";
  editor.sync_player();
  EXPECT_EQ(count_of<st::UpdateData>(rig.drain().style), 1u);
  EXPECT_EQ(mode_text("map"), "по таблице");
  EXPECT_EQ(mode_text("off"), "нет");
  EXPECT_EQ(mode_text("whatever"), "как в стиле");
}

// The new row maps the voice to itself, ready to be edited. Program 33 is written as 34 on both
// sides because map rows count from 1.
TEST_F(VoicesPanel, AddToMapOnceWithTheListsName) {
  open(one_main());
  const Voice voice{0, 0, 33};
  editor.apply_voice_actions({{2, va::AddToMap{voice}}});
  ASSERT_EQ(editor.settings.voice_map.size(), 1u);
  const auto& row = editor.settings.voice_map[0];
  EXPECT_EQ(row.name, voice_name(editor.voices, voice));
  EXPECT_NE(row.name, "—") << "the built-in list names GM program 34";
  EXPECT_EQ(row.from, (std::array<std::uint8_t, 3>{0, 0, 34}));
  EXPECT_EQ(row.to, (std::array<std::uint8_t, 3>{0, 0, 34}));
  EXPECT_TRUE(saved());
  // Without removing the file, the check after the second add would see the first save and could
  // not tell that nothing was written.
  forget_saved();
  editor.apply_voice_actions({{2, va::AddToMap{voice}}});
  EXPECT_EQ(editor.settings.voice_map.size(), 1u);
  EXPECT_FALSE(saved()) << "a voice the map translates adds nothing and saves nothing";
  EXPECT_EQ(map_row_for(editor.settings.voice_map, voice), &editor.settings.voice_map[0]);
}

TEST_F(VoicesPanel, AMapDragSavesOnceWhenLetGo) {
  open(one_main());
  editor.settings.voice_map.push_back({"", {0, 0, 1}, {0, 0, 1}});
  // The target program runs from 2 to 31 as in a drag of thirty frames. Each frame marks the
  // player data for rebuilding, so the change is heard at once, but the settings file waits for
  // the release.
  for (int frame = 0; frame < 30; ++frame) {
    editor.settings.voice_map[0].to[2] = std::uint8_t(2 + frame);
    editor.voice_map_changed(true, false, false);
    EXPECT_EQ(editor.data_changes, ~std::uint64_t{0});
    editor.sync_player();
  }
  EXPECT_FALSE(saved()) << "no write in every frame of a drag";
  editor.voice_map_changed(false, true, false);
  EXPECT_TRUE(saved());
  forget_saved();
  editor.voice_map_changed(false, false, true);
  EXPECT_TRUE(saved()) << "a row added or deleted saves at once";
}

// The filter looks at both texts of an entry: "piano" in Latin letters occurs only in the second
// one, while "ФОРТ" and "GRAND" match the first in another case.
TEST(VoiceFilter, LettersOfAnyCaseLatinAndCyrillic) {
  const voices::VoiceEntry entry{"Фортепиано Grand", "Piano", 0, 0, 0};
  for (const auto& [filter, passes] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"ФОРТ", true}, {"фортепиано", true}, {"GRAND", true}, {"piano", true}, {"орган", false}}) {
    EXPECT_EQ(passes_filter(entry, filter), passes) << filter;
  }
  // The program is shown counted from 1, so 33 reads as 34; the two bank numbers are shown
  // unchanged.
  EXPECT_EQ(entry_text({"Bass", "XG Bass", 0, 1, 33}), "Bass · XG Bass (0/1/34)");
}

}  // namespace
}  // namespace style_editor

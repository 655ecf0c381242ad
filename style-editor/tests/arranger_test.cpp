// The arranger side panel and the Styles page as rules on the editor's state: the player as a frame sees it, the
// section chips and grid, the texts, and what the controls send (read back from the style player's ring) and save.

#include <algorithm>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine/queue.h"
#include "style-editor/panel.h"
#include "style-editor/play_page.h"
#include "style-editor/style_editor.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

using namespace testing;
using style_engine::SectionMap;
using style_engine::learn::Action;
namespace st = style_engine::to_player;

// What the settings file holds now.
Settings saved(const EditorRig& rig) { return SettingsFile(rig.folder() / "styles.json").load(); }

// A section map of patterns with these names, in order.
SectionMap map_of(std::initializer_list<const char*> names) {
  std::vector<style_engine::Pattern> patterns;
  // Only the name differs between patterns, so whatever a test finds in the map was found by name.
  // The position in this list is the section number the tests expect.
  for (const char* name : names) patterns.push_back({name, {}, {}, {}, 1920});
  return SectionMap(patterns);
}

// The page's sections: these names, each 2 bars, 4/4 at 480.
page::Sections sections_of(std::initializer_list<const char*> names) {
  // The list and the map are built from the same names in the same order, so an index into one is
  // valid in the other. Keep them in step: the snapshots hold such indexes.
  page::Sections out;
  // The 2 is the bar count that comes back as "(2)" in the chip labels and as "тактов: 2" in the
  // hints.
  for (const char* name : names) out.list.emplace_back(name, 2);
  out.bar_ticks = 1920;
  out.ppq = 480;
  std::vector<style_engine::Pattern> patterns;
  for (const char* name : names) patterns.push_back({name, {}, {}, {}, 1920});
  out.map = SectionMap(patterns);
  return out;
}

class Arranger : public ::testing::Test {
 protected:
  // The transposer cell is global to the process and set_transposer writes it, so it is zeroed on
  // both sides of each test. Otherwise one test's shift would carry over into the next.
  void SetUp() override { midi::TRANSPOSE.store(0); }
  void TearDown() override { midi::TRANSPOSE.store(0); }

  // Tests write here what a running player would publish. They do so only after rig.attach(),
  // since the block belongs to the attached player's rings.
  style_engine::StyleStatus& status() { return *rig.style_rings.status; }

  EditorRig rig;
};

TEST_F(Arranger, SnapshotReadsTheStatusBlockWhileAttachedElseTheEditor) {
  // These values differ from the ones put in the status block below (3 against 5, false against
  // true), so a snapshot that still read the editor after attaching would fail.
  rig.editor.play_section = 3;
  rig.editor.settings.input.acmp = false;
  const panel::Snapshot idle = rig.editor.snapshot();
  EXPECT_FALSE(idle.playing);
  EXPECT_EQ(idle.current_section, 3u);
  EXPECT_FALSE(idle.acmp);
  EXPECT_FALSE(idle.chord || idle.pending_section || idle.armed_intro || idle.learning_slot);

  rig.attach();
  status().playing = true;
  status().section = 5;
  status().pending = 7;
  // The chord is one packed word: 0x1000000 marks it valid, then come root, type and bass, one
  // byte each. Root 14 becomes 2 and bass 13 becomes 1, while type 8 passes unchanged.
  status().chord = 0x1000000u | 14u << 16 | 8u << 8 | 13u;  // root and bass beyond 11 are taken modulo 12
  status().accompaniment = true;
  status().variation = 2;
  status().sync_start = true;
  status().armed_intro = 1;
  status().learning_slot = 6;
  status().position = 960;
  const panel::Snapshot now = rig.editor.snapshot();
  EXPECT_TRUE(now.playing);
  EXPECT_EQ(now.current_section, 5u);
  EXPECT_EQ(now.pending_section, 7u);
  ASSERT_TRUE(now.chord);
  EXPECT_EQ(now.chord->root, 2);
  EXPECT_EQ(now.chord->type, 8);
  EXPECT_EQ(now.chord->bass, 1);
  EXPECT_TRUE(now.acmp);
  EXPECT_EQ(now.variation, 2);
  EXPECT_TRUE(now.sync_armed);
  EXPECT_EQ(now.armed_intro, 1);
  EXPECT_EQ(now.learning_slot, 6u);
  EXPECT_EQ(now.position, 960u);

  // In the status block -1 stands for none, which the snapshot turns into an empty optional. The
  // chord uses its valid bit instead, so a word with a root but without that bit gives no chord.
  status().pending = -1;
  status().chord = 14u << 16;  // no valid bit
  status().armed_intro = -1;
  status().learning_slot = -1;
  const panel::Snapshot none = rig.editor.snapshot();
  EXPECT_FALSE(none.pending_section || none.chord || none.armed_intro || none.learning_slot);
}

// chips() returns eight chips in a fixed order. Each holds the number of the section it stands
// for, or nothing if the style lacks it, and the action it sends.
TEST(Chips, SectionsAndActionsFromTheMap) {
  // Sections: 0 Intro B, 1 Intro C, 2 Main A, 3 Main B, 4 Fill In AA, 5 Fill In BA, 6 Ending C.
  const SectionMap map = map_of({"Intro B", "Intro C", "Main A", "Main B", "Fill In AA", "Fill In BA", "Ending C"});
  // A default snapshot has variation 0 and no armed intro, which is why main A is the lit chip and
  // the Intro chip is not.
  panel::Snapshot now;
  auto chips = panel::chips(map, now);
  const char* labels[] = {"Intro", "A", "B", "C", "D", "Fill", "Break", "End"};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(chips[i].label, labels[i]);
  EXPECT_EQ(chips[0].section, 0u) << "the first intro that exists";
  // Action indexes count from A = 0. With no Intro A in the map, the chip falls back to Intro B,
  // and its action must move to 1 with it or it would ask for an intro that isn't there.
  EXPECT_EQ(chips[0].action, Action::Intro(1));
  EXPECT_FALSE(chips[0].lit_stopped);
  EXPECT_EQ(chips[1].section, 2u);
  EXPECT_TRUE(chips[1].lit_stopped) << "main A is the variation";
  EXPECT_FALSE(chips[2].lit_stopped);
  EXPECT_FALSE(chips[3].section) << "no main C";
  // A missing main loses its section but keeps its action. A missing intro or ending loses both,
  // as the last part of this test shows.
  EXPECT_EQ(chips[3].action, Action::Main(2));
  EXPECT_EQ(chips[5].section, 4u) << "the fill of main A";
  // The Break chip is served by the pattern named "Fill In BA", which is not taken for a fill of
  // main B.
  EXPECT_EQ(chips[6].section, 5u);
  EXPECT_EQ(chips[7].section, 6u) << "no ending A: the first ending there is";
  EXPECT_EQ(chips[7].action, Action::Ending(2));

  // Armed intro 2 is Intro C, section 1, which now takes precedence over the first intro found.
  // Variation 1 is main B, whose own fill the map does not have.
  now.armed_intro = 2;
  now.variation = 1;
  chips = panel::chips(map, now);
  EXPECT_EQ(chips[0].section, 1u) << "the armed intro";
  EXPECT_EQ(chips[0].action, Action::Intro(2));
  EXPECT_TRUE(chips[0].lit_stopped);
  EXPECT_TRUE(chips[2].lit_stopped);
  EXPECT_FALSE(chips[5].section) << "main B has no fill";

  // Without intros and endings: disabled chips, and the End chip records nothing.
  chips = panel::chips(map_of({"Main A"}), {});
  EXPECT_FALSE(chips[0].section);
  EXPECT_FALSE(chips[0].action);
  EXPECT_FALSE(chips[7].section);
  EXPECT_FALSE(chips[7].action);
  // The last argument says a player is attached, so the chip is disabled purely because it has no
  // section.
  EXPECT_FALSE(panel::chip_state(chips[0], {}, true).enabled);
}

// chip_state combines a chip with the snapshot. While playing, lit and queued come from comparing
// section numbers; while stopped, lit comes from the chip's own flag.
TEST(Chips, LitQueuedAndEnabled) {
  const panel::Chip b{"B", 3, Action::Main(1), false};
  const panel::Chip a_stopped{"A", 2, Action::Main(0), true};
  // The stopped flag is set on a chip without a section, to show that lit does not depend on the
  // section while enabled does.
  const panel::Chip absent{"C", std::nullopt, Action::Main(2), true};
  panel::Snapshot playing;
  playing.playing = true;
  playing.current_section = 2;
  playing.pending_section = 3;
  // The same playback one step later: section 3 has moved from pending to current, so chip B must
  // go from queued to lit.
  panel::Snapshot switched = playing;
  switched.current_section = 3;
  switched.pending_section.reset();
  struct Case {
    const panel::Chip& chip;
    panel::Snapshot now;
    bool attached;
    // The three flags in the table below are lit, queued and enabled, in that order.
    panel::ChipState state;
  };
  const Case cases[] = {
      {b, playing, true, {false, true, true}},          // queued until the player switches
      {b, switched, true, {true, false, true}},         // then lit
      {a_stopped, playing, true, {true, false, true}},  // playing: by the current section
      {a_stopped, {}, false, {true, false, false}},     // stopped: by its flag; unattached: disabled
      {b, {}, true, {false, false, true}},
      {absent, {}, true, {true, false, false}},         // no section: never enabled
  };
  for (const auto& c : cases) EXPECT_EQ(panel::chip_state(c.chip, c.now, c.attached), c.state) << c.chip.label;
}

// The order of precedence is lit, queued, enabled, disabled. A chip that is lit and queued at once
// paints as Lit, even when disabled. The soft flag matters only for a lit chip: with it, the plain
// and disabled looks stay the same.
TEST(Chips, TheFirstStateThatAppliesPaintsTheChip) {
  using panel::ChipLook;
  struct Case {
    bool lit, queued, enabled, soft;
    ChipLook look;
  };
  const Case cases[] = {
      {true, true, false, false, ChipLook::Lit},     {true, false, true, true, ChipLook::LitSoft},
      {false, true, false, false, ChipLook::Queued}, {false, false, true, true, ChipLook::Plain},
      {false, false, false, true, ChipLook::Disabled},
  };
  for (const auto& c : cases)
    EXPECT_EQ(panel::chip_look(c.lit, c.queued, c.enabled, c.soft), c.look)
        << c.lit << c.queued << c.enabled << c.soft;
}

TEST_F(Arranger, AMainChosenWhileStoppedBecomesThePlaySectionAndTheActionGoesOut) {
  KELVANE_REQUIRE_FIXTURES("styles");
  rig.open_fixture_style();
  rig.attach();
  // The map gives an optional section number, empty when the style lacks that main, so it is
  // asserted before it is dereferenced.
  const auto main_b = rig.editor.section_map->main[1];
  ASSERT_TRUE(main_b);
  rig.editor.panel_action(Action::Main(1));
  EXPECT_EQ(rig.editor.play_section, *main_b);
  // drain() takes out what was sent since the ring was last read. That is why the second drain at
  // the end of this test sees one action again and not two.
  auto acts = messages_of<st::Act>(rig.drain().style);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].action, Action::Main(1));

  // While playing the player queues it: the play section stays.
  const auto main_c = rig.editor.section_map->main[2];
  ASSERT_TRUE(main_c);
  // The editor learns that the player runs from this flag alone, so setting it is enough to switch
  // panel_action to its playing behaviour.
  status().playing = true;
  rig.editor.panel_action(Action::Main(2));
  EXPECT_EQ(rig.editor.play_section, *main_b);
  acts = messages_of<st::Act>(rig.drain().style);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].action, Action::Main(2));
}

// The setting belongs to the editor, so it has to flip and be saved even when there is no player
// to tell. The two halves also enter by different methods, panel_action and send_action, which
// must agree.
TEST_F(Arranger, AcmpFlipsAndSavesTheSettingWithOrWithoutAPlayer) {
  const bool before = rig.editor.settings.input.acmp;
  rig.editor.panel_action(Action::Acmp());
  EXPECT_EQ(rig.editor.settings.input.acmp, !before);
  EXPECT_EQ(saved(rig).input.acmp, !before);

  rig.attach();
  rig.editor.send_action(Action::Acmp());
  // The second flip brings the setting back to its starting value, so the file must now hold the
  // opposite of what the first half saved.
  EXPECT_EQ(saved(rig).input.acmp, before);
  // The ring is drained once into a variable because two questions are asked of the same batch; a
  // second drain would find it empty.
  const auto sent = rig.drain().style;
  EXPECT_TRUE(messages_of<st::Act>(sent).empty()) << "the player gets the state, not a toggle";
  const auto inputs = messages_of<st::InputSettings>(sent);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].acmp, std::uint8_t(before));
}

TEST_F(Arranger, TempoIsClampedAndTheSidePanelSendsWholeBeats) {
  // A step rounds to a whole beat first and then moves: 119.6 becomes 120 and then 121, and 119.4
  // becomes 119 and then 118.
  EXPECT_EQ(panel::stepped_tempo(119.6, 1), 121.0);
  EXPECT_EQ(panel::stepped_tempo(119.4, -1), 118.0);
  // Each unit of drag is worth a quarter of a beat, with y counted downwards: (8 + 4) × 0.25 = 3
  // gives 123, and (0 − 40) × 0.25 = −10 gives 110.
  EXPECT_EQ(panel::dragged_tempo(120.0, 8.0f, -4.0f), 123.0) << "right and up raise it";
  EXPECT_EQ(panel::dragged_tempo(120.0, 0.0f, 40.0f), 110.0);

  rig.attach();
  // Taken literally this drag would add 2500 beats; the tempo stops at the upper limit of 400.
  rig.editor.panel_tempo(panel::dragged_tempo(120.0, 0.0f, -10000.0f));
  EXPECT_EQ(rig.editor.style_tempo, 400.0);
  rig.editor.panel_tempo(96.4);
  // The editor keeps the decimal although the player is sent 96, as checked below. Rounding
  // applies to the side panel's message, not to the stored tempo.
  EXPECT_EQ(rig.editor.style_tempo, 96.4);
  rig.editor.panel_tempo(96.4);  // unchanged: nothing sent
  rig.editor.panel_tempo(-5.0);
  EXPECT_EQ(rig.editor.style_tempo, 20.0);
  auto tempos = messages_of<st::Tempo>(rig.drain().style);
  // Four calls give three messages: the repeated 96.4 is dropped, and the clamped values 400 and
  // 20 go out already limited.
  ASSERT_EQ(tempos.size(), 3u);
  EXPECT_EQ(tempos[0].bpm, 400.0);
  EXPECT_EQ(tempos[1].bpm, 96.0);
  EXPECT_EQ(tempos[2].bpm, 20.0);

  // The page's field shares the 20-400 limits with the side panel but skips the rounding.
  rig.editor.page_tempo(132.5);
  rig.editor.page_tempo(1000.0);
  tempos = messages_of<st::Tempo>(rig.drain().style);
  ASSERT_EQ(tempos.size(), 2u);
  EXPECT_EQ(tempos[0].bpm, 132.5) << "the page's field sends its decimal";
  EXPECT_EQ(tempos[1].bpm, 400.0);
}

TEST_F(Arranger, ADoubleClickTakesTheStylesOwnTempoOnlyWithADocument) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // This has to be asked before a style is opened, since an empty result is what tells the caller
  // there is no tempo to go back to.
  EXPECT_FALSE(rig.editor.file_tempo());
  rig.open_fixture_style();
  ASSERT_TRUE(rig.editor.file_tempo());
  // The style's own tempo is offered rounded to a whole beat, so the expected value is rounded the
  // same way.
  EXPECT_EQ(*rig.editor.file_tempo(), std::round(rig.editor.style_data->tempo_bpm));
}

TEST_F(Arranger, TransposerWritesTheGlobalCellClampedAndSaysSo) {
  rig.editor.set_transposer(3);
  EXPECT_EQ(midi::TRANSPOSE.load(), 3);
  // Setting the value it already has must add no message: four calls in this test leave three
  // lines in the list below.
  rig.editor.set_transposer(3);
  rig.editor.set_transposer(-20);
  EXPECT_EQ(midi::TRANSPOSE.load(), -12);
  rig.editor.set_transposer(0);
  // The message gives the value after clamping, so asking for -20 reports -12.
  EXPECT_EQ(rig.editor.messages,
            (std::vector<std::string>{"Транспозер: +3", "Транспозер: -12", "Транспозер: 0"}));

  EXPECT_EQ(panel::transposer_text(5), "+5");
  EXPECT_EQ(panel::transposer_text(0), "0");
  // The panel's text uses the typographic minus sign, while the messages above use a plain hyphen.
  // Comparing one with the other would fail.
  EXPECT_EQ(panel::transposer_text(-7), "−7");
  // The buttons go dead exactly at the limits that set_transposer clamps to, -12 and 12, and are
  // still live one step before them.
  EXPECT_FALSE(panel::transposer_up_enabled(12));
  EXPECT_TRUE(panel::transposer_up_enabled(11));
  EXPECT_FALSE(panel::transposer_down_enabled(-12));
  EXPECT_TRUE(panel::transposer_down_enabled(-11));
}

TEST_F(Arranger, AutoFillIsSavedAndSentAsTheInputSettings) {
  rig.attach();
  const bool before = rig.editor.settings.input.auto_fill;
  // Setting the current value again is not a change, so nothing may go out. The empty ring also
  // shows that attach's own messages have already been taken off it.
  rig.editor.set_auto_fill(before);
  EXPECT_TRUE(rig.drain().style.empty());
  rig.editor.set_auto_fill(!before);
  EXPECT_EQ(saved(rig).input.auto_fill, !before);
  const auto inputs = messages_of<st::InputSettings>(rig.drain().style);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].auto_fill, std::uint8_t(!before));
  // The message carries the whole input block, not just the changed field. Acmp must therefore go
  // along with its current value, or changing auto fill would switch it.
  EXPECT_EQ(inputs[0].acmp, std::uint8_t(rig.editor.settings.input.acmp));
}

TEST_F(Arranger, RightHandRoutingIsSavedSentAndSaid) {
  rig.attach();
  rig.editor.route_right_hand(0);  // already to the plug-ins: nothing
  EXPECT_TRUE(rig.drain().style.empty());
  EXPECT_TRUE(rig.editor.messages.empty());
  // The missing file proves that a call without a change does not save either: the first real save
  // is what creates it.
  EXPECT_FALSE(std::filesystem::exists(rig.folder() / "styles.json"));

  // Channels are 1-16 in the settings and the message text but 0-15 for the player, so 5 is saved
  // as 5 and sent as 4. In the settings 0 means the plug-ins.
  rig.editor.route_right_hand(5);
  EXPECT_EQ(saved(rig).midi_out.melody, 5);
  rig.editor.route_right_hand(0);
  EXPECT_EQ(saved(rig).midi_out.melody, 0);
  const auto thru = messages_of<st::Thru>(rig.drain().style);
  ASSERT_EQ(thru.size(), 2u);
  EXPECT_EQ(thru[0].on, 1);
  EXPECT_EQ(thru[0].channel, 4);
  EXPECT_EQ(thru[1].on, 0);
  EXPECT_EQ(thru[1].channel, 255) << "off says no channel, as the bindings panel and attach do";
  EXPECT_EQ(rig.editor.messages,
            (std::vector<std::string>{"Правая рука: на MIDI-выход, канал 5", "Правая рука: в плагины"}));

  // The MIDI chip keeps offering the last channel after the hand went back to the plug-ins.
  EXPECT_EQ(panel::right_hand_channel(0, 5), 5);
  // The first argument is the current routing and wins when it is a channel; the second is the
  // last channel used and stands in when the routing is 0.
  EXPECT_EQ(panel::right_hand_channel(9, 5), 9);
  // 17 is no MIDI channel, so it counts as routed to the plug-ins, just as 0 does.
  EXPECT_TRUE(panel::right_hand_to_plugins(17));
  EXPECT_EQ(panel::right_hand_hint({"", 3}),
            "MIDI-выход не выбран (вкладка «Стили» → «MIDI-выход»): звука не будет");
  // With a port chosen, the hint names it in quotes instead of warning that there will be no
  // sound.
  EXPECT_NE(panel::right_hand_hint({"S650 Port", 3}).find("«S650 Port»"), std::string::npos);
}

TEST_F(Arranger, HintListsTheMidiTriggerThenTheKey) {
  auto& settings = rig.editor.settings;
  // Both tables are emptied first because the settings may come with default keys, which would
  // show up in the first hint.
  settings.keys.clear();
  settings.midi.clear();
  EXPECT_EQ(rig.editor.hint(Action::StartStop()), "Назначений нет (MIDI Learn и клавиши — ниже)");
  settings.keys["start_stop"] = "Space";
  EXPECT_EQ(rig.editor.hint(Action::StartStop()), "клавиша Space");
  settings.midi["start_stop"] = {TriggerConfig::Type::Cc, 1, 64};
  // The expected label is produced by the player's own Trigger, so this checks the conversion
  // (stored channel 1 is 0 there, controller 64 stays 64) and the order of the parts, not the
  // wording of the label.
  const std::string cc = style_engine::learn::Trigger{style_engine::learn::Trigger::CONTROLLER, 0, 64}.label();
  EXPECT_EQ(rig.editor.hint(Action::StartStop()), "MIDI: " + cc + " · клавиша Space");
  // A stored program 1-128 on channel 1-16 is the player's 0-127 on 0-15; beyond is clamped.
  settings.midi["main_B"] = {TriggerConfig::Type::Program, 20, 200};
  // Channel 20 is limited to 16 and sent as 15; program 200 is limited to 128 and sent as 127.
  const std::string pc = style_engine::learn::Trigger{style_engine::learn::Trigger::PROGRAM, 15, 127}.label();
  EXPECT_EQ(rig.editor.hint(Action::Main(1)), "MIDI: " + pc);
  // The page's cells show the bare trigger or key without the hint's prefixes, and a dash when
  // nothing is assigned.
  EXPECT_EQ(page::trigger_text(settings, Action::Main(1)), pc);
  EXPECT_EQ(page::trigger_text(settings, Action::Main(2)), "—");
  EXPECT_EQ(page::key_text(settings, Action::StartStop()), "Space");
  EXPECT_EQ(page::key_text(settings, Action::Fill()), "—");
}

TEST(PanelTexts, SplitTransposerTitlesAndLabels) {
  // The octave is the key divided by 12, less 2: 60 / 12 − 2 = 3 gives C3, and 127 is 10 × 12 + 7,
  // so G8. Keys above 127 are limited to it, which makes 200 G8 as well.
  const std::pair<int, const char*> splits[] = {{54, "F#2"}, {60, "C3"}, {200, "G8"}, {0, "C-2"}, {127, "G8"}};
  for (const auto& [split, name] : splits) EXPECT_EQ(panel::split_name(std::uint8_t(split)), name) << split;
  // The page adds the key number after limiting it, so 200 reads 127. Note names mix sharps and
  // flats: F# but Eb and Bb.
  const std::pair<int, const char*> page_splits[] = {{60, "C3 (60)"}, {54, "F#2 (54)"}, {75, "Eb4 (75)"},
                                                     {70, "Bb3 (70)"}, {200, "G8 (127)"}};
  for (const auto& [split, text] : page_splits) EXPECT_EQ(page::split_text(std::uint8_t(split)), text) << split;
  // "Fill In BA" is the one fill shown as Break; another fill just loses its "In", and other names
  // pass through.
  EXPECT_EQ(panel::section_label("Fill In BA"), "Break");
  EXPECT_EQ(panel::section_label("Fill In CC"), "Fill CC");
  EXPECT_EQ(panel::section_label("Main A"), "Main A");
}

TEST_F(Arranger, DocumentTitleAndLines) {
  KELVANE_REQUIRE_FIXTURES("styles");
  rig.open_fixture_style();
  const StyleDoc& doc = *rig.editor.doc;
  // The title shows the file's name on disk, with a small b. The line checked further down shows
  // the name stored inside the style, with a capital B.
  EXPECT_EQ(panel::doc_title(doc), "16beat.S556.prs");
  const auto [n, d] = doc.style.time_signature();
  const std::string subtitle = panel::doc_subtitle(doc, rig.editor.style_data->patterns.size());
  EXPECT_EQ(subtitle, "Yamaha STY · " + std::to_string(n) + "/" + std::to_string(d) + " · " +
                          std::to_string(rig.editor.style_data->patterns.size()) + " секций");
  const std::string line = page::file_line(doc);
  const std::string kind = kind_text(doc.style);
  // A position of 0 means the line begins with this text: the kind of style, or a dash when the
  // style has no SFF marker.
  EXPECT_EQ(line.find(kind == "без маркера SFF" ? std::string("—") : kind), 0u) << line;
  EXPECT_NE(line.find("«16Beat.S556.prs»"), std::string::npos) << line << ": the name without its zero padding";
  EXPECT_NE(line.find("PPQ " + std::to_string(doc.style.ppq)), std::string::npos) << line;
  EXPECT_NE(line.find(doc.style.casm() ? "CASM есть" : "CASM нет"), std::string::npos) << line;
  EXPECT_EQ(line.find("изменён"), std::string::npos);

  // A created document counts as changed from the start, although nothing has been edited, because
  // it has not been saved yet. Both the subtitle and the page's line must say so.
  StyleDoc made = StyleDoc::created(doc.style);
  EXPECT_EQ(panel::doc_title(made), "новый стиль");
  EXPECT_NE(panel::doc_subtitle(made, 3).find(" · изменён"), std::string::npos);
  EXPECT_NE(page::file_line(made).find(" · изменён"), std::string::npos);
}

// The grid's rows as "label: chip, chip | label: ...".
std::string rows_text(const std::vector<page::GridRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    if (!out.empty()) out += " | ";
    out += row.label + ":";
    for (const auto& chip : row.chips) out += " " + chip.label;
    // "+auto" marks the row whose fill_row flag is set, so the table below also checks which row
    // carries that flag.
    if (row.fill_row) out += " +auto";
  }
  return out;
}

TEST(SectionGrid, RowsByWhatTheStyleHas) {
  struct Case {
    std::initializer_list<const char*> names;
    std::uint8_t variation;
    const char* rows;
  };
  // The Fill row offers the current main's own fill and the Break. With variation 1 and no "Fill
  // In BB", only Break is left, and "Fill In AA" is shown nowhere. Without a main there is no Fill
  // row at all. A second pattern named "Main A" goes to the last row with the unrecognised names.
  const Case cases[] = {
      {{"Main A", "Fill In AA"}, 0, "Main: Main A (2) | Fill: Fill AA (2) +auto"},
      {{"Main A", "Main B", "Fill In AA", "Fill In BA"}, 1,
       "Main: Main A (2) Main B (2) | Fill: Break (2) +auto"},
      {{"Fill In AA", "Fill In BB", "Ending A"}, 0, "Ending: Ending A (2)"},
      {{"SFF1", "Main A", "Main A", "Intro C", "Ending B"}, 0,
       "Intro: Intro C (2) | Main: Main A (2) | Ending: Ending B (2) | Прочие: SFF1 (2) Main A (2)"},
  };
  for (const auto& c : cases) {
    panel::Snapshot now;
    now.variation = c.variation;
    EXPECT_EQ(rows_text(page::grid(sections_of(c.names), now)), c.rows);
  }
}

TEST(SectionGrid, ChipsCarryTheirActionsSelectionAndColours) {
  // By number: 0 Intro A, 1 Intro B, 2 Main A, 3 Main B, 4 Fill In BB, 5 Other. They make four
  // rows: intros, mains, fills and the rest.
  const page::Sections sections = sections_of({"Intro A", "Intro B", "Main A", "Main B", "Fill In BB", "Other"});
  panel::Snapshot now;
  now.armed_intro = 1;
  now.variation = 1;
  now.playing = true;
  now.current_section = 3;
  now.pending_section = 4;
  const auto rows = page::grid(sections, now);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_FALSE(rows[0].chips[0].selected);
  EXPECT_TRUE(rows[0].chips[1].selected) << "the armed intro";
  EXPECT_EQ(rows[0].chips[1].action, Action::Intro(1));
  EXPECT_TRUE(rows[1].chips[1].selected) << "the main variation";
  // The colour follows section numbers, apart from the selected flag: Main B is section 3, the
  // current one, and the fill is section 4, the pending one.
  EXPECT_EQ(page::chip_fill(rows[1].chips[1], now), page::ChipFill::Current);
  EXPECT_EQ(page::chip_fill(rows[2].chips[0], now), page::ChipFill::Pending);
  EXPECT_EQ(page::chip_fill(rows[1].chips[0], now), page::ChipFill::Plain);
  now.playing = false;
  EXPECT_EQ(page::chip_fill(rows[1].chips[1], now), page::ChipFill::Plain) << "current only while playing";

  const auto& other = rows[3].chips[0];
  EXPECT_FALSE(other.action);
  // A chip without an action cannot have a trigger or key, so the assignment text passed in is
  // left out of its hint.
  EXPECT_EQ(page::chip_hint(sections, other, "unused"), "Other, тактов: 2");
  EXPECT_EQ(page::chip_hint(sections, rows[2].chips[0], "клавиша F5"), "Fill BB, тактов: 2. клавиша F5");
}

TEST(PlayPosition, BarsAndQuarterBeatsOfTheSection) {
  page::Sections sections = sections_of({"Main A", "Main B"});
  // Beats are counted in quarters even in 6/8, so this bar has 1440 / 480 = 3 of them. Tick 1439
  // is in the third, and tick 1440 starts bar 2.
  sections.bar_ticks = 1440;  // 6/8 at 480
  panel::Snapshot now;
  EXPECT_EQ(page::position_line(sections, now), "остановлен");
  now.playing = true;
  const std::pair<std::uint64_t, const char*> positions[] = {
      {0, "Main A  такт 1  доля 1"}, {1439, "Main A  такт 1  доля 3"}, {1440, "Main A  такт 2  доля 1"}};
  for (const auto& [position, text] : positions) {
    now.position = position;
    EXPECT_EQ(page::position_line(sections, now), text);
  }
  now.position = 0;
  now.pending_section = 1;
  EXPECT_EQ(page::position_line(sections, now), "Main A  такт 1  доля 1  → Main B со следующего такта");
  // 9 is beyond the two sections. The current name becomes a question mark, and the pending part
  // is dropped rather than read from outside the list.
  now.current_section = 9;
  now.pending_section = 9;
  EXPECT_EQ(page::position_line(sections, now), "?  такт 1  доля 1");
}

TEST_F(Arranger, PageControlsSendAndSave) {
  KELVANE_REQUIRE_FIXTURES("styles");
  rig.open_fixture_style();
  rig.attach();

  // Unlike a panel action, this names a pattern by its number, so it can reach sections that have
  // no action of their own.
  rig.editor.select_section(2);
  EXPECT_EQ(rig.editor.play_section, 2u);
  const auto selected = messages_of<st::SelectSection>(rig.drain().style);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].pattern, 2u);

  rig.editor.set_mode(Mode::Editor);
  EXPECT_TRUE(saved(rig).edit_mode);
  rig.editor.set_mode(Mode::Play);
  EXPECT_FALSE(saved(rig).edit_mode);

  // input_changed compares the settings with a copy taken before the edit. A control must copy
  // first, change the settings, then call it; equal blocks send nothing.
  const InputConfig before = rig.editor.settings.input;
  rig.editor.input_changed(before);
  EXPECT_TRUE(rig.drain().style.empty());
  rig.editor.settings.input.split = 60;
  rig.editor.settings.input.fingering = "Fingered";
  rig.editor.input_changed(before);
  EXPECT_EQ(saved(rig).input.split, 60);
  EXPECT_EQ(saved(rig).input.fingering, "Fingered");
  const auto inputs = messages_of<st::InputSettings>(rig.drain().style);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].split, 60);
  // The fingering is saved by name but sent as a number: "Fingered" goes out as 1.
  EXPECT_EQ(inputs[0].fingering, 1);
}

TEST_F(Arranger, LearnRequestsAndRemovals) {
  rig.editor.learn(Action::Main(2), 8);  // no player: nothing to arm
  rig.attach();
  rig.editor.learn(Action::Main(2), 8);
  // Without an action, the message has kind 255 and carries the second argument as its index,
  // hence the 8 expected below.
  rig.editor.learn(std::nullopt, 8);
  auto learns = messages_of<st::Learn>(rig.drain().style);
  ASSERT_EQ(learns.size(), 2u);
  EXPECT_EQ(learns[0].action, Action::Main(2));
  EXPECT_EQ(learns[1].action.kind, 255);
  EXPECT_EQ(learns[1].action.index, 8);

  rig.editor.settings.midi["fill"] = {TriggerConfig::Type::Note, 10, 36};
  // A second trigger is set beside the one to be removed, because the player is sent the whole
  // table each time: Break must still be bound in it.
  rig.editor.settings.midi["break"] = {TriggerConfig::Type::Note, 10, 38};
  rig.editor.remove_trigger(Action::Fill());
  EXPECT_FALSE(saved(rig).midi.contains("fill"));
  EXPECT_TRUE(saved(rig).midi.contains("break"));
  const auto tables = messages_of<st::TriggerTable>(rig.drain().style);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_FALSE(tables[0].triggers[style_engine::learn::slot_of(Action::Fill())].bound());
  EXPECT_TRUE(tables[0].triggers[style_engine::learn::slot_of(Action::Break())].bound());

  rig.editor.remove_key(Action::StartStop());
  EXPECT_FALSE(saved(rig).keys.contains("start_stop"));
  // A key that differs from the defaults, so the reset has something to overwrite. The comparison
  // below is with the whole default table, not just this entry.
  rig.editor.settings.keys["fill"] = "Q";
  rig.editor.default_pc_keys();
  EXPECT_EQ(saved(rig).keys, default_keys());
  EXPECT_TRUE(saved(rig).midi.contains("break")) << "the MIDI triggers stay";

  // One action at a time waits for a key. Choosing another moves the wait to it, and choosing the
  // same one again cancels it.
  rig.editor.toggle_key_learn(Action::Intro(1));
  EXPECT_EQ(rig.editor.key_learn, Action::Intro(1));
  rig.editor.toggle_key_learn(Action::Intro(2));
  EXPECT_EQ(rig.editor.key_learn, Action::Intro(2));
  rig.editor.toggle_key_learn(Action::Intro(2));
  EXPECT_FALSE(rig.editor.key_learn);
}

TEST_F(Arranger, PageRepliesFeedARunningRecordingAndLeaveLearnedBindings) {
  rig.attach();
  const style_engine::RecordedNote note{120, 0, 60, 100};
  // Pushing into the replies ring plays the part of the player. Recorded notes and learned
  // bindings share this ring, so reading one kind means taking the other off too.
  ASSERT_TRUE(rig.style_rings.replies->push(style_engine::FromPlayer::recorded(note)));
  ASSERT_TRUE(rig.style_rings.replies->push(
      style_engine::FromPlayer::learned(Action::Fill(), {style_engine::learn::Trigger::NOTE, 9, 36})));
  rig.editor.collect_page_replies();
  EXPECT_TRUE(rig.editor.rec_notes.empty()) << "no recording runs: dropped";
  // The binding has been taken off the ring and must be kept in this list, or it would be lost
  // before the pump could apply it.
  EXPECT_EQ(rig.editor.style_control->learned.size(), 1u) << "left for the pump";

  // The presence of a PatternRec is what marks a recording as running; its contents do not matter
  // here.
  rig.editor.pattern_rec = doc::PatternRec{};
  ASSERT_TRUE(rig.style_rings.replies->push(style_engine::FromPlayer::recorded(note)));
  rig.editor.collect_page_replies();
  // Exactly one note: the earlier one was dropped for good and does not turn up once a recording
  // starts.
  EXPECT_EQ(rig.editor.rec_notes, std::vector<style_engine::RecordedNote>{note});
}

}  // namespace
}  // namespace style_editor

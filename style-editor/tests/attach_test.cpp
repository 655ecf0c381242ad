// What attach sends the new players, read from their control rings before any band is installed.

#include <memory>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "style-editor/style_editor.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

using namespace testing;
namespace sp = song_engine::to_player;
namespace st = style_engine::to_player;

// Messages are looked up by position, and std::get throws when the type at a position differs, so
// the order is checked along with the values.
TEST(Attach, SendsTheSongSettingsInOrder) {
  EditorRig rig;
  // One binding short of the 16 tracks. The whole list is then replaced, so the edit to track 3 on
  // the next line must not survive.
  rig.editor.settings.song.bindings.resize(15);
  rig.editor.settings.song.bindings[3] = {100, 5};
  rig.editor.settings.song.metro_track = 0;
  rig.editor.settings.song.link_style = false;
  // A factor of 0 is not usable and becomes 1.0, both in the message and in the editor's own
  // state.
  rig.editor.song.tempo_factor = 0.0;
  const auto sent = rig.attach().song;

  // 16 Route, StyleWithSong, Metronome, TempoFactor, StepTriggers, StepMode; no Load without a song.
  ASSERT_EQ(sent.size(), 21u);
  for (std::size_t t = 0; t < 16; ++t) {
    const auto* route = std::get_if<sp::Route>(&sent[t]);
    ASSERT_NE(route, nullptr) << t;
    EXPECT_EQ(route->track, t);
    EXPECT_EQ(route->routed, 1);
    EXPECT_EQ(route->slot, 0) << "15 bindings are replaced by the 16 defaults: slot 1";
    EXPECT_EQ(route->channel, t);
  }
  // The settings themselves are repaired, not just the messages built from them.
  EXPECT_EQ(rig.editor.settings.song.bindings.size(), 16u);
  EXPECT_EQ(std::get<sp::StyleWithSong>(sent[16]).on, 0);
  const auto& metronome = std::get<sp::Metronome>(sent[17]);
  EXPECT_EQ(metronome.track, 0);
  EXPECT_EQ(metronome.accent_key, 76);
  EXPECT_EQ(metronome.key, 77);
  EXPECT_EQ(metronome.velocity, 100);
  EXPECT_EQ(metronome.during_recording, 1);
  EXPECT_EQ(std::get<sp::TempoFactor>(sent[18]).factor, 1.0);
  EXPECT_EQ(rig.editor.song.tempo_factor, 1.0);
  EXPECT_TRUE(std::holds_alternative<sp::StepTriggers>(sent[19]));
  EXPECT_EQ(std::get<sp::StepMode>(sent[20]).on, 0);
}

TEST(Attach, RoutesSongTracksByTheirBindings) {
  struct Case {
    BindingConfig binding;
    sp::Route route;
  };
  // Slots and channels are stored from 1 and sent from 0: {16, 16} becomes 15 and 15. Slot 0 means
  // not routed, and slot 100 is sent as 254. Channels are limited to 1-16 first, so 0 gives 0 and
  // 20 gives 15.
  const std::vector<Case> cases = {
      {{100, 0}, {1, 254, 0, 4}},  {{0, 7}, {0, 0, 6, 4}},   {{16, 16}, {1, 15, 15, 4}},
      {{3, 20}, {1, 2, 15, 4}},    {{100, 1}, {1, 254, 0, 4}},
  };
  for (const auto& c : cases) {
    EditorRig rig;
    // The binding changed is that of track 4, and the routes come first in track order, so its
    // message is at index 4.
    rig.editor.settings.song.bindings[4] = c.binding;
    const auto sent = rig.attach().song;
    const auto& route = std::get<sp::Route>(sent[4]);
    EXPECT_EQ(route.routed, c.route.routed) << int(c.binding.slot) << "/" << int(c.binding.channel);
    EXPECT_EQ(route.slot, c.route.slot) << int(c.binding.slot);
    EXPECT_EQ(route.channel, c.route.channel) << int(c.binding.channel);
    EXPECT_EQ(route.track, 4);
  }
}

TEST(Attach, SendsTheStyleSettingsWithoutDataWhenNoStyleIsOpen) {
  EditorRig rig;
  rig.editor.settings.bindings[0] = {100, 0};
  rig.editor.settings.bindings[1] = {0, 10};
  rig.editor.settings.bindings[2] = {5, 3};
  // Split 200 is out of range and is sent as 127; the fingering name becomes the number 2.
  rig.editor.settings.input = {false, 200, "Fingered On Bass", true, false, 1};
  rig.editor.settings.midi_out.melody = 17;
  const auto sent = rig.attach().style;

  // 8 PartOutput, Input, Thru, Triggers; no Metronome (off), no SetData, Tempo or Section.
  ASSERT_EQ(sent.size(), 11u);
  const auto output = [&](std::size_t i) { return std::get<st::PartOutput>(sent[i]); };
  // Part i plays on channel 8 + i, so the eight outputs cover channels 8-15.
  EXPECT_EQ(output(0).part_channel, 8);
  EXPECT_EQ(output(0).enabled, 1);
  EXPECT_EQ(output(0).port, 254);
  EXPECT_EQ(output(0).channel, 0);
  EXPECT_EQ(output(1).enabled, 0) << "slot 0 is off";
  EXPECT_EQ(output(2).port, 4);
  EXPECT_EQ(output(2).channel, 2);
  EXPECT_EQ(output(7).part_channel, 15);
  // An untouched binding keeps the part on its own channel.
  EXPECT_EQ(output(7).channel, 15);
  const auto& input = std::get<st::InputSettings>(sent[8]);
  EXPECT_EQ(input.acmp, 0);
  EXPECT_EQ(input.chord_memory, 1);
  EXPECT_EQ(input.auto_fill, 0);
  EXPECT_EQ(input.fingering, 2);
  EXPECT_EQ(input.split, 127);
  EXPECT_EQ(std::get<st::Thru>(sent[9]).on, 0) << "melody 17 is no channel";
  for (const auto& trigger : std::get<st::TriggerTable>(sent[10]).triggers) EXPECT_FALSE(trigger.bound());
}

TEST(Attach, ThruFollowsTheMelodyChannel) {
  // Off carries channel 255, as every other place that sends the right hand back to the plug-ins.
  for (const auto& [melody, on, channel] : std::vector<std::tuple<int, int, int>>{{0, 0, 255}, {1, 1, 0}, {16, 1, 15}, {17, 0, 255}}) {
    EditorRig rig;
    rig.editor.settings.midi_out.melody = std::uint8_t(melody);
    // Index 9 follows the eight part outputs and the input settings, which are sent whatever the
    // melody channel is.
    const auto thru = std::get<st::Thru>(rig.attach().style[9]);
    EXPECT_EQ(thru.on, on) << melody;
    EXPECT_EQ(thru.channel, channel) << melody;
  }
}

TEST(Attach, SendsTheMetronomeOnlyWhenOn) {
  struct Case {
    MetronomeConfig metronome;
    st::Metronome sent;
  };
  // The metronome stays within the style's part channels 8-15: stored channel 3 is raised to 8,
  // and 20 is lowered to 15. Keys keep their low seven bits (200 becomes 72, 129 becomes 1), while
  // velocity is limited to 1-127.
  const std::vector<Case> cases = {
      {{true, 3, 76, 77, 0}, {1, 8, 76, 77, 1}},
      {{true, 20, 200, 129, 200}, {1, 15, 72, 1, 127}},
      {{true, 10, 76, 77, 100}, {1, 9, 76, 77, 100}},
  };
  for (const auto& c : cases) {
    EditorRig rig;
    rig.editor.settings.metronome = c.metronome;
    const auto sent = rig.attach().style;
    // The eleven messages sent without a style, plus the metronome at the end.
    ASSERT_EQ(sent.size(), 12u);
    const auto& metronome = std::get<st::Metronome>(sent[11]);
    EXPECT_EQ(metronome.on, 1);
    EXPECT_EQ(metronome.part_channel, c.sent.part_channel) << int(c.metronome.channel);
    EXPECT_EQ(metronome.accent_key, c.sent.accent_key);
    EXPECT_EQ(metronome.key, c.sent.key);
    EXPECT_EQ(metronome.velocity, c.sent.velocity) << int(c.metronome.vel);
  }
}

TEST(Attach, TriggerMapPacksTheLearnedTriggersIntoTheirSlots) {
  Settings settings;
  // Channel 0 is below the stored range 1-16 and is raised to 1, which the player knows as 0.
  settings.midi["fill"] = {TriggerConfig::Type::Cc, 0, 64};
  settings.midi["main_B"] = {TriggerConfig::Type::Program, 16, 1};
  settings.midi["ending_D"] = {TriggerConfig::Type::Note, 10, 200};
  settings.midi["intro_C"] = {TriggerConfig::Type::Program, 2, 200};
  settings.midi["nonsense"] = {TriggerConfig::Type::Note, 1, 60};
  const auto table = StyleEditor::trigger_map(settings).triggers;
  using style_engine::learn::Trigger;
  EXPECT_EQ(table[10], (Trigger{Trigger::CONTROLLER, 0, 64}));
  EXPECT_EQ(table[7], (Trigger{Trigger::PROGRAM, 15, 0}));
  // A note number is masked, so 200 becomes 72, whereas a program number is limited: the 200 in
  // the next check becomes 127.
  EXPECT_EQ(table[16], (Trigger{Trigger::NOTE, 9, 200 & 0x7F}));
  EXPECT_EQ(table[5], (Trigger{Trigger::PROGRAM, 1, 127}));
  std::size_t bound = 0;
  for (const auto& trigger : table) bound += trigger.bound();
  EXPECT_EQ(bound, 4u) << "an unknown key binds nothing";
}

TEST(Attach, RoutingReadsModesAndTheVoiceMap) {
  Settings settings;
  // Mode names are case-sensitive, and one that isn't known, "MAP" included, counts as style. The
  // list is two short of eight, and the missing parts are off.
  settings.voice_modes = {"off", "map", "MAP", "style", "whatever", "map"};
  // Each side of an entry is two bank bytes and a program. The banks keep seven bits (130 becomes
  // 2, 200 becomes 72). The program is stored from 1 and limited to 0-127 when sent, so both 0 and
  // 1 give 0, and both 128 and 129 give 127.
  settings.voice_map = {{"a", {0, 0, 1}, {8, 200, 0}}, {"b", {130, 1, 129}, {0, 0, 128}}};
  const auto routing = StyleEditor::routing(settings);
  using style_engine::VoiceRouting;
  EXPECT_EQ(routing.modes, (std::array<std::uint8_t, 8>{VoiceRouting::OFF, VoiceRouting::MAP, VoiceRouting::STYLE,
                                                         VoiceRouting::STYLE, VoiceRouting::STYLE, VoiceRouting::MAP,
                                                         VoiceRouting::OFF, VoiceRouting::OFF}));
  ASSERT_EQ(routing.map.size(), 2u);
  EXPECT_EQ(routing.map[0], (std::array<std::uint8_t, 6>{0, 0, 0, 8, 200 & 0x7F, 0}));
  EXPECT_EQ(routing.map[1], (std::array<std::uint8_t, 6>{2, 1, 127, 0, 0, 127}));
}

TEST(Attach, SendsTheOpenStyleAndResetsWhatThePumpSent) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  rig.open_fixture_style();
  rig.editor.play_section = 1;
  rig.editor.style_tempo = 97.0;
  // These record what the pump last sent to a player. A new player has received none of it, so
  // values left over here would make the pump skip messages it needs.
  rig.editor.sent_transpose = 3;
  rig.editor.sent_part_mutes = 1;
  rig.editor.sent_keys_part = std::optional<std::uint8_t>{9};
  rig.editor.song.sent_mutes = 5;
  rig.editor.song.changed = true;
  const auto sent = rig.attach().style;
  // The usual eleven, then the data, the tempo and the section. The data goes first so that the
  // section number refers to patterns the player already has.
  ASSERT_EQ(sent.size(), 14u);
  const auto& data = std::get<st::SetData>(sent[11]).data;
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(*data, *rig.editor.style_data);
  // Equal in value but at another address: later edits in the editor cannot reach the data the
  // player is reading.
  EXPECT_NE(data.get(), &*rig.editor.style_data) << "the player gets its own copy";
  EXPECT_EQ(std::get<st::Tempo>(sent[12]).bpm, 97.0);
  EXPECT_EQ(std::get<st::SelectSection>(sent[13]).pattern, 1u);
  EXPECT_FALSE(rig.editor.sent_transpose);
  EXPECT_FALSE(rig.editor.sent_part_mutes);
  EXPECT_FALSE(rig.editor.sent_keys_part) << "unknown: the next pump sends the keys part";
  EXPECT_FALSE(rig.editor.song.sent_mutes);
  EXPECT_FALSE(rig.editor.song.changed);
}

TEST(Attach, ASecondAttachReplacesEveryHandle) {
  EditorRig rig;
  rig.attach();
  // Only the addresses are kept, for comparison. They must not be dereferenced after the second
  // attach, which replaces the blocks they point to.
  const auto* first_style = &rig.editor.style_control->status();
  const auto* first_song = &rig.editor.song.control->status();
  rig.attach();
  EXPECT_NE(&rig.editor.style_control->status(), first_style);
  EXPECT_NE(&rig.editor.song.control->status(), first_song);
  ASSERT_TRUE(rig.editor.out_thread);
}

TEST(Attach, ATakeTheOldPlayerWasRecordingEndsWithWhatItSent) {
  EditorRig rig;
  rig.attach();
  rig.editor.song.song.emplace();
  rig.editor.song.take.emplace();
  namespace rec = song_engine::rec;
  // What the old player would have left in its ring: the start of a take, then one note on track
  // 2, on at 0 and off at 240. The second attach has to read this before it replaces the ring.
  for (const song_engine::RecMsg message : {song_engine::RecMsg{rec::TakeStart{0}}, song_engine::RecMsg{rec::Midi{2, 0x90, 64, 90, 0, 0}},
                                            song_engine::RecMsg{rec::Midi{2, 0x80, 64, 0, 0, 240}}})
    ASSERT_TRUE(rig.song_rings.recording->push(message));
  rig.attach();
  EXPECT_FALSE(rig.editor.song.take);
  ASSERT_EQ(rig.editor.messages.size(), 1u);
  // Track 2 is shown as 3, counted from 1, followed by the number of notes.
  EXPECT_EQ(rig.editor.messages[0], "Записано (Replace): дорожка — нот: 3 — 1");
  EXPECT_EQ(rig.editor.song.note_counts[2], 1u);
  EXPECT_TRUE(rig.editor.song.changed) << "the next frame sends the song to the new player";
}

TEST(Create, StartsFromDefaultsWithoutWritingAndReopensTheLastFiles) {
  const auto folder = kelvane::testing::fresh_temp_dir("style-editor-create");
  {
    // The inner block ends this editor's life before the settings file is written below and a
    // second editor is created from it.
    const StyleEditor editor = StyleEditor::create(folder / "styles.json");
    EXPECT_EQ(editor.mode, Mode::Play);
    EXPECT_EQ(editor.settings.bindings.size(), 8u);
    EXPECT_EQ(editor.settings.keys.size(), 10u);
    EXPECT_FALSE(editor.doc);
    EXPECT_TRUE(editor.messages.empty());
    EXPECT_EQ(editor.part, 2);
    EXPECT_EQ(editor.style_roll.px_per_quarter, 100.0f);
    EXPECT_EQ(editor.song.roll.px_per_quarter, 40.0f);
    EXPECT_EQ(editor.song.new_section, "Main A");
    EXPECT_FALSE(editor.voices.empty());
    // Starting up only reads: the defaults stay in memory until something is changed.
    EXPECT_FALSE(std::filesystem::exists(folder / "styles.json"));
  }
  Settings settings;
  settings.edit_mode = true;
  // Neither file was ever made in this folder, so both paths point at nothing.
  settings.last_file = folder / "gone.sty";
  settings.song.last_file = folder / "gone.mid";
  SettingsFile(folder / "styles.json").save(settings);
  const StyleEditor editor = StyleEditor::create(folder / "styles.json");
  EXPECT_EQ(editor.mode, Mode::Editor);
  EXPECT_TRUE(editor.messages.empty()) << "files that are gone are not reopened, silently";
  EXPECT_EQ(editor.settings.last_file, folder / "gone.sty") << "the setting keeps the path";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace style_editor

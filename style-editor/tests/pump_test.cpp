// The per-frame pump against players whose rings the test reads and feeds.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <variant>
#include <vector>


#include <gtest/gtest.h>

#include "engine/queue.h"
#include "style-editor/style_editor.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/file_identity.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

using namespace testing;
using platform::Key;
namespace sp = song_engine::to_player;
namespace st = style_engine::to_player;
namespace rec = song_engine::rec;

// The third member of FrameInput, false here, tells whether the pointer button is held; the drag
// tests set it themselves.
platform::FrameInput keys(std::initializer_list<platform::KeyPress> presses, bool text_focus = false) {
  return {std::vector<platform::KeyPress>(presses), text_focus, false};
}
platform::KeyPress plain(Key key) { return {key, {}, false}; }
// The first two modifier flags are Ctrl and Shift, so passing true for shift turns Ctrl+Z, the
// undo, into Ctrl+Shift+Z, the redo.
platform::KeyPress ctrl(Key key, bool shift = false) { return {key, {true, shift, false, false}, false}; }

// Counts in place without taking a message out. That suits sp::Update, whose song data is held by
// a unique_ptr and cannot be copied.
template <typename T, typename Messages>
std::size_t count(const Messages& messages) {
  return std::size_t(std::count_if(messages.begin(), messages.end(), [](const auto& m) { return std::holds_alternative<T>(m); }));
}

// A file that cannot be opened reads as an empty string, so a search for a saved setting in it
// finds nothing and the calling test fails.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first section of the open style whose bass part (channel 10) has notes.
std::size_t section_with_bass(const StyleEditor& editor) {
  for (std::size_t s = 0; s < editor.doc->style.sections.size(); ++s)
    if (!editor.doc->style.notes(s, 10).empty()) return s;
  // The fatal ASSERT macros work only in functions returning void. This records the failure and
  // returns index 0, so the calling test goes on.
  ADD_FAILURE() << "no section has bass notes";
  return 0;
}

// Fixture in which the test plays both sides. It puts player messages into the rings, runs one
// pump pass through handle_keys and reads what the editor sent. Tests that look at the consumed
// flags call handle_keys on their own input, because frame() works on a copy.
class Pump : public ::testing::Test {
 protected:
  void SetUp() override {
    // TRANSPOSE is global and outlives the fixture. It is set to 0 before and after each test so
    // that one test's transpose does not show up in the next one's first messages.
    midi::TRANSPOSE.store(0);
    rig.attach();
  }
  void TearDown() override { midi::TRANSPOSE.store(0); }
  // Draining empties the rings as well, so the result holds what was sent since the last drain,
  // and the next frame finds room again.
  EditorRig::Sent frame(platform::FrameInput input = {}) {
    rig.editor.handle_keys(input);
    return rig.drain();
  }
  // A full ring refuses the push. Checking it here keeps a lost message from looking like a fault
  // of the pump.
  void record(song_engine::RecMsg message) { ASSERT_TRUE(rig.song_rings.recording->push(message)); }

  EditorRig rig;
  // Refers to the editor inside rig, so it has to be declared after rig: members are initialised
  // in the order of their declaration.
  StyleEditor& editor = rig.editor;
};

TEST_F(Pump, TheFirstFrameSendsEveryFollowSettingOnceAndThenNothing) {
  const auto first = frame();
  EXPECT_EQ(messages_of<sp::Mutes>(first.song).size(), 1u);
  EXPECT_EQ(messages_of<sp::SetLoop>(first.song).size(), 1u);
  EXPECT_EQ(messages_of<sp::Transpose>(first.song).size(), 1u);
  EXPECT_EQ(messages_of<st::RightHandPart>(first.style).size(), 1u);
  EXPECT_EQ(messages_of<st::PartMutes>(first.style).size(), 1u);
  EXPECT_EQ(messages_of<st::Transpose>(first.style).size(), 1u);
  // With no setting changed since, the values remembered as sent equal the wanted ones, and
  // neither player gets a message.
  const auto second = frame();
  EXPECT_TRUE(second.song.empty());
  EXPECT_TRUE(second.style.empty());
}

TEST_F(Pump, AFullRingLeavesTheCacheAndTheNextFrameSendsAgain) {
  // This frame sends the defaults and sets the remembered values to 0, which the checks after the
  // full-ring frame compare with.
  frame();
  // Pushes until the ring refuses, so the next frame has no room for a single command. The style
  // ring is filled the same way.
  while (rig.song_rings.commands->push(sp::Play{})) {
  }
  while (rig.style_rings.control->push(st::Start{})) {
  }
  editor.song.mutes = 0x0005;
  editor.part_mutes = 0x03;
  midi::TRANSPOSE.store(4);
  // The pushes fail during the pump pass; the drain that follows in the same call then empties
  // both rings for the retry.
  frame();
  // The remembered values must stay at what was really delivered. Had they moved to 5, 3 and 4,
  // the next frame would see no difference and the players would keep the old settings.
  EXPECT_EQ(editor.song.sent_mutes, std::optional<std::uint16_t>(0));
  EXPECT_EQ(editor.sent_part_mutes, std::optional<std::uint8_t>(0));
  EXPECT_EQ(editor.sent_transpose, std::optional<std::int32_t>(0));
  EXPECT_GT(rig.editor.song.control->status().lost.load(), 0u);

  editor.part_mutes = 0x03;
  const auto sent = frame();
  ASSERT_EQ(messages_of<sp::Mutes>(sent.song).size(), 1u);
  EXPECT_EQ(messages_of<sp::Mutes>(sent.song)[0].mask, 0x0005);
  ASSERT_EQ(messages_of<st::PartMutes>(sent.style).size(), 1u);
  EXPECT_EQ(messages_of<st::PartMutes>(sent.style)[0].mask, 0x03);
  ASSERT_EQ(messages_of<st::Transpose>(sent.style).size(), 1u);
  EXPECT_EQ(messages_of<st::Transpose>(sent.style)[0].semitones, 4);
}

TEST_F(Pump, EffectiveMuteMask) {
  struct Case {
    std::uint16_t mutes, solos, sent;
  };
  // Any solo mutes the tracks without one, and a track's own mute still counts. Mutes 0x0001 with
  // solos 0x0003 give 0xFFFC | 0x0001 = 0xFFFD, so just the second track sounds. Without solos the
  // mutes go out unchanged.
  for (const Case c : {Case{0, 0x0008, 0xFFF7}, Case{0x0005, 0, 0x0005}, Case{0x0001, 0x0003, 0xFFFD}, Case{0, 0, 0}}) {
    editor.song.mutes = c.mutes;
    editor.song.solos = c.solos;
    // Forgetting the last sent mask makes the pump send in each case, whatever the case before
    // left behind.
    editor.song.sent_mutes.reset();
    const auto mutes = messages_of<sp::Mutes>(frame().song);
    ASSERT_EQ(mutes.size(), 1u);
    EXPECT_EQ(mutes[0].mask, c.sent) << c.mutes << " " << c.solos;
  }
}

TEST_F(Pump, LoopIsSentWhenItChanges) {
  editor.song.song.emplace();  // 480 ticks per quarter, 4/4: bars of 1920 ticks
  // Uses up the first message, which says there is no loop. From here on a SetLoop means that the
  // range has changed.
  frame();
  struct Case {
    bool on;
    std::uint64_t from, to;
    std::optional<sp::SetLoop> sent;
  };
  // Bars count from 1 and the end bar is not played: from 2 to 4 is (2 − 1) × 1920 = 1920 up to (4
  // − 1) × 1920 = 5760, that is bars 2 and 3. A range whose end is not after its start counts as
  // no loop. The cases build on each other, so their order matters.
  const std::vector<Case> cases = {
      {true, 3, 3, std::nullopt},               // no loop, as already sent
      {true, 0, 2, sp::SetLoop{1, 0, 1920}},    // bar 0 counts as bar 1
      {true, 1, 2, std::nullopt},               // the same range
      {true, 2, 4, sp::SetLoop{1, 1920, 5760}},
      {false, 2, 4, sp::SetLoop{0, 0, 0}},
      {true, 5, 4, std::nullopt},               // still none
  };
  for (const auto& c : cases) {
    editor.song.loop_on = c.on;
    editor.song.loop_from = c.from;
    editor.song.loop_to = c.to;
    const auto loops = messages_of<sp::SetLoop>(frame().song);
    if (!c.sent) {
      EXPECT_TRUE(loops.empty()) << c.from << "-" << c.to;
      continue;
    }
    ASSERT_EQ(loops.size(), 1u) << c.from << "-" << c.to;
    EXPECT_EQ(loops[0].present, c.sent->present);
    EXPECT_EQ(loops[0].start, c.sent->start);
    EXPECT_EQ(loops[0].end, c.sent->end);
  }
}

TEST_F(Pump, SongTransposeIsClampedAndCarriesTheDrumMask) {
  song_format::Song song;
  sty_format::edit::ChannelSetup drums;
  // Bank 127 makes track index 3 a drum track, which adds bit 3 (0x0008) to the mask. Bit 9
  // (0x0200), MIDI channel 10, is expected even without a song.
  drums.voice = sty_format::edit::Voice{127, 0, 0};
  song.set_setup(3, drums);
  struct Case {
    std::int8_t transpose;
    bool follow;
    int global;
    bool drum_song;
    std::int8_t sent;
    std::uint16_t mask;
  };
  // The song's own transpose and the global one are added when following, then limited to 24
  // either way: 20 + 10 = 30 goes out as 24, and −20 − 12 = −32 as −24. Without following, 20
  // stays 20. Neighbouring cases differ in the result, so each one causes a message.
  for (const Case c : {Case{20, true, 10, false, 24, 0x0200}, Case{20, false, 10, false, 20, 0x0200},
                       Case{-20, true, -12, true, -24, 0x0208}, Case{3, true, -1, true, 2, 0x0208}}) {
    editor.song.song = c.drum_song ? std::optional(song) : std::nullopt;
    // The song is swapped by hand here, so the counter of replacements is moved along with it.
    ++editor.song.replaced;
    editor.settings.song.transpose = c.transpose;
    editor.settings.song.follow_main_transpose = c.follow;
    midi::TRANSPOSE.store(c.global);
    const auto sent = messages_of<sp::Transpose>(frame().song);
    ASSERT_EQ(sent.size(), 1u) << int(c.transpose);
    EXPECT_EQ(sent[0].semitones, c.sent) << int(c.transpose);
    EXPECT_EQ(sent[0].drum_mask, c.mask);
  }
}

TEST_F(Pump, SongUpdateWaitsForThePointerRelease) {
  editor.song.song.emplace();
  editor.song.changed = true;
  // The last member says that the pointer button is down. While it is, the changed song stays
  // unsent, so a drag does not produce an update per frame.
  platform::FrameInput held{{}, false, true};
  EXPECT_TRUE(count<sp::Update>(frame(held).song) == 0);
  EXPECT_TRUE(count<sp::Update>(frame(held).song) == 0);
  // The default input has the button up, so the waiting change goes out once. The flag is cleared
  // with it, and the frame after has nothing to send.
  EXPECT_EQ(count<sp::Update>(frame().song), 1u);
  EXPECT_FALSE(editor.song.changed);
  EXPECT_TRUE(count<sp::Update>(frame().song) == 0);
}

// An edit of one track reaches the player as an Update whose other tracks are the parts it already holds.
TEST_F(Pump, SongUpdateCarriesOnlyTheChangedTrackAnew) {
  // Moves the song data out of the messages, which die with the loop. The caller keeps the first
  // update alive while comparing its tracks with those of the second.
  const auto update = [&] {
    std::vector<std::unique_ptr<song_engine::SongData>> data;
    for (auto& message : frame().song)
      if (auto* sent = std::get_if<sp::Update>(&message)) data.push_back(std::move(sent->data));
    return data;
  };
  editor.song.song.emplace();
  for (std::uint8_t track = 0; track < 16; ++track) editor.song.song->set_notes(track, {{0, 480, 60, 100, track}});
  editor.song.changed = true;
  const auto first = update();
  ASSERT_EQ(first.size(), 1u);
  editor.song.song->set_notes(4, {{0, 480, 64, 100, 4}});
  editor.song.changed = true;
  const auto second = update();
  ASSERT_EQ(second.size(), 1u);
  for (std::uint8_t t = 0; t < 16; ++t) {
    // Checked before the comparison, since two missing tracks would also compare equal and pass as
    // shared.
    ASSERT_TRUE(second[0]->tracks[t]) << int(t);
    // Compares the track objects themselves: the fifteen untouched tracks must be the very ones of
    // the first update, and track 4 must be a new one.
    EXPECT_EQ(second[0]->tracks[t] == first[0]->tracks[t], t != 4) << int(t);
  }
  // One note gives two events, its on and its off. The old key 60 must have left the rebuilt
  // track.
  EXPECT_EQ(second[0]->track(4).note_events(64).size(), 2u);
  EXPECT_TRUE(second[0]->track(4).note_events(60).empty());
}

TEST_F(Pump, KeysPartFollowsTheRequestOfEachFrame) {
  frame();
  editor.keys_part = 10;
  auto sent = messages_of<st::RightHandPart>(frame().style);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].on, 1);
  EXPECT_EQ(sent[0].part_channel, 10);
  // The request lasts for one frame, so it is made again to keep the part. The same part as before
  // sends nothing; a frame without a request switches the right hand off.
  editor.keys_part = 10;
  EXPECT_TRUE(messages_of<st::RightHandPart>(frame().style).empty());
  editor.keys_part = 12;
  EXPECT_EQ(messages_of<st::RightHandPart>(frame().style).at(0).part_channel, 12);
  sent = messages_of<st::RightHandPart>(frame().style);  // no request: off
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].on, 0);
}

TEST_F(Pump, LearningAPcKeyReplacesItsOlderBinding) {
  editor.settings.keys["break"] = "F5";
  editor.key_learn = style_engine::learn::Action::Fill();
  // Three kinds of key in one frame: one with a modifier, which learning passes over, the one that
  // is learned, and a later one that must be left for others.
  auto input = keys({ctrl(Key::F7), plain(Key::F5), plain(Key::F6)});
  editor.handle_keys(input);
  EXPECT_EQ(editor.settings.keys["fill"], "F5");
  EXPECT_FALSE(editor.settings.keys.contains("break"));
  EXPECT_FALSE(editor.key_learn);
  EXPECT_TRUE(input.presses[1].consumed);
  EXPECT_FALSE(input.presses[2].consumed) << "the pump ends with the learned key";
  EXPECT_NE(file_text(rig.folder() / "styles.json").find("\"fill\": \"F5\""), std::string::npos);
}

TEST_F(Pump, EscapeWhileLearningBindsNothing) {
  const auto before = editor.settings.keys;
  editor.key_learn = style_engine::learn::Action::Fill();
  auto input = keys({plain(Key::Escape)});
  editor.handle_keys(input);
  EXPECT_EQ(editor.settings.keys, before);
  EXPECT_FALSE(editor.key_learn);
  EXPECT_TRUE(input.presses[0].consumed);
}

TEST_F(Pump, PcKeysPlayTheirActionsWhileAStyleIsOpen) {
  KELVANE_REQUIRE_FIXTURES("styles");
  // Gets the first frame's follow settings out of the way, so that what is read later comes from
  // the keys.
  frame();
  EXPECT_TRUE(messages_of<st::Act>(frame(keys({plain(Key::Space)})).style).empty()) << "no style, no key map";
  rig.open_fixture_style();
  editor.settings.keys["acmp"] = "A";
  editor.settings.keys["zzz"] = "B";
  // The order counts, because the actions are compared in the order sent. Space and F5 use
  // bindings the test does not set itself, A switches the accompaniment, B is bound to an unknown
  // action, and Ctrl+F1 carries a modifier.
  auto input = keys({plain(Key::Space), ctrl(Key::F1), plain(Key::A), plain(Key::B), plain(Key::F5)});
  editor.handle_keys(input);
  const auto sent = rig.drain().style;
  const auto acts = messages_of<st::Act>(sent);
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_EQ(acts[0].action, style_engine::learn::Action::StartStop());
  EXPECT_EQ(acts[1].action, style_engine::learn::Action::Fill());
  const auto inputs = messages_of<st::InputSettings>(sent);
  ASSERT_EQ(inputs.size(), 1u) << "ACMP goes as the input settings";
  // The key turns the accompaniment over from on to off. The new state is expected in three
  // places: the message, the settings and the saved file.
  EXPECT_EQ(inputs[0].acmp, 0);
  EXPECT_FALSE(input.presses[1].consumed) << "a key with a modifier is no PC key";
  EXPECT_FALSE(input.presses[3].consumed) << "an unknown action does nothing";
  EXPECT_FALSE(editor.settings.input.acmp);
  EXPECT_NE(file_text(rig.folder() / "styles.json").find("\"acmp\": false"), std::string::npos);
  EXPECT_TRUE(messages_of<st::Act>(frame(keys({plain(Key::Space)}, true)).style).empty()) << "a text field has the keys";
}

TEST_F(Pump, EditingShortcutsNeedTheEditPageAndNoTextFocus) {
  KELVANE_REQUIRE_FIXTURES("styles");
  rig.open_fixture_style();
  editor.mode = Mode::Editor;
  const std::size_t s = editor.section = section_with_bass(editor);
  // Parts map to channels by adding 8, so part 2 is the bass on channel 10 that section_with_bass
  // looked for.
  editor.part = 2;
  // A full copy, so the later comparisons also notice a change in another section or part.
  const auto original = editor.doc->style;

  // Editor mode stored, but another tab shown: the keys are not the roll's.
  auto elsewhere = keys({ctrl(Key::A), plain(Key::Delete), ctrl(Key::V)});
  editor.handle_keys(elsewhere);
  EXPECT_EQ(editor.doc->style, original) << "Delete on another tab leaves the hidden section alone";
  EXPECT_FALSE(elsewhere.presses[1].consumed);
  editor.styles_tab_shown = true;

  // Both keys are handled in one frame, and Delete must already see the selection made by Ctrl+A.
  // Afterwards the selection is empty, as the notes it named are gone.
  auto input = keys({ctrl(Key::A), plain(Key::Delete)});
  editor.handle_keys(input);
  EXPECT_TRUE(editor.doc->style.notes(s, 10).empty());
  EXPECT_TRUE(editor.style_roll.selection.empty());

  input = keys({ctrl(Key::Z)}, true);
  editor.handle_keys(input);
  EXPECT_TRUE(editor.doc->style.notes(s, 10).empty()) << "Ctrl+Z in a text field is the field's";
  EXPECT_FALSE(input.presses[0].consumed);

  input = keys({ctrl(Key::Z)});
  editor.handle_keys(input);
  EXPECT_EQ(editor.doc->style, original);
  EXPECT_TRUE(input.presses[0].consumed);
  EXPECT_EQ(editor.messages.back(), "Отменено: удалить ноты");

  input = keys({ctrl(Key::Z, true)});
  editor.handle_keys(input);
  EXPECT_TRUE(editor.doc->style.notes(s, 10).empty());
  EXPECT_EQ(editor.messages.back(), "Возвращено: удалить ноты");

  editor.mode = Mode::Play;
  input = keys({ctrl(Key::Z)});
  editor.handle_keys(input);
  EXPECT_TRUE(editor.doc->style.notes(s, 10).empty()) << "no shortcuts in play mode";
}

TEST_F(Pump, CopyAndPasteGoThroughTheClipboard) {
  KELVANE_REQUIRE_FIXTURES("styles");
  rig.open_fixture_style();
  editor.mode = Mode::Editor;
  editor.styles_tab_shown = true;
  const std::size_t s = editor.section = section_with_bass(editor);
  const auto notes = editor.doc->style.notes(s, 10);
  ASSERT_FALSE(notes.empty());
  editor.style_roll.selection = {piano::id(notes.front())};
  auto input = keys({ctrl(Key::C)});
  editor.handle_keys(input);
  ASSERT_EQ(editor.clipboard.size(), 1u);
  EXPECT_EQ(editor.clipboard[0], notes.front());
  // Pasting goes to the part open at that moment. Part 3 is channel 11, so its note count must
  // rise by one while the clipboard note came from channel 10.
  editor.part = 3;
  const std::size_t before = editor.doc->style.notes(s, 11).size();
  input = keys({ctrl(Key::V)});
  editor.handle_keys(input);
  EXPECT_EQ(editor.doc->style.notes(s, 11).size(), before + 1);
}

TEST_F(Pump, LearnedStyleTriggersReplaceBindingsOfTheSameTrigger) {
  // Stored channels count from 1 and the player's from 0, so this is the same trigger as the
  // learned controller 64 on channel 0. One trigger may serve one action, hence "break" has to go
  // when "fill" takes it.
  editor.settings.midi["break"] = {TriggerConfig::Type::Cc, 1, 64};
  using style_engine::learn::Trigger;
  ASSERT_TRUE(rig.style_rings.replies->push(
      style_engine::FromPlayer::learned(style_engine::learn::Action::Fill(), Trigger{Trigger::CONTROLLER, 0, 64})));
  ASSERT_TRUE(rig.style_rings.replies->push(
      style_engine::FromPlayer::learned(style_engine::learn::Action::Main(2), Trigger{Trigger::PROGRAM, 9, 4})));
  frame();
  EXPECT_FALSE(editor.settings.midi.contains("break"));
  EXPECT_EQ(editor.settings.midi["fill"], (TriggerConfig{TriggerConfig::Type::Cc, 1, 64}));
  // Both numbers move up by one for a program change: channel 9 becomes 10 and program 4 becomes
  // 5. A controller number such as 64 stays as it is. Main(2) counts from 0 and so is stored as
  // main_C.
  EXPECT_EQ(editor.settings.midi["main_C"], (TriggerConfig{TriggerConfig::Type::Program, 10, 5}));
  ASSERT_GE(editor.messages.size(), 2u);
  EXPECT_EQ(editor.messages[0], "Стиль: Fill ← CC 64 к1");
  EXPECT_EQ(editor.messages[1], "Стиль: Main C ← PC 5 к10");
  EXPECT_NE(file_text(rig.folder() / "styles.json").find("\"main_C\""), std::string::npos);
}

TEST_F(Pump, LearnedStepButtonsAreStoredUnderTheirCommand) {
  editor.settings.song.step.midi["step_rest"] = {TriggerConfig::Type::Note, 1, 60};
  // This is note 60 on the first channel, which step_rest already holds in the stored form. The
  // next message is program 0 on channel 15, stored as program 1 on channel 16.
  record(rec::TriggerLearned{1, 1, 0, 60});
  record(rec::TriggerLearned{2, 2, 15, 0});
  frame();
  const auto& map = editor.settings.song.step.midi;
  EXPECT_FALSE(map.contains("step_rest"));
  EXPECT_EQ(map.at("step_tie"), (TriggerConfig{TriggerConfig::Type::Note, 1, 60}));
  EXPECT_EQ(map.at("step_delete"), (TriggerConfig{TriggerConfig::Type::Program, 16, 1}));
  ASSERT_EQ(editor.messages.size(), 2u);
  EXPECT_EQ(editor.messages[0], "Пошаговая запись: Лига ← нота C3 к1");
  EXPECT_EQ(editor.messages[1], "Пошаговая запись: ← Удалить ← PC 1 к16");
}

TEST_F(Pump, AnEmptyTakeLeavesTheSong) {
  editor.song.song.emplace();
  editor.song.take.emplace();
  record(rec::TakeStart{0});
  // A section marker alone is not something played, so the take still counts as empty and must not
  // leave an undo step.
  record(rec::Section{0, 0, 0});
  record(rec::TakeEnd{0, 1920});
  frame();
  EXPECT_FALSE(editor.song.take);
  EXPECT_EQ(editor.messages, std::vector<std::string>{"Запись: ничего не сыграно, песня не изменилась"});
  EXPECT_FALSE(editor.song.history);
}

TEST_F(Pump, ATakeOnTracksOneAndTenSwitchesTheLinkedStyleOff) {
  editor.song.song.emplace();
  editor.settings.song.link_style = true;
  editor.song.take.emplace();
  editor.song.take->section_names = {"Main A"};
  record(rec::TakeStart{0});
  record(rec::Midi{0, 0x90, 60, 100, 0, 0});
  // Channel 9 arrives as BandMidi, apart from the player's own notes. Its note ends at 240 and the
  // played one at 480, and each has to land on its own track.
  record(rec::BandMidi{9, 0x90, 36, 90, 0, 0});  // the style's
  record(rec::Midi{0, 0x80, 60, 0, 0, 480});
  record(rec::BandMidi{9, 0x80, 36, 0, 0, 240});
  record(rec::TakeEnd{0, 1920});
  // A second end in the same frame: the first has already closed the take, so this one must add
  // neither a message nor an undo step.
  record(rec::TakeEnd{0, 1920});
  const auto sent = frame();
  ASSERT_EQ(editor.messages.size(), 2u);
  EXPECT_EQ(editor.messages[0], "Записано (Replace): дорожка — нот: 1 — 1, 10 — 1; маркеров секций 0, аккордов 0");
  EXPECT_EQ(editor.messages[1], "«Стиль вместе с песней» выключен: аккомпанемент теперь записан на дорожках 9–16");
  EXPECT_FALSE(editor.settings.song.link_style);
  ASSERT_EQ(messages_of<sp::StyleWithSong>(sent.song).size(), 1u);
  EXPECT_EQ(messages_of<sp::StyleWithSong>(sent.song)[0].on, 0);
  EXPECT_TRUE(messages_of<sp::Mutes>(sent.song).empty()) << "a frame that finishes a take sends no follow settings";
  EXPECT_EQ(editor.song.note_counts[0], 1u);
  EXPECT_EQ(editor.song.note_counts[9], 1u);
  ASSERT_TRUE(editor.song.history);
  EXPECT_EQ(editor.song.history->undo_label(), std::optional<std::string_view>("запись"));
  EXPECT_NE(file_text(rig.folder() / "styles.json").find("\"link_style\": false"), std::string::npos);

  frame();
  EXPECT_EQ(editor.messages.size(), 2u) << "the second TakeEnd finishes nothing";
  EXPECT_EQ(editor.song.history->undo_steps().size(), 1u);
}

TEST_F(Pump, TakeMessagesWithoutATakeAreDropped) {
  editor.song.song.emplace();
  // No take is open on the editor's side, so these well-formed messages have nowhere to go and
  // must not touch the song.
  record(rec::TakeStart{0});
  record(rec::Midi{0, 0x90, 60, 100, 0, 0});
  record(rec::TakeEnd{0, 1920});
  frame();
  EXPECT_TRUE(editor.messages.empty());
  EXPECT_FALSE(editor.song.history);
}

TEST_F(Pump, AStepSessionWhosePanelIsNotDrawnEnds) {
  editor.song.step.emplace();
  // Stands for the panel having been drawn. The mark holds for one frame: the next frame, without
  // it, ends the session and tells the player that step mode is off.
  editor.song_step_shown = true;
  EXPECT_TRUE(messages_of<sp::StepMode>(frame().song).empty());
  EXPECT_TRUE(editor.song.step);
  const auto modes = messages_of<sp::StepMode>(frame().song);
  EXPECT_FALSE(editor.song.step);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].on, 0);
}

TEST_F(Pump, SongStepKeysWriteOneUndoStepPerRun) {
  editor.song.song.emplace();
  editor.song.step.emplace();
  editor.settings.song.step.base = 2;  // quarter notes: 480 ticks
  // Presses the keys together, then releases them, which writes them as one step. The shown mark
  // is set before each frame, otherwise the pump would end the session.
  const auto chord = [&](std::initializer_list<std::uint8_t> played) {
    for (const auto key : played) record(rec::StepKey{0x90, key, 100});
    for (const auto key : played) record(rec::StepKey{0x80, key, 0});
    editor.song_step_shown = true;
    frame();
  };
  chord({60});
  chord({62, 65});
  chord({64});
  const auto notes = editor.song.song->tracks[0].notes(editor.song.song->end_tick());
  // One, two and one keys make four notes in three steps, at 0, 480 and 960. The cursor then
  // stands at 1440, ready for the next step.
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].tick, 0u);
  EXPECT_EQ(notes[3].tick, 960u);
  EXPECT_EQ(editor.song.step->recorder.cursor, 1440u);
  ASSERT_TRUE(editor.song.history);
  EXPECT_EQ(editor.song.history->undo_steps().size(), 1u) << "one run, one undo step";
  EXPECT_EQ(editor.song.note_counts[0], 4u);

  // Puts the cursor where it already is. Placing it by hand is enough to end the run, even without
  // moving it.
  editor.song.step->place_cursor(editor.song.step->recorder.cursor);
  chord({67});
  EXPECT_EQ(editor.song.history->undo_steps().size(), 2u) << "a cursor jump starts a new run";
  // One cursor position per undo step: where the run began, 0 for the first and 1440 for the
  // second.
  EXPECT_EQ(editor.song.step->cursor_undo, (std::vector<std::uint64_t>{0, 1440}));
}

// Every note released while keys are held in step entry: the chord being held is dropped and said, the forgotten
// keys' releases write nothing, and the next chord is a step of its own; a style session forgets its keys too.
TEST_F(Pump, StepSessionsForgetTheirKeysWhenEveryNoteIsReleased) {
  editor.song.song.emplace();
  editor.song.step.emplace();
  editor.settings.song.step.base = 2;
  const auto step_frame = [&] {
    editor.song_step_shown = true;
    frame();
  };
  // The keys stay down across a frame, so the recorder holds an unfinished chord when the release
  // of all notes arrives.
  for (const std::uint8_t key : {50, 53, 57}) record(rec::StepKey{0x90, key, 100});
  step_frame();
  editor.messages.clear();
  record(rec::StepKey::release_all());
  // Key 48 goes down first, then the three forgotten keys come up while it is held. If they still
  // counted, their releases would mix into the new chord; so just 48 is written, at tick 0, and
  // the cursor moves one quarter to 480.
  for (const std::uint8_t key : {48, 50, 53, 57}) record(rec::StepKey{std::uint8_t(key == 48 ? 0x90 : 0x80), key, 0x40});
  record(rec::StepKey{0x80, 48, 0});
  step_frame();
  EXPECT_EQ(editor.messages, std::vector<std::string>{"Пошаговая запись: все ноты погашены — аккорд D2 F2 A2 не записан"});
  const auto notes = editor.song.song->tracks[0].notes(editor.song.song->end_tick());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].key, 48);
  EXPECT_EQ(notes[0].tick, 0u);
  EXPECT_EQ(editor.song.step->recorder.cursor, 480u);

  editor.song.step.reset();
  editor.style_step.emplace();
  // Feeds the recorder directly so that a key is held in the style session before the pump sees
  // the release of all notes.
  editor.style_step->recorder.input(rec::StepKey{0x90, 62, 100}, 1920);
  editor.messages.clear();
  record(rec::StepKey::release_all());
  editor.step_bar_shown = true;
  frame();
  ASSERT_TRUE(editor.style_step);
  EXPECT_FALSE(editor.style_step->recorder.held[62]);
  EXPECT_EQ(editor.messages, std::vector<std::string>{"Пошаговая запись: все ноты погашены — аккорд D3 не записан"});
}

// A clock the test moves by hand.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  void advance(int ms) { now += std::chrono::milliseconds(ms); }
};

TEST_F(Pump, ATakeThePlayerDoesNotRunEndsAfterHalfASecondOfWatching) {
  struct Case {
    const char* name;
    bool recording;
    std::uint32_t count_in;
    bool ends;
  };
  // Only a player that neither records nor counts in makes the take end; the other two cases must
  // outlast the same times.
  for (const Case& c : {Case{"never recorded", false, 0, true}, Case{"recording", true, 0, false},
                        Case{"counting in", false, 4, false}}) {
    SCOPED_TRACE(c.name);
    // A rig per case, so that no take, message or remembered time carries over to the next one.
    EditorRig local;
    local.attach();
    FakeClock clock;
    local.editor.clock = [&] { return clock.now; };
    local.editor.song.song.emplace();
    local.editor.song.take.emplace();
    local.editor.song.take->started = clock.now;
    local.song_rings.status->recording.store(c.recording);
    local.song_rings.status->count_in_beats.store(c.count_in);
    // Played notes arrived, the take's end did not.
    ASSERT_TRUE(local.song_rings.recording->push(rec::TakeStart{0}));
    ASSERT_TRUE(local.song_rings.recording->push(rec::Midi{0, 0x90, 60, 100, 0, 0}));
    ASSERT_TRUE(local.song_rings.recording->push(rec::Midi{0, 0x80, 60, 0, 0, 480}));
    const auto run = [&](int ms) {
      clock.advance(ms);
      platform::FrameInput input;
      local.editor.handle_keys(input);
      return local.drain().song;
    };
    // The frames fall at 0.1, 0.4, 0.55 and 0.95 s. The idle time starts with the first frame
    // after 0.5 s, so at 0.95 s it is 0.4 s and the take still stands.
    for (const int ms : {100, 300, 150, 400}) {  // 0.95 s: watched from 0.5 s, idle since 0.55 s
      EXPECT_TRUE(messages_of<sp::RecordStop>(run(ms)).empty());
      EXPECT_TRUE(local.editor.song.take);
    }
    // Now 1.05 s: 0.5 s idle since 0.55 s, so the idle take ends, the player is told to stop and
    // the note already received is written to the song.
    const auto sent = run(100);
    EXPECT_EQ(local.editor.song.take.has_value(), !c.ends);
    EXPECT_EQ(messages_of<sp::RecordStop>(sent).size(), c.ends ? 1u : 0u);
    if (!c.ends) continue;
    ASSERT_FALSE(local.editor.messages.empty());
    EXPECT_EQ(local.editor.messages.back(), "Записано (Replace): дорожка — нот: 1 — 1");
    EXPECT_EQ(local.editor.song.note_counts[0], 1u) << "what arrived is written";
  }
}

TEST_F(Pump, ATakeWatchStartsAgainWhenThePlayerRecords) {
  FakeClock clock;
  editor.clock = [&] { return clock.now; };
  editor.song.song.emplace();
  editor.song.take.emplace();
  editor.song.take->started = clock.now;
  const auto at = [&](int ms, bool recording) {
    clock.advance(ms);
    rig.song_rings.status->recording.store(recording);
    frame();
    return editor.song.take.has_value();
  };
  // The idle time starts at 0.6 s. Recording at 1.0 s clears it and it starts again at 1.1 s, so
  // the take survives 1.5 s and ends at 1.6 s. Without the restart, 1.1 s would already make half
  // a second.
  EXPECT_TRUE(at(600, false));
  EXPECT_TRUE(at(400, true)) << "recording again: the idle time starts over";
  EXPECT_TRUE(at(100, false));
  EXPECT_TRUE(at(400, false));
  EXPECT_FALSE(at(100, false));
  EXPECT_EQ(editor.messages.back(), "Запись: ничего не сыграно, песня не изменилась");
}

// Which file the settings file is: every save replaces the file by a new one.
std::uint64_t inode_of(const std::filesystem::path& path) { return kelvane::testing::file_identity(path); }

TEST_F(Pump, SettingsSavedDuringADragAreWrittenOnceAfterTheRelease) {
  const auto file = rig.folder() / "styles.json";
  // Writes the file once, so that there is an identity to compare the later ones with.
  editor.save_settings();
  const std::uint64_t before = inode_of(file);
  ASSERT_NE(before, 0u);
  platform::FrameInput held{{}, false, true};
  // Twenty saves with the button down, as a dragged control would ask for. None may reach the
  // disk, and the last value, 20, is the one the release has to write.
  for (std::uint8_t track = 1; track <= 20; ++track) {
    frame(held);
    editor.settings.song.metro_track = track;
    editor.save_settings();
  }
  EXPECT_EQ(inode_of(file), before) << "nothing written while the button is held";
  EXPECT_TRUE(editor.settings_pending);
  frame();
  const std::uint64_t after = inode_of(file);
  EXPECT_NE(after, before);
  EXPECT_FALSE(editor.settings_pending);
  EXPECT_NE(file_text(file).find("\"metro_track\": 20"), std::string::npos);
  frame();
  EXPECT_EQ(inode_of(file), after) << "written once";

  // The held frame comes first because save_settings puts off writing when the last frame had the
  // button down. The flush then writes without waiting for a release.
  frame(held);
  editor.settings.song.metro_track = 3;
  editor.save_settings();
  editor.flush_settings();
  EXPECT_NE(file_text(file).find("\"metro_track\": 3"), std::string::npos) << "a waiting save is written at exit";
}

}  // namespace
}  // namespace style_editor

// The part bindings and the MIDI output as the panel changes them: saved to "styles.json" (read back from the file)
// and sent to an attached style player (read back from its control ring) or to the MIDI output thread.

#include <chrono>
#include <filesystem>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "style-editor/bindings.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

using namespace testing;
namespace st = style_engine::to_player;
using namespace std::chrono_literals;

// Loading through a new SettingsFile makes the checks see what reached the disk, not the settings
// the editor holds in memory.
Settings stored(const EditorRig& rig) { return SettingsFile(rig.editor.settings_path).load(); }

// Keeps the part outputs in the order they were sent and drops other message types, so the tests
// can index the result and count it without regard to what else went into the ring.
std::vector<st::PartOutput> part_outputs(const EditorRig::Sent& sent) {
  std::vector<st::PartOutput> outputs;
  for (const auto& message : sent.style) {
    if (const auto* output = std::get_if<st::PartOutput>(&message)) outputs.push_back(*output);
  }
  return outputs;
}

// One set_binding call has to show up in three places: the settings in memory, the file and the
// control ring.
TEST(Bindings, AChangedBindingIsSavedAndSentAsThePartsOutput) {
  struct Case {
    std::size_t part;
    BindingConfig binding;
    st::PartOutput sent;
  };
  // Each row is part, {slot, channel}, then the expected {part channel, enabled, port, channel}.
  // Slots and channels count from 1 while the message counts from 0, so part 3 with {16, 16} gives
  // part channel 11, port 15, channel 15. Slot 100 is the MIDI output and becomes port 254. Slot 0
  // switches the part off and sends port 0. Channels out of range are clamped: 40 becomes 15 and 0
  // becomes 0.
  const std::vector<Case> cases = {
      {0, {100, 9}, {8, 1, 254, 8}},  {2, {0, 11}, {10, 0, 0, 10}}, {3, {16, 16}, {11, 1, 15, 15}},
      {7, {5, 40}, {15, 1, 4, 15}},   {5, {9, 0}, {13, 1, 8, 0}},   {4, {1, 1}, {12, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    // A new rig for each case keeps an earlier binding from counting as a change in a later one.
    EditorRig rig;
    rig.attach();
    rig.editor.set_binding(c.part, c.binding);
    EXPECT_EQ(rig.editor.settings.bindings[c.part], c.binding);
    EXPECT_EQ(stored(rig).bindings[c.part], c.binding) << "not in styles.json";
    // attach() already took the messages that go out on attaching, so this drain holds just what
    // set_binding caused.
    const auto sent = part_outputs(rig.drain());
    ASSERT_EQ(sent.size(), 1u) << c.part;
    EXPECT_EQ(sent[0].part_channel, c.sent.part_channel);
    EXPECT_EQ(sent[0].enabled, c.sent.enabled) << int(c.binding.slot);
    EXPECT_EQ(sent[0].port, c.sent.port) << int(c.binding.slot);
    EXPECT_EQ(sent[0].channel, c.sent.channel) << int(c.binding.channel);
  }
}

TEST(Bindings, WithoutAPlayerAChangeIsSavedAndTheNextAttachSendsIt) {
  EditorRig rig;
  rig.editor.set_binding(6, {12, 3});
  EXPECT_EQ(stored(rig).bindings[6], (BindingConfig{12, 3}));
  // Attaching sends an output for each of the eight parts, not just the changed one. Part 6 then
  // carries slot 12 as port 11 and channel 3 as channel 2.
  const auto outputs = part_outputs(rig.attach());
  ASSERT_EQ(outputs.size(), 8u);
  EXPECT_EQ(outputs[6].port, 11);
  EXPECT_EQ(outputs[6].channel, 2);
}

// Three rounds: every part differs, no part differs, and all parts but one differ.
TEST(Bindings, APresetChangesOnlyTheBindingsThatDiffer) {
  EditorRig rig;
  rig.attach();
  const BindingPreset& midi_out = BINDING_PRESETS[1];
  rig.editor.apply_binding_preset(midi_out);
  const auto first = part_outputs(rig.drain());
  // None of the rig's starting bindings equals this preset, so all eight parts are sent.
  ASSERT_EQ(first.size(), 8u);
  for (std::size_t part = 0; part < 8; ++part) {
    EXPECT_EQ(first[part].part_channel, 8 + part);
    EXPECT_EQ(first[part].port, 254);
    EXPECT_EQ(first[part].channel, 8 + part) << "as in the style";
    EXPECT_EQ(stored(rig).bindings[part], (BindingConfig{100, std::uint8_t(9 + part)}));
  }
  // Again: everything matches, so nothing is sent and the file is not written.
  std::filesystem::remove(rig.editor.settings_path);
  // With the file deleted beforehand, its absence afterwards proves that nothing was saved.
  // Comparing contents could not tell a skipped write from an identical one.
  rig.editor.apply_binding_preset(midi_out);
  EXPECT_TRUE(part_outputs(rig.drain()).empty());
  EXPECT_FALSE(std::filesystem::exists(rig.editor.settings_path));

  // One slot per part: only the parts whose binding differs are sent, in part order.
  rig.editor.set_binding(3, {12, 1});
  // Discards the message from set_binding, which would otherwise be counted with those of the
  // preset.
  rig.drain();
  rig.editor.apply_binding_preset(BINDING_PRESETS[2]);
  const auto per_slot = part_outputs(rig.drain());
  ASSERT_EQ(per_slot.size(), 7u) << "part 3 already plays in slot 12 on channel 1";
  for (const auto& output : per_slot) {
    // Part channel 11 is 8 + 3, the part that already matched.
    EXPECT_NE(output.part_channel, 11);
    EXPECT_EQ(output.port, output.part_channel) << "part channel 8 + i goes to slot 9 + i, port 8 + i";
    EXPECT_EQ(output.channel, 0);
  }
}

// Preset 0 puts all parts into slot 1 on their own channels 9 to 16. Preset 2 does the reverse:
// slots 9 to 16, each on channel 1.
TEST(Bindings, PresetsAndComboTexts) {
  for (std::size_t part = 0; part < 8; ++part) {
    EXPECT_EQ(BINDING_PRESETS[0].binding(part), (BindingConfig{1, std::uint8_t(9 + part)}));
    EXPECT_EQ(BINDING_PRESETS[2].binding(part), (BindingConfig{std::uint8_t(9 + part), 1}));
    EXPECT_EQ(binding_channel_text(part, std::uint8_t(9 + part)), std::to_string(9 + part) + " (как в стиле)");
    // The "as in the style" suffix belongs to a part's own channel alone. Channel 9 is part 0's
    // own, so that part is tried with 10 and the others with 9.
    EXPECT_EQ(binding_channel_text(part, std::uint8_t(part == 0 ? 10 : 9)), part == 0 ? "10" : "9");
  }
  EXPECT_EQ(melody_text(0), "в плагины");
  EXPECT_EQ(melody_text(3), "в MIDI-выход, канал 3");
  EXPECT_EQ(port_text(""), "— нет —");
  EXPECT_EQ(port_text("Yamaha USB"), "Yamaha USB");
}

// Melody 0 turns the thru off and sends channel 255. Values from 1 up turn it on with the channel
// counted from 0, so 3 is sent as 2 and 16 as 15.
TEST(MidiOutRow, TheRightHandGoesToTheMidiOutputOrBack) {
  EditorRig rig;
  rig.attach();
  struct Step {
    std::uint8_t melody;
    st::Thru sent;
  };
  for (const auto& step : std::vector<Step>{{3, {1, 2}}, {16, {1, 15}}, {0, {0, 255}}}) {
    // This must be a copy taken before the edit: midi_out_changed compares it with the current
    // settings to find out what changed.
    const MidiOutConfig before = rig.editor.settings.midi_out;
    rig.editor.settings.midi_out.melody = step.melody;
    rig.editor.midi_out_changed(before);
    const auto sent = rig.drain().style;
    ASSERT_EQ(sent.size(), 1u) << int(step.melody);
    const auto& thru = std::get<st::Thru>(sent[0]);
    EXPECT_EQ(thru.on, step.sent.on) << int(step.melody);
    EXPECT_EQ(thru.channel, step.sent.channel) << int(step.melody);
    EXPECT_EQ(stored(rig).midi_out.melody, step.melody);
  }
}

// The MIDI output thread's status as it settles after a command.
std::string settled_status(const StyleEditor& editor, bool want_text) {
  std::string text;
  // Polls for at most 500 x 10 ms, about five seconds, because the port is handled on another
  // thread. On a timeout the last text is returned, so the caller's comparison fails and shows it.
  for (int i = 0; i < 500; ++i) {
    text = editor.out_status_text();
    // Stops once the text is present when text is wanted, or gone when it is not.
    if (text.empty() != want_text) break;
    std::this_thread::sleep_for(10ms);
  }
  return text;
}

TEST(MidiOutRow, APortChangeOpensOrClosesTheOutputThreadsPort) {
  EditorRig rig;
  rig.attach();
  EXPECT_EQ(rig.editor.out_status_text(), "") << "no port chosen";

  MidiOutConfig before = rig.editor.settings.midi_out;
  rig.editor.settings.midi_out.port = "kelvane-test no such port";
  rig.editor.midi_out_changed(before);
  EXPECT_EQ(stored(rig).midi_out.port, "kelvane-test no such port");
  EXPECT_EQ(settled_status(rig.editor, true), "MIDI-выход: порт «kelvane-test no such port» не найден");
  // The melody did not change here, yet a port change sends the thru message too. at(0) throws if
  // nothing was sent, which fails the test instead of reading past the end.
  EXPECT_EQ(std::get<st::Thru>(rig.drain().style.at(0)).on, 0) << "the right hand is sent with the port";

  // The same port again: nothing is written or sent.
  std::filesystem::remove(rig.editor.settings_path);
  // Taken after the previous change, so old and new settings are equal. The last step reuses this
  // copy, where it still holds the port that is about to be cleared.
  before = rig.editor.settings.midi_out;
  rig.editor.midi_out_changed(before);
  EXPECT_FALSE(std::filesystem::exists(rig.editor.settings_path));
  EXPECT_TRUE(rig.drain().style.empty());

  // None: the thread closes its port, which clears its status; the empty port is saved.
  rig.editor.settings.midi_out.port.clear();
  rig.editor.midi_out_changed(before);
  EXPECT_EQ(settled_status(rig.editor, false), "");
  EXPECT_EQ(stored(rig).midi_out.port, "");
}

// attach() is not called here, so the row has to work with the settings file alone and the status
// stays empty.
TEST(MidiOutRow, WithoutTheOutputThreadAPortIsOnlySaved) {
  EditorRig rig;
  const MidiOutConfig before = rig.editor.settings.midi_out;
  rig.editor.settings.midi_out = {"Yamaha USB", 1};
  rig.editor.midi_out_changed(before);
  EXPECT_EQ(stored(rig).midi_out, (MidiOutConfig{"Yamaha USB", 1}));
  EXPECT_EQ(rig.editor.out_status_text(), "");
}

// A section of player data with these events.
style_engine::Pattern pattern_of(std::vector<style_engine::PatternEvent> events) {
  style_engine::Pattern pattern;
  // Both patterns built in the test below get this same name, which shows that play_section picks
  // by index and not by name.
  pattern.name = "Main A";
  pattern.events = std::move(events);
  return pattern;
}

TEST(NoteCounts, CountsEachPartsNoteOnsInThePlaySection) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  EXPECT_EQ(rig.editor.section_note_texts(), (std::array<std::string, 8>{})) << "no document: empty cells";
  rig.open_fixture_style();
  ASSERT_TRUE(rig.editor.style_data);
  // The second number is a MIDI status byte: the high digit is the message kind, the low digit the
  // channel from 0, and channels 8 to 15 are parts 0 to 7. So 0x98 is a note-on for part 0 and
  // 0x9F one for part 7, while 0x90 belongs to no part.
  rig.editor.style_data->patterns = {
      pattern_of({}),
      pattern_of({{0, 0x98, 36, 100}, {10, 0x88, 36, 0}, {20, 0x98, 38, 90},  // part 0: two
                  {0, 0x9A, 40, 0},                                          // part 2: velocity 0 only
                  {0, 0xB9, 7, 100}, {5, 0xC9, 3, 0},                        // part 1: no notes
                  {0, 0x9F, 60, 1}, {0, 0x9F, 61, 2}, {0, 0x9F, 62, 3},      // part 7: three
                  {0, 0x90, 60, 100}})};                                     // channel 1: no part
  rig.editor.play_section = 1;
  const auto texts = rig.editor.section_note_texts();
  EXPECT_EQ(texts[0], "2 нот");
  EXPECT_EQ(texts[1], "—");
  EXPECT_EQ(texts[2], "—") << "a note-on of velocity 0 is a release";
  EXPECT_EQ(texts[3], "—");
  EXPECT_EQ(texts[7], "3 нот");
  // A section that exists but has no events shows a dash, whereas an index past the last pattern
  // gives empty cells.
  rig.editor.play_section = 0;
  EXPECT_EQ(rig.editor.section_note_texts()[0], "—");
  rig.editor.play_section = 2;
  EXPECT_EQ(rig.editor.section_note_texts(), (std::array<std::string, 8>{})) << "no such section";
}

TEST(NoteCounts, AFixtureStylesMainSectionHasNotesInItsParts) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  rig.open_fixture_style();
  ASSERT_TRUE(rig.editor.style_data);
  const auto& patterns = rig.editor.style_data->patterns;
  const auto main = std::find_if(patterns.begin(), patterns.end(), [](const auto& p) { return p.name == "Main A"; });
  ASSERT_NE(main, patterns.end());
  rig.editor.play_section = std::size_t(main - patterns.begin());
  std::size_t with_notes = 0;
  for (const auto& text : rig.editor.section_note_texts()) {
    EXPECT_FALSE(text.empty());
    // Adds 1 for a cell with a count and 0 for a dash, so this counts parts with notes, not the
    // notes themselves.
    with_notes += text.ends_with(" нот");
  }
  EXPECT_GE(with_notes, 3u) << "a real style's Main A plays rhythm, bass and chords";
}

}  // namespace
}  // namespace style_editor

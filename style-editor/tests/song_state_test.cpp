// The editor's song pieces and the style player's data kept in step with the edited style.

#include <filesystem>
#include <variant>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "style-editor/style_editor.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor {
namespace {

using namespace testing;
namespace fs = std::filesystem;
namespace sp = song_engine::to_player;
namespace st = style_engine::to_player;

// Opens a copy in the rig's folder and follows the results outward: the message, the loop and the
// bar table, the commands sent to the player, and last the settings file that a second editor
// reads.
TEST(SongPieces, OpenSongReportsLoadsAndIsReopenedAtTheNextStart) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  const fs::path file = rig.folder() / "walking.mid";
  kelvane::testing::copy_fixture("midi/WalkingBassMidiDB.mid", file);
  rig.attach();
  ASSERT_TRUE(rig.editor.open_song(file));
  ASSERT_EQ(rig.editor.messages.size(), 1u);
  const auto& song = *rig.editor.song.song;
  const std::uint64_t bars = song::bar_count(song);
  EXPECT_EQ(rig.editor.messages[0],
            fmt::format("Песня {} открыта: SMF {}, PPQ {}, тактов {}, темп 130, дорожек с нотами 1", file.string(),
                        song.format, song.ppq, bars))
      << "a tempo of 461538 µs a quarter, 130.00013… beats a minute, in whole beats";
  // The loop ends at bar 5, after four bars, or one past the last bar of a shorter song: 2 bars
  // would give 3.
  EXPECT_EQ(rig.editor.song.loop_to, bars < 4 ? bars + 1 : 5);
  EXPECT_EQ(rig.editor.song.bar_tracks.size(), bars);
  const auto sent = rig.drain().song;
  // The order matters: the player is stopped before it gets the new song, and is put at tick 0
  // once it has it.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<sp::Stop>(sent[0]));
  EXPECT_TRUE(std::holds_alternative<sp::Load>(sent[1]));
  EXPECT_EQ(std::get<sp::Locate>(sent[2]).tick, 0u);

  // A second editor made from the same settings file stands for the next start. It can find the
  // song because open_song stored the path there.
  const StyleEditor again = StyleEditor::create(rig.folder() / "styles.json");
  ASSERT_TRUE(again.song.song);
  EXPECT_EQ(*again.song.song, song);
  EXPECT_EQ(again.song.path, file);
}

TEST(SongPieces, ASongThatDoesNotOpenChangesNothing) {
  EditorRig rig;
  const fs::path missing = rig.folder() / "missing.mid";
  EXPECT_FALSE(rig.editor.open_song(missing));
  ASSERT_EQ(rig.editor.messages.size(), 1u);
  // rfind from position 0 matches at the very start or not at all, so the reason that follows the
  // last colon may differ between systems.
  EXPECT_EQ(rig.editor.messages[0].rfind("Песня " + missing.string() + " не открылась: " + missing.string() + ": ", 0), 0u)
      << rig.editor.messages[0];
  EXPECT_FALSE(rig.editor.song.song);
  EXPECT_FALSE(rig.editor.settings.song.last_file);
  // The failure is not saved either, so it leaves nothing behind for the next start.
  EXPECT_FALSE(fs::exists(rig.folder() / "styles.json"));
}

TEST(SongPieces, RecountCountsNotesAndMarksTheirBars) {
  song::SongState state;
  EXPECT_EQ(state.recount(), 0u);
  state.song.emplace();
  EXPECT_EQ(state.recount(), 1u) << "an empty song has one bar";
  // With bars of 1920 ticks the second note runs from 1900 to 2000 and marks bars 1 and 2, yet
  // counts once. The note on track 9 ends exactly on the bar line at 5760, so it makes no fourth
  // bar.
  state.song->set_notes(0, {{0, 480, 60, 100, 0}, {1900, 100, 62, 100, 0}});
  state.song->set_notes(9, {{3840, 1920, 36, 90, 9}});
  EXPECT_EQ(state.recount(), 3u);
  EXPECT_EQ(state.note_counts[0], 2u);
  EXPECT_EQ(state.note_counts[9], 1u);
  // There is one mask for each bar, with bit t for track t: 0x0200 is bit 9.
  EXPECT_EQ(state.bar_tracks, (std::vector<std::uint16_t>{0x0001, 0x0001, 0x0200}));
}

// Each change's copy for the player builds again only the parts of the tracks whose events changed, shares the others
// with the copy before, and holds what a copy built whole holds.
TEST(SongPieces, PlayerCopyRebuildsOnlyTheChangedTracks) {
  using song_format::Song;
  song::SongState state;
  state.song.emplace();
  for (std::uint8_t track : {0, 2, 5, 9})
    state.song->set_notes(track, {{0, 480, 60, 100, track}, {960, 240, std::uint8_t(62 + track), 90, track}});
  sty_format::edit::ChannelSetup volume;
  volume.cc7 = 100;
  state.song->set_setup(2, volume);
  song_engine::SongData before = state.player_copy();

  const struct {
    const char* what;
    void (*change)(Song&);
    // Bit t stands for track index t, while the names count from 1, so track 3 is 1u << 2. The
    // changes pile up on one song, so each case starts from the result of the one before.
    std::uint16_t rebuilt;
  } cases[] = {
      {"volume of track 3", [](Song& s) {
         sty_format::edit::ChannelSetup setup;
         setup.cc7 = 90;
         s.set_setup(2, setup);
       }, 1u << 2},
      {"a note of track 6 far past the end: more bars", [](Song& s) {
         s.set_notes(5, {{96000, 480, 70, 100, 5}});
       }, 1u << 5},
      {"a tempo change: no track", [](Song& s) { s.add_meta(480, 0x51, {0x07, 0xA1, 0x20}); }, 0},
      {"nothing", [](Song&) {}, 0},
      {"tracks 1 and 10", [](Song& s) {
         s.add_channel_events(0, std::vector<song_format::ChannelMessage>{{10, 0xE0, 0, 70}});
         // Emptying a track is a change to it as well: its part has to be built again and must not
         // stay shared.
         s.set_notes(9, {});
       }, 1u << 0 | 1u << 9},
  };
  for (const auto& c : cases) {
    c.change(*state.song);
    const song_engine::SongData copy = state.player_copy();
    const song_engine::SongData whole = song_engine::SongData::from_song(*state.song);
    for (std::uint8_t t = 0; t < 16; ++t) {
      const bool rebuilt = (c.rebuilt >> t & 1) != 0;
      // A track that had no part before and was not changed has nothing to share, so this check
      // passes it over; its events are still compared below.
      if (rebuilt || before.tracks[t]) {
        EXPECT_EQ(copy.tracks[t] == before.tracks[t], !rebuilt) << c.what << " " << int(t);
      }
      EXPECT_EQ(copy.track(t).events, whole.track(t).events) << c.what << " " << int(t);
    }
    EXPECT_EQ(copy.tempo_map, whole.tempo_map) << c.what;
    EXPECT_EQ(copy.end_tick, whole.end_tick) << c.what;
    // The next case is measured against this copy, so a part built again now must be shared next
    // time unless its track changes once more.
    before = copy;
  }
}

TEST(SongPieces, ChordStepsWriteChordAndSectionMarks) {
  EditorRig rig;
  StyleEditor& editor = rig.editor;
  editor.song.song.emplace();
  editor.song.step.emplace();
  editor.settings.song.step_section = "Main B";
  // Builds an edit whose notes start together at one tick, the form in which a chord reaches
  // chord_step.
  const auto step = [](std::uint64_t tick, std::vector<std::uint8_t> keys) {
    song_engine::step::StepEdit edit;
    for (const auto key : keys) edit.add.push_back({tick, 480, key, 100, 0});
    return edit;
  };
  editor.song.step->recorder.cursor = 3840 + 480;
  editor.chord_step(step(3840, {48, 52, 55}));
  // This chord falls at 4800, still inside the bar that starts at 3840, so it adds a chord mark
  // but no second section mark.
  editor.chord_step(step(3840 + 960, {50, 53, 57}));
  const auto marks = editor.song.song->style_marks(song_format::chords::is_section_name);
  ASSERT_EQ(marks.chords.size(), 2u);
  EXPECT_EQ(marks.chords[0].first, 3840u);
  EXPECT_EQ(marks.chords[0].second, (song_format::chords::ChordMark{0, 0, 0}));
  EXPECT_EQ(marks.chords[1].second.root, 2);
  EXPECT_EQ(marks.chords[1].second.type, 8) << "D minor";
  ASSERT_EQ(marks.sections.size(), 1u) << "one section mark for the bar";
  EXPECT_EQ(marks.sections[0], (std::pair<std::uint64_t, std::string>{3840, "Main B"}));
  EXPECT_EQ(editor.messages[0], "Аккорды по шагам: C (стиль не загружен — аккомпанемент не пересчитан)");
  EXPECT_EQ(editor.song.history->undo_steps().size(), 1u) << "one run of steps, one undo step";

  editor.settings.input.fingering = "Fingered";
  // Stands for the step that was just recorded with these keys. As they make no chord, chord_step
  // must remove it and leave the cursor at its start, 4800, so that the step can be played again.
  editor.song.step->recorder.steps.push_back({{}, 4800, 480});
  editor.chord_step(step(4800, {40, 41}));
  EXPECT_EQ(editor.messages.back(), "Аккорды по шагам: E1 F1 — не аккорд (Fingered), шаг не записан");
  EXPECT_TRUE(editor.song.step->recorder.steps.empty()) << "the step is taken back";
  EXPECT_EQ(editor.song.step->recorder.cursor, 4800u);
  EXPECT_EQ(editor.song.song->style_marks(song_format::chords::is_section_name).chords.size(), 2u);
}

TEST(SyncPlayer, RebuildsOncePerChangeAndKeepsThePlaySectionByName) {
  KELVANE_REQUIRE_FIXTURES("styles");
  EditorRig rig;
  rig.open_fixture_style();
  rig.attach();
  StyleEditor& editor = rig.editor;
  const auto& patterns = editor.style_data->patterns;
  const std::size_t main_b = std::size_t(std::find_if(patterns.begin(), patterns.end(), [](const auto& p) {
                                           return p.name == "Main B";
                                         }) - patterns.begin());
  ASSERT_LT(main_b, patterns.size());
  editor.play_section = main_b;
  // Choosing another section to play sends nothing, since the player's data follows changes of the
  // document and there were none.
  editor.sync_player();
  EXPECT_TRUE(rig.drain().style.empty()) << "nothing changed";

  // Insert a copy of the first section before the others: Main B moves one place on.
  editor.doc->history.edit(editor.doc->style, "copy", [](sty_format::Style& style) {
    style.sections.insert(style.sections.begin() + 1, style.sections[1]);
  });
  editor.sync_player();
  auto sent = rig.drain().style;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<st::UpdateData>(sent[0]));
  // play_section is an index, and the insertion shifts the places after it, so the index has to be
  // looked up again by name; the old number would point at another section.
  EXPECT_EQ(editor.style_data->patterns[editor.play_section].name, "Main B");
  // The change count noted with the data lets the next call see that nothing is newer.
  EXPECT_EQ(editor.data_changes, editor.doc->history.change_count());
  editor.sync_player();
  EXPECT_TRUE(rig.drain().style.empty()) << "the second call in a frame finds the data up to date";

  editor.doc->history.edit(editor.doc->style, "rename", [&](sty_format::Style& style) {
    for (auto& section : style.sections)
      if (section.name == "Main B") section.name = "Main Q";
  });
  editor.sync_player();
  EXPECT_EQ(editor.play_section, 0u) << "a renamed section falls back to the first";
}

// Channels from 8 up belong to the parts from 0 up, and voice_modes is indexed by part: channel 8
// is off, 9 sends the voice as it is, and 10 goes through the map. Channel 7 lies below the parts
// and sends nothing.
TEST(SendVoice, FollowsThePartsVoiceMode) {
  EditorRig rig;
  rig.attach();
  StyleEditor& editor = rig.editor;
  editor.settings.voice_modes = {"off", "style", "map", "map"};
  // The map counts programs from 1 and the voice counts from 0: the piano's program 0 matches the
  // row's 1, and the row's 5 goes out as 4.
  editor.settings.voice_map = {{"", {0, 0, 1}, {0, 112, 5}}};
  const sty_format::edit::Voice piano{0, 0, 0};
  struct Case {
    std::uint8_t channel;
    std::optional<std::array<std::uint8_t, 3>> sent;  // MSB, LSB, program
  };
  for (const Case& c : {Case{8, std::nullopt}, Case{9, std::array<std::uint8_t, 3>{0, 0, 0}},
                        Case{10, std::array<std::uint8_t, 3>{0, 112, 4}}, Case{7, std::nullopt}}) {
    editor.send_voice(c.channel, piano);
    const auto sent = rig.drain().style;
    if (!c.sent) {
      EXPECT_TRUE(sent.empty()) << int(c.channel);
      continue;
    }
    // MIDI applies a bank choice at the next program change, so both bank bytes have to come
    // first. The status bytes carry no channel; the part field says where the message goes.
    ASSERT_EQ(sent.size(), 3u) << int(c.channel);
    const auto part = std::uint8_t(c.channel - 8);
    const auto message = [&](std::size_t i) { return std::get<st::PartMessage>(sent[i]); };
    EXPECT_EQ(message(0).part, part);
    EXPECT_EQ(message(0).status, 0xB0);
    EXPECT_EQ(message(0).data1, 0);
    EXPECT_EQ(message(0).data2, (*c.sent)[0]);
    EXPECT_EQ(message(1).data1, 0x20);
    EXPECT_EQ(message(1).data2, (*c.sent)[1]);
    EXPECT_EQ(message(2).status, 0xC0);
    EXPECT_EQ(message(2).data1, (*c.sent)[2]);
  }
  // Channel 11 is in map mode, and without a row for its voice it does not fall back to sending
  // the voice itself.
  editor.send_voice(11, {1, 2, 3});
  EXPECT_TRUE(rig.drain().style.empty()) << "a voice not in the map sends nothing";
}

}  // namespace
}  // namespace style_editor

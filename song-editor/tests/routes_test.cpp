// The tracks table without a window: routes and setups as the song player's real command ring receives them, the
// undo steps of voice, volume and pan, the R buttons and their hover texts, the presets and the row texts.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "song-editor/document.h"
#include "song-editor/routes.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor::song {
namespace {

namespace fs = std::filesystem;
namespace sp = song_engine::to_player;
using style_editor::testing::EditorRig;
using style_editor::testing::messages_of;

// Binary mode keeps the line ends as they are on disk, which matters for searches containing a
// newline. A file that cannot be opened gives an empty text, so a search in it finds nothing.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A rig attached to players, with a new song whose track 3 (index 2) has a voice, volume and pan before a note,
// track 4 only a reverb send, and the rest nothing; the rings drained.
struct Table {
  EditorRig rig;
  Table() {
    rig.attach();
    new_song(rig.editor);
    song_format::Song& song = *rig.editor.song.song;
    ChannelSetup three;
    three.voice = Voice{0, 112, 5};
    three.cc7 = 100;
    three.cc10 = 40;
    song.set_setup(2, three);
    song.set_notes(2, {{0, 480, 60, 100, 2}});
    ChannelSetup four;
    four.cc91 = 70;
    song.set_setup(3, four);
    // The setups and notes bypassed edit, so the counts that the table shows are refreshed by
    // hand.
    rig.editor.song.recount();
    // A fresh history makes the number of undo steps start at zero, whatever building the song
    // left behind.
    rig.editor.song.history.emplace();
    rig.drain();
    rig.editor.messages.clear();
  }
  StyleEditor& editor() { return rig.editor; }
  // Draining empties the ring, so a second call returns just what was sent since the first; tests
  // that need the messages twice keep the result.
  std::vector<song_engine::ToPlayer> sent() { return rig.drain().song; }
};

// The Send messages as (track, status, data 1, data 2).
std::vector<std::array<int, 4>> sends(const std::vector<song_engine::ToPlayer>& messages) {
  std::vector<std::array<int, 4>> out;
  // Other kinds of messages are skipped, so a test that wants to rule them out has to compare the
  // total number as well.
  for (const auto& send : messages_of<sp::Send>(messages)) out.push_back({send.track, send.status, send.data1, send.data2});
  return out;
}

TEST(SongRoutes, BindTrackSendsTheRouteThenTheTracksSetupAndSaves) {
  struct Case {
    const char* name;
    std::uint8_t track, slot, channel;
    sp::Route route;
    std::vector<std::array<int, 4>> setup;
  };
  // These are the MIDI bytes of track 3's setup: bank select as controllers 0 and 32, program
  // change 0xC0 with 5, then volume 100 and pan 40.
  const std::vector<std::array<int, 4>> three{{2, 0xB0, 0, 0},  {2, 0xB0, 32, 112}, {2, 0xC0, 5, 0},
                                              {2, 0xB0, 7, 100}, {2, 0xB0, 10, 40}};
  // Slot 0 means off and gives routed 0. Other codes go out one lower, 5 as 4 and 200 as 199,
  // except 100, the MIDI output, which becomes 254. Channels count from 1 in the table and from 0
  // in the route, limited at both ends: 16 gives 15, 0 gives 0 and 40 gives 15.
  for (const Case& c : {
           Case{"MIDI output, channel 16", 4, 100, 16, {1, 254, 15, 4}, {}},
           Case{"a voice, volume and pan", 2, 5, 3, {1, 4, 2, 2}, three},
           Case{"off", 2, 0, 3, {0, 0, 2, 2}, three},
           Case{"only a controller", 3, 16, 1, {1, 15, 0, 3}, {{3, 0xB0, 91, 70}}},
           Case{"channel 0 and a slot code no combo offers", 0, 200, 0, {1, 199, 0, 0}, {}},
           Case{"channel above 16", 0, 1, 40, {1, 0, 15, 0}, {}},
       }) {
    SCOPED_TRACE(c.name);
    Table table;
    bind_track(table.editor(), c.track, c.slot, c.channel);
    const auto sent = table.sent();
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(std::holds_alternative<sp::Route>(sent[0])) << "the route goes first";
    const auto& route = std::get<sp::Route>(sent[0]);
    EXPECT_EQ(route.routed, c.route.routed);
    EXPECT_EQ(route.slot, c.route.slot);
    EXPECT_EQ(route.channel, c.route.channel);
    EXPECT_EQ(route.track, c.route.track);
    // The setup follows the route even when the track is switched off; tracks 1 and 5 have no
    // setup, so nothing follows there.
    EXPECT_EQ(sends(sent), c.setup);
    EXPECT_EQ(sent.size(), 1 + c.setup.size());
    // The binding keeps the numbers as they were given, so channel 40 is stored as 40 although the
    // route carried 15.
    EXPECT_EQ(table.editor().settings.song.bindings[c.track], (BindingConfig{c.slot, c.channel}));
    const std::string file = file_text(table.rig.folder() / "styles.json");
    // The comma and line end after the number make the search match the whole value, so 16 cannot
    // pass for 1.
    EXPECT_NE(file.find(fmt::format("\"slot\": {},\n", c.slot)), std::string::npos) << "the binding is saved";
  }
}

// The same call is made twice, first without players and then with them but without a song. The
// binding changes both times; the route needs a player and the setup needs a song.
TEST(SongRoutes, WithoutAPlayerOrASongOnlyTheBindingChanges) {
  EditorRig rig;
  bind_track(rig.editor, 5, 100, 6);
  EXPECT_EQ(rig.editor.settings.song.bindings[5], (BindingConfig{100, 6}));
  rig.attach();
  bind_track(rig.editor, 5, 2, 6);
  const auto sent = rig.drain().song;
  ASSERT_EQ(sent.size(), 1u) << "no song: the route alone";
  // Slot code 2 goes out as 1, the same shift by one as in the table of routes above.
  EXPECT_EQ(std::get<sp::Route>(sent[0]).slot, 1);
}

// The note-off has to travel while the old route still holds. Sent after the new one, it would go
// to the new target and the note would go on sounding at the old one.
TEST(SongRoutes, AnAuditionedNoteOfTheTrackEndsBeforeItsRoute) {
  Table table;
  StyleEditor& editor = table.editor();
  // An end time an hour away rules out that the note ends by itself during the test, so a note-off
  // can come from bind_track alone.
  const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  struct Case {
    const char* name;
    std::uint8_t auditioned, bound;
    bool ended;
  };
  for (const Case& c : {Case{"its own track", 2, 2, true}, Case{"another track", 5, 2, false}}) {
    SCOPED_TRACE(c.name);
    editor.song.preview = Preview{c.auditioned, 61, far};
    bind_track(editor, c.bound, 3, 1);
    const auto sent = table.sent();
    ASSERT_FALSE(sent.empty());
    if (c.ended) {
      ASSERT_TRUE(std::holds_alternative<sp::Send>(sent[0])) << "the note-off goes before the route";
      const auto& off = std::get<sp::Send>(sent[0]);
      // Status 0x80 is the MIDI note-off, here for key 61 on the auditioned track with velocity 0.
      EXPECT_EQ((std::array<int, 4>{off.track, off.status, off.data1, off.data2}),
                (std::array<int, 4>{c.auditioned, 0x80, 61, 0}));
      ASSERT_GE(sent.size(), 2u);
      EXPECT_TRUE(std::holds_alternative<sp::Route>(sent[1]));
      // The preview is cleared together with the note-off, so the same note is not ended a second
      // time when its time comes.
      EXPECT_FALSE(editor.song.preview);
    } else {
      EXPECT_TRUE(std::holds_alternative<sp::Route>(sent[0]));
      EXPECT_TRUE(editor.song.preview) << "still due at its time";
    }
  }
}

// The fields are filled in another order than the one expected, so the sequence has to come from
// send_setup. Bank select must stand before the program change, because a MIDI device applies the
// bank with the next program change.
TEST(SongRoutes, SetupBytesGoInTheirOrderInTheTracksChannel) {
  EditorRig rig;
  rig.attach();
  ChannelSetup setup;
  // MIDI data bytes end at 127, so bank 200 and program 128 both arrive as 127, as does the 255 of
  // controller 91.
  setup.voice = Voice{200, 3, 128};
  setup.cc72 = 1;
  setup.cc73 = 2;
  setup.cc71 = 3;
  setup.cc74 = 4;
  setup.cc94 = 5;
  setup.cc93 = 6;
  setup.cc91 = 255;
  setup.cc10 = 8;
  setup.cc7 = 9;
  // Track 17 arrives as 1, which is 17 reduced to its low four bits.
  send_setup(*rig.editor.song.control, 17, setup);
  const std::vector<std::array<int, 4>> expected{
      {1, 0xB0, 0, 127}, {1, 0xB0, 32, 3}, {1, 0xC0, 127, 0}, {1, 0xB0, 7, 9},  {1, 0xB0, 10, 8}, {1, 0xB0, 91, 127},
      {1, 0xB0, 93, 6},  {1, 0xB0, 94, 5}, {1, 0xB0, 74, 4},  {1, 0xB0, 71, 3}, {1, 0xB0, 73, 2}, {1, 0xB0, 72, 1}};
  EXPECT_EQ(sends(rig.drain().song), expected) << "the low nibble is left to the route, data limited to 0-127";
}

TEST(SongRoutes, AKnobTurnedOverFramesIsOneUndoStepAndEachChangeIsSent) {
  Table table;
  SongState& state = table.editor().song;
  // Ten separate calls stand for ten frames of one drag, from 99 down to 90.
  for (std::uint8_t volume = 99; volume >= 90; --volume)
    apply_route_requests(table.editor(), {{}, {controller_edit(2, 7, volume)}});
  const auto volumes = sends(table.sent());
  ASSERT_EQ(volumes.size(), 10u) << "one B0 07 per change";
  EXPECT_EQ(volumes.front(), (std::array<int, 4>{2, 0xB0, 7, 99}));
  EXPECT_EQ(volumes.back(), (std::array<int, 4>{2, 0xB0, 7, 90}));
  // Ten edits share one undo step because they carry the same merge key.
  ASSERT_EQ(state.history->undo_steps().size(), 1u);
  EXPECT_EQ(state.history->undo_label(), std::optional<std::string_view>("звук и микшер дорожки"));
  // The key holds the track and flags for the edited controllers but not their values, so 99 and
  // 98 merge, while another track or another controller would start a new step.
  EXPECT_EQ(state.history->merge_key(), std::optional<std::string>(
                                            "setup 2 [true, false, false, false, false, false, false, false, false]"));
  EXPECT_EQ(*state.song->tracks[2].setup().cc7, 90);
  EXPECT_TRUE(state.changed);

  // Pan sets another flag than volume, which changes the merge key and closes the volume's step.
  apply_route_requests(table.editor(), {{}, {controller_edit(2, 10, 64)}});
  EXPECT_EQ(state.history->undo_steps().size(), 2u) << "the pan after the volume starts a new step";
  const auto voice = voice_edit(2, track_setup(state, 2), true, Voice{0, 0, 1});
  ASSERT_TRUE(voice);
  apply_route_requests(table.editor(), {{}, {*voice}});
  EXPECT_EQ(state.history->undo_steps().size(), 3u);
  // Only the edited field goes out: one message for the pan and three for the voice, with no
  // repeat of the volume.
  EXPECT_EQ(sends(table.sent()), (std::vector<std::array<int, 4>>{
                                     {2, 0xB0, 10, 64}, {2, 0xB0, 0, 0}, {2, 0xB0, 32, 0}, {2, 0xC0, 1, 0}}));

  // The two undos take back the voice and then the pan, which brings back the values that Table
  // gave track 3.
  undo(state);
  undo(state);
  EXPECT_EQ(track_setup(state, 2).voice, (Voice{0, 112, 5}));
  EXPECT_EQ(track_setup(state, 2).cc10, std::optional<std::uint8_t>(40));
  undo(state);
  // The third undo returns to 100, the value before the drag, and not to 91, the one before its
  // last frame.
  EXPECT_EQ(track_setup(state, 2).cc7, std::optional<std::uint8_t>(100)) << "the whole drag undone at once";
}

// The third argument tells whether the picker was used. An edit comes out if it was and the voice
// differs from the track's present one; a track with no voice counts as different from any choice,
// even from 0, 0, 0.
TEST(SongRoutes, ThePickersVoiceIsAnEditOnlyWhenItIsAnother) {
  ChannelSetup none, piano;
  piano.voice = Voice{0, 0, 0};
  EXPECT_FALSE(voice_edit(1, none, false, Voice{0, 0, 0})) << "nothing picked";
  EXPECT_FALSE(voice_edit(1, piano, true, Voice{0, 0, 0})) << "the same voice";
  ASSERT_TRUE(voice_edit(1, none, true, Voice{0, 0, 0})) << "a track without a voice takes any choice";
  const auto edit = voice_edit(1, piano, true, Voice{0, 0, 24});
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->setup.voice, (Voice{0, 0, 24}));
  // Fields left empty in an edit are left alone on the track, so picking a voice cannot overwrite
  // the volume.
  EXPECT_FALSE(edit->setup.cc7) << "only the voice";
}

TEST(SongRoutes, SetupEditsWithoutASongChangeNothing) {
  EditorRig rig;
  rig.attach();
  apply_route_requests(rig.editor, {{}, {controller_edit(0, 7, 50)}});
  // No history may be created either, since an undo step without a song would have nothing to go
  // back to.
  EXPECT_FALSE(rig.editor.song.history);
  EXPECT_TRUE(rig.drain().song.empty());
}

TEST(SongRoutes, RequestsRunBindsFirstThenSetups) {
  Table table;
  // The first list holds bindings as track, slot and channel, the second the setup edits; they
  // touch different tracks so that their messages can be told apart.
  apply_route_requests(table.editor(), {{{2, 100, 3}}, {controller_edit(3, 7, 80)}});
  const auto sent = table.sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(std::holds_alternative<sp::Route>(sent[0]));
  // Binding track 3 sends its five setup messages first, so the controller edit of track 4 has to
  // be the last one.
  EXPECT_EQ(sends(sent).back(), (std::array<int, 4>{3, 0xB0, 7, 80}));
  // The same slot and channel as stored give no request, which keeps the table from binding a
  // track again in every frame it is drawn.
  EXPECT_FALSE(binding_change(table.editor().settings.song, 2, 100, 3)) << "the combos now show the binding";
  EXPECT_EQ(binding_change(table.editor().settings.song, 2, 100, 4), (BindRequest{2, 100, 4}));
}

TEST(SongRoutes, RecordButtonsTellEachTracksRoleAndToggleTheArmedMask) {
  EditorRig rig;
  // A reference and not a copy, so the checks below see what toggle_armed and the assignment to
  // right change.
  const SongSettings& settings = rig.editor.settings.song;
  const std::string prefix = "Запись на эту дорожку";
  struct Case {
    std::uint8_t track;
    const char* suffix;
  };
  // With the default hands on tracks 1 and 3, index 4 gets neither a hand nor the style, and index
  // 9 lies in the style's range from 8 to 15.
  for (const Case& c : {Case{0, " (правая рука)"}, Case{2, " (левая рука)"},
                        Case{4, " (ничего не пишется: сюда не идёт ни рука, ни стиль)"},
                        Case{9, " (стиль, канал того же номера)"}})
    EXPECT_EQ(record_tooltip(settings, c.track), prefix + c.suffix) << int(c.track);
  // Index 9 now fits two roles, the right hand and the style, so the text shows which of them
  // wins.
  rig.editor.settings.song.right = 9;
  EXPECT_EQ(record_tooltip(settings, 9), prefix + " (правая рука)") << "a hand comes before the style";

  toggle_armed(rig.editor, 4);
  // Bit 4 is added: 0xFF05 becomes 0xFF15, which the settings file holds in decimal as 65301.
  // Toggling bit 0 afterwards clears it and leaves 0xFF14.
  EXPECT_EQ(settings.armed, 0xFF15);
  EXPECT_NE(file_text(rig.folder() / "styles.json").find("\"armed\": 65301"), std::string::npos);
  toggle_armed(rig.editor, 0);
  EXPECT_EQ(settings.armed, 0xFF14);
  EXPECT_TRUE(record_enabled(rig.editor.song));
  rig.editor.song.take.emplace();
  EXPECT_FALSE(record_enabled(rig.editor.song)) << "off during a take";
}

TEST(SongRoutes, PresetsBindEveryTrackAndResetMutes) {
  struct Case {
    std::size_t preset;
    std::uint8_t slot;
    std::uint8_t port;
  };
  // Preset 0 puts the tracks on slot 1, sent as 0, and preset 1 on the MIDI output, code 100, sent
  // as 254.
  for (const Case& c : {Case{0, 1, 0}, Case{1, 100, 254}}) {
    SCOPED_TRACE(ROUTE_PRESETS[c.preset].label);
    Table table;
    // A list cut to eight entries checks that the preset brings it back to sixteen and does not
    // write past its end.
    table.editor().settings.song.bindings.resize(8);
    apply_route_preset(table.editor(), c.preset);
    const auto routes = messages_of<sp::Route>(table.sent());
    ASSERT_EQ(routes.size(), 16u);
    for (std::uint8_t t = 0; t < 16; ++t) {
      // Track and channel go together: index 0 is bound to channel 1, which the route sends as 0.
      EXPECT_EQ(table.editor().settings.song.bindings[t], (BindingConfig{c.slot, std::uint8_t(t + 1)}));
      EXPECT_EQ(routes[t].track, t);
      EXPECT_EQ(routes[t].slot, c.port);
      EXPECT_EQ(routes[t].channel, t);
    }
    // Reading the settings into a new editor compares the file with the memory, entry by entry.
    EXPECT_EQ(StyleEditor::create(table.rig.folder() / "styles.json").settings.song.bindings,
              table.editor().settings.song.bindings)
        << "saved";
  }
  Table table;
  table.editor().song.mutes = 0x0003;
  table.editor().song.solos = 0x0100;
  apply_route_preset(table.editor(), 2);
  EXPECT_EQ(table.editor().song.mutes, 0);
  EXPECT_EQ(table.editor().song.solos, 0);
  // The third preset just clears the two masks in the state; no route is sent, and the changed
  // mute mask is not sent by this call either.
  EXPECT_TRUE(table.sent().empty());
}

TEST(SongRoutes, SoloAndMuteReachThePlayerAsOneMask) {
  Table table;
  // Tracks 1 and 2 are soloed and track 2 is muted too. A mute wins over a solo, so track 1 alone
  // sounds; a set bit means silent, which gives 0xFFFE.
  table.editor().song.solos = 0x0003;
  table.editor().song.mutes = 0x0002;
  platform::FrameInput input;
  // The mask is not sent when it changes but from the editor's frame, so the test has to run one.
  table.editor().handle_keys(input);
  const auto mutes = messages_of<sp::Mutes>(table.sent());
  ASSERT_EQ(mutes.size(), 1u);
  EXPECT_EQ(mutes[0].mask, 0xFFFE) << "every track but track 1";
}

TEST(SongRoutes, AShortBindingsListIsRepairedToTheDefaults) {
  SongSettings settings;
  // One entry short of sixteen is enough for the whole list to be replaced by the defaults, not
  // just filled up at the end.
  settings.bindings.resize(15);
  repair_bindings(settings);
  EXPECT_EQ(settings.bindings, default_bindings());
  settings.bindings[3] = {100, 4};
  repair_bindings(settings);
  EXPECT_EQ(settings.bindings[3], (BindingConfig{100, 4})) << "16 entries stay as they are";
}

TEST(SongRoutes, RowTextsOfARealSong) {
  KELVANE_REQUIRE_FIXTURES("midi");
  EditorRig rig;
  const fs::path file = rig.folder() / "bass.mid";
  // The song is opened from a copy in the rig's own folder, so the fixture itself stays untouched.
  kelvane::testing::copy_fixture("midi/WalkingBassMidiDB.mid", file);
  ASSERT_TRUE(rig.editor.open_song(file));
  SongState& state = rig.editor.song;
  std::size_t with_notes = 0;
  for (std::uint8_t t = 0; t < 16; ++t) {
    const std::string label = track_label(state, t);
    const auto name = state.song->tracks[t].name();
    // The number is right-aligned to two places, so names line up from track 9 to 10. A missing
    // name and an empty one both fall back to the numbered default.
    EXPECT_EQ(label, fmt::format("{:>2}  {}", t + 1, name && !name->empty() ? *name : fmt::format("Дорожка {}", t + 1)));
    const std::uint64_t notes = state.note_counts[t];
    EXPECT_EQ(notes_text(state, t, true), notes > 0 ? std::to_string(notes) : "—");
    // With the last argument false the dash appears whatever the count is.
    EXPECT_EQ(notes_text(state, t, false), "—");
    if (notes > 0) {
      ++with_notes;
      EXPECT_FALSE(track_empty(*state.song, t));
    }
  }
  // Without this check a song that loaded with no notes at all would pass the loop above.
  EXPECT_GT(with_notes, 0u);
  SongState none;
  EXPECT_EQ(track_label(none, 0), " 1  Дорожка 1");
  EXPECT_EQ(track_label(none, 15), "16  Дорожка 16");
}

TEST(SongRoutes, TheDropDownsGiveUpRoomToTheNamesDownToTheirLeast) {
  struct Case {
    float room, name_least;
    float voice, target;
  };
  // The first rows follow from 552 = 162 + 200 + 190. At 474 the 312 left give 312 * 200 / 390 =
  // 160 and 152. At 402 the 240 left give 123 for the voice after rounding down, while the
  // target's 116.9 is raised to 120.
  const Case cases[] = {
      {800.0f, 162.0f, 200.0f, 190.0f},  // room to spare: their own widths
      {552.0f, 162.0f, 200.0f, 190.0f},  // just enough
      {474.0f, 162.0f, 160.0f, 152.0f},  // 312 left for both, shared as 200 : 190
      {402.0f, 162.0f, 123.0f, 120.0f},  // the target at its least
      {300.0f, 162.0f, 120.0f, 120.0f},  // both at their least, the names get less
      {0.0f, 162.0f, 120.0f, 120.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    const RouteWidths widths = route_widths(c.room, c.name_least);
    EXPECT_FLOAT_EQ(widths.voice, c.voice);
    EXPECT_FLOAT_EQ(widths.target, c.target);
    // The names keep their least room whenever the drop-downs are above theirs.
    if (widths.voice > ROUTE_COMBO_LEAST && widths.target > ROUTE_COMBO_LEAST) {
      // Once a drop-down is held at its least width the sum may exceed what the names leave over:
      // at 402 it is 243 against 240, so such rows are left out here.
      EXPECT_LE(widths.voice + widths.target, c.room - c.name_least);
    }
  }
}

}  // namespace
}  // namespace style_editor::song

// The recording panel without a window: a take's start in the order the player needs it, read back from the song
// and style players' real command rings, a refused record message, the status texts, the settings' bounds, the
// undo buttons and the loop the player keeps while a take records.

#include <functional>
#include <variant>

#include <gtest/gtest.h>

#include "song-editor/document.h"
#include "song-editor/recording.h"
#include "song-editor/transport.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor::song {
namespace {

namespace sp = song_engine::to_player;
namespace st = style_engine::to_player;
using style_editor::testing::EditorRig;
using style_editor::testing::messages_of;

// The kinds of messages in the order they were sent, by their tags.
std::vector<std::size_t> tags(const std::vector<song_engine::ToPlayer>& messages) {
  // The numbers are positions in the ToPlayer variant, so an alternative inserted or moved in its
  // declaration shifts the values expected below, even when the messages themselves stay the same.
  std::vector<std::size_t> out;
  for (const auto& message : messages) out.push_back(message.index());
  return out;
}

// A rig with the 4/4 fixture style loaded, attached, with a new 8-bar song; the rings drained.
struct Recorder {
  EditorRig rig;
  explicit Recorder(bool style = true) {
    // Passing false leaves the editor without a style, so such a Recorder needs no fixture file.
    if (style) rig.open_fixture_style("LingusFunk.S066.sty");
    rig.attach();
    new_song(rig.editor);
    // At 1920 ticks to a 4/4 bar the note starts at 13440, the start of bar 8, and fills that bar.
    // That is why punch_bars gives 8 for this song further down.
    rig.editor.song.song->set_notes(0, {{7 * 1920, 1920, 60, 100, 0}});
    // The notes went straight into the song and not through edit, so the counts are refreshed by
    // hand and there is no step to undo.
    rig.editor.song.recount();
    // Messages from the setup are dropped here, so a test can compare the whole content of the
    // rings with what its own clicks sent.
    rig.drain();
    rig.editor.messages.clear();
  }
  StyleEditor& editor() { return rig.editor; }
  SongSettings& settings() { return rig.editor.settings.song; }
};

// A row sets up one situation, clicks once and compares the full sequence of tags before it looks
// into single messages and the pending take. Order matters because the ring is read front to back:
// an update or a locate behind the record message would reach a take that has already started.
TEST(SongRecording, ATakeStartsInTheOrderThePlayerNeeds) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    const char* name;
    // The stale flag goes into song.changed, the mark of edits the player has not received yet; it
    // adds tag 4 ahead of the record message.
    bool punch, loop, playing, stale;
    std::uint8_t count_in;
    std::vector<std::size_t> song_tags;  // after the step modes
    std::optional<std::uint64_t> locate;
  };
  // Tags: 16 metronome, 4 update, 7 locate, 14 style with song, 0 record, 1 punch record.
  for (const Case& c : {
           // A punch at bar 4 starts at tick 3 * 1920 = 5760. A standing song is located there if
           // a count-in leads up to it, or one bar earlier, at 3840, if there is none. A playing
           // song is not located at all, since that would make it jump.
           Case{"plain", false, false, false, false, 1, {16, 14, 0}, std::nullopt},
           Case{"stale song", false, false, false, true, 1, {16, 4, 14, 0}, std::nullopt},
           Case{"punch from a standing song", true, false, false, false, 2, {16, 7, 14, 1}, 3 * 1920},
           Case{"punch without count-in starts a bar early", true, false, false, false, 0, {16, 7, 14, 1}, 2 * 1920},
           Case{"punch while playing", true, false, true, false, 1, {16, 14, 1}, std::nullopt},
           Case{"over the loop", false, true, false, true, 3, {16, 4, 14, 0}, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    Recorder r;
    StyleEditor& editor = r.editor();
    // With the metronome on, the click has something to silence on the style player and to
    // remember in the take's style_metronome.
    editor.settings.metronome.on = true;
    r.settings().punch = c.punch;
    r.settings().punch_in = 4;
    r.settings().punch_out = 6;
    r.settings().count_in = c.count_in;
    // Tracks are counted from 1 in the settings and from 0 in the message, and 20 lies past the
    // last one, so the message below has to carry 15.
    r.settings().metro_track = 20;
    editor.song.loop_on = c.loop;
    editor.song.loop_from = 2;
    editor.song.loop_to = 4;
    editor.song.changed = c.stale;
    // Both step sessions are open, so the click has to close two of them, which gives the two
    // StepMode messages at the front of the ring.
    editor.song.step.emplace();
    editor.style_step.emplace();
    // No player runs in the test; writing its status block makes the editor believe that the song
    // plays or stands.
    r.rig.song_rings.status->playing.store(c.playing);

    record_click(editor);
    const auto sent = r.rig.drain();
    // Tag 17 is StepMode; the two come before everything the row lists.
    std::vector<std::size_t> expected{17, 17};
    expected.insert(expected.end(), c.song_tags.begin(), c.song_tags.end());
    EXPECT_EQ(tags(sent.song), expected);
    const auto modes = messages_of<sp::StepMode>(sent.song);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].on, 1) << "the song's session ends while the style's still runs";
    EXPECT_EQ(modes[1].on, 0);
    EXPECT_FALSE(editor.song.step);
    EXPECT_FALSE(editor.style_step);
    // The style player gets a single message, a metronome with all fields zero, so its click does
    // not sound on top of the song player's.
    ASSERT_EQ(sent.style.size(), 1u);
    const auto& silenced = std::get<st::Metronome>(sent.style[0]);
    EXPECT_EQ((std::array<int, 5>{silenced.on, silenced.part_channel, silenced.accent_key, silenced.key, silenced.velocity}),
              (std::array<int, 5>{0, 0, 0, 0, 0}));
    const auto metronome = messages_of<sp::Metronome>(sent.song).at(0);
    EXPECT_EQ((std::array<int, 6>{metronome.enabled, metronome.track, metronome.accent_key, metronome.key,
                                  metronome.velocity, metronome.during_recording}),
              (std::array<int, 6>{1, 15, 76, 77, 100, 1}));
    EXPECT_FALSE(editor.song.changed) << "the update went out";
    const auto locates = messages_of<sp::Locate>(sent.song);
    // A Locate has to be there exactly when the row names a tick; the size is checked before the
    // first element is read.
    EXPECT_EQ(locates.empty(), !c.locate);
    if (c.locate) {
      EXPECT_EQ(locates[0].tick, *c.locate);
    }
    // RecordWhole and RecordPunch are separate types with the same field names, so a generic
    // lambda can check the common part of both.
    const auto check = [&](const auto& record) {
      // 0xFF05 has bits 0, 2 and 8 to 15 set: tracks 1 and 3 for the hands and 9 to 16 for the
      // style.
      EXPECT_EQ(record.armed, 0xFF05);
      EXPECT_EQ(record.replace, 1);
      EXPECT_EQ(record.right_track, 0);
      EXPECT_EQ(record.left_track, 2);
      // The count-in is limited to two bars: the row with 3 expects 2, while 0, 1 and 2 pass
      // unchanged.
      EXPECT_EQ(record.count_in_bars, std::min<std::uint8_t>(c.count_in, 2));
    };
    if (c.punch) {
      const auto record = messages_of<sp::RecordPunch>(sent.song).at(0);
      check(record);
      EXPECT_EQ(record.punch_in, 3u * 1920);
      // Both ends are the first ticks of their bars, so punch_out 6 gives 9600 and the range
      // covers bars 4 and 5 but not bar 6.
      EXPECT_EQ(record.punch_out, 5u * 1920);
    } else {
      check(messages_of<sp::RecordWhole>(sent.song).at(0));
    }

    ASSERT_TRUE(editor.song.take);
    const PendingTake& take = *editor.song.take;
    EXPECT_EQ(take.punch.has_value(), c.punch);
    EXPECT_EQ(take.loop.active(), c.loop);
    if (c.loop) {
      // The loop from bar 2 to bar 4 follows the same rule: it runs from tick 1920 up to 5760, the
      // start of bar 4.
      EXPECT_EQ(take.loop.start, 1920u);
      EXPECT_EQ(take.loop.end, 3u * 1920);
    }
    // The take holds one name for each pattern of the loaded style, at the same index; the size is
    // asserted first so that reading the first name cannot run past the end.
    ASSERT_EQ(take.section_names.size(), editor.style_data->patterns.size());
    EXPECT_EQ(take.section_names[0], editor.style_data->patterns[0].name);
    EXPECT_TRUE(take.replace);
    EXPECT_TRUE(take.style_metronome);
    // The status block's recording flag is not set in this test, so the pending take alone has to
    // turn the button to its recording state.
    EXPECT_TRUE(record_button(editor.song).recording);
  }
}

// The click makes the missing song and closes step entry before it looks at the armed mask, so
// both effects remain although the recording itself is turned down with a message.
TEST(SongRecording, NoArmedTrackStartsNothingButTheSongAndTheEndOfStepEntry) {
  EditorRig rig;
  rig.attach();
  rig.editor.settings.song.armed = 0;
  rig.editor.song.step.emplace();
  record_click(rig.editor);
  EXPECT_TRUE(rig.editor.song.song) << "the empty song was made first";
  EXPECT_FALSE(rig.editor.song.step);
  EXPECT_FALSE(rig.editor.song.take);
  EXPECT_EQ(rig.editor.messages.back(), "Запись: не выбрано ни одной дорожки (кнопки R)");
  const auto sent = rig.drain().song;
  EXPECT_TRUE(messages_of<sp::RecordWhole>(sent).empty());
  // With one step session open, and that the song's, a single StepMode goes out, unlike the two in
  // the test above.
  EXPECT_EQ(messages_of<sp::StepMode>(sent).size(), 1u);
}

TEST(SongRecording, WithoutASongAnEmptyOneIsMadeAndRecorded) {
  EditorRig rig;
  rig.attach();
  record_click(rig.editor);
  ASSERT_TRUE(rig.editor.song.song);
  EXPECT_TRUE(rig.editor.song.take);
  EXPECT_EQ(messages_of<sp::RecordWhole>(rig.drain().song).size(), 1u);
}

// Bits 8 to 15 of the armed mask decide about the link: 0xFF05 contains them, 0x0005 holds the two
// hands alone. Without a loaded style even the full mask links nothing.
TEST(SongRecording, TheStyleIsLinkedOnlyWhenItsTracksAreArmedAndItIsLoaded) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    const char* name;
    bool style;
    std::uint16_t armed;
    bool linked_after;
  };
  for (const Case& c : {Case{"accompaniment armed", true, 0xFF05, true}, Case{"hands only", true, 0x0005, false},
                        Case{"no style", false, 0xFF05, false}}) {
    SCOPED_TRACE(c.name);
    Recorder r(c.style);
    // The link starts switched off, so a true value after the click can come from record_click
    // alone.
    r.settings().link_style = false;
    r.settings().armed = c.armed;
    record_click(r.editor());
    EXPECT_EQ(messages_of<sp::StyleWithSong>(r.rig.drain().song).size(), c.linked_after ? 1u : 0u);
    EXPECT_EQ(r.settings().link_style, c.linked_after);
  }
}

TEST(SongRecording, ARecordMessageTheFullRingRefusesStartsNoTake) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Recorder r;
  // Silencing the style metronome happens before the record message is tried, so a refusal has to
  // undo it; with the metronome off there would be nothing to restore.
  r.editor().settings.metronome.on = true;
  song_engine::SongControl& control = *r.editor().song.control;
  // Full but for the messages before the record message (the metronome and the style link).
  while (control.send(sp::Play{})) {
  }
  // Two free places take the metronome and the style link, and the record message that follows
  // finds the ring full again. If record_click sent another message before it, this number would
  // have to grow with it.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(r.rig.song_rings.commands->pop());
  record_click(r.editor());
  EXPECT_FALSE(r.editor().song.take);
  EXPECT_EQ(r.editor().messages.back(), "Запись не началась: очередь плеера песни переполнена");
  const auto style = r.rig.drain().style;
  // The first message switched the style metronome off for the take; the second puts it back after
  // the refusal.
  ASSERT_EQ(style.size(), 2u);
  EXPECT_EQ(std::get<st::Metronome>(style[1]).on, 1) << "the style metronome is switched on again";
  EXPECT_FALSE(record_button(r.editor().song).recording);
}

TEST(SongRecording, AClickWhileRecordingStopsThePlayerAndTheTakeWaitsForItsEnd) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Recorder r;
  record_click(r.editor());
  // Dropping the start messages leaves the second click's RecordStop as the sole content of the
  // ring.
  r.rig.drain();
  record_click(r.editor());
  const auto sent = r.rig.drain().song;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<sp::RecordStop>(sent[0]));
  // The stop is a request: the take stays pending until the player reports its end through the
  // recording ring, and until then the button still offers to stop.
  EXPECT_TRUE(r.editor().song.take);
  EXPECT_EQ(std::string(record_button(r.editor().song).label), "■ Стоп записи");
}

// The rig is not attached, so there is no player to record with. The click has to return before it
// makes an empty song, unlike in the tests with an attached rig.
TEST(SongRecording, WithoutAPlayerTheButtonIsOff) {
  EditorRig rig;
  EXPECT_FALSE(record_button(rig.editor.song).enabled);
  EXPECT_EQ(std::string(record_button(rig.editor.song).label), "● Запись");
  record_click(rig.editor);
  EXPECT_FALSE(rig.editor.song.take);
  EXPECT_FALSE(rig.editor.song.song);
}

TEST(SongRecording, StatusTellsCountInLoopPassAndRecording) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    std::uint32_t count_in, pass;
    bool loop;
    std::string text;
  };
  // A running count-in hides the recording text. Passes are counted from 0 by the player and shown
  // from 1, so 4 reads as 5, and without a loop the pass number is left out.
  for (const Case& c : {Case{3, 0, true, "отсчёт: 3"}, Case{0, 0, true, "● запись · проход 1"},
                        Case{0, 4, true, "● запись · проход 5"}, Case{0, 4, false, "● запись"}}) {
    Recorder r;
    EXPECT_FALSE(record_status(r.editor().song));
    // An empty take is enough for the status text; no record message has to be sent for it.
    r.editor().song.take.emplace();
    if (c.loop) r.editor().song.take->loop = {true, 0, 1920};
    r.rig.song_rings.status->count_in_beats.store(c.count_in);
    r.rig.song_rings.status->pass.store(c.pass);
    EXPECT_EQ(record_status(r.editor().song), c.text);
  }
}

TEST(SongRecording, SettingChangesSendTheMetronomeAndSave) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    std::uint8_t metro_track, track;
  };
  // Values 1 to 16 map to 0 to 15 and those outside are moved to the nearest end: 0 gives 0 and 20
  // gives 15.
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{10, 9}, Case{16, 15}, Case{20, 15}}) {
    Recorder r;
    r.settings().metro_track = c.metro_track;
    // This switch reaches the player as during_recording and leaves enabled at 1, as the check
    // below shows.
    r.settings().metronome = false;
    recording_settings_changed(r.editor());
    const auto sent = messages_of<sp::Metronome>(r.rig.drain().song);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].track, c.track) << int(c.metro_track);
    EXPECT_EQ(sent[0].during_recording, 0);
    EXPECT_EQ(sent[0].enabled, 1);
    // A second editor reads the file back, which proves the save; the stored number is the one
    // that was set, so 20 stays 20 although the message carried 15.
    EXPECT_EQ(StyleEditor::create(r.rig.folder() / "styles.json").settings.song.metro_track, c.metro_track);
  }
}

TEST(SongRecording, PunchBoundsAndTheDefaultArming) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    std::uint64_t in, out, out_after;
  };
  // The end is moved to at least one bar after the start: 4 and 4 give 5, 5 and 3 give 6, while 2
  // and 3 already fit and stay.
  for (const Case& c : {Case{4, 4, 5}, Case{5, 3, 6}, Case{2, 3, 3}}) {
    SongSettings settings;
    settings.punch_in = c.in;
    settings.punch_out = c.out;
    keep_punch_order(settings);
    EXPECT_EQ(settings.punch_out, c.out_after);
  }
  Recorder r;
  EXPECT_EQ(punch_bars(r.editor().song), 8u);
  SongState none;
  // Without a song there is no length to bound the punch bars, so a fixed 64 applies.
  EXPECT_EQ(punch_bars(none), 64u);

  SongSettings settings;
  // All three values differ from the defaults beforehand, so the checks show that default_arming
  // overwrites them and does not merge the old mask in.
  settings.armed = 0x0100;
  settings.right = 5;
  settings.left = 6;
  default_arming(settings);
  EXPECT_EQ(settings.armed, 0xFF05);
  EXPECT_EQ(settings.right, 0);
  EXPECT_EQ(settings.left, 2);
}

TEST(SongRecording, UndoButtonsNameTheirStepsAndRestDuringATake) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Recorder r;
  SongState& state = r.editor().song;
  EXPECT_FALSE(can_undo(state));
  EXPECT_EQ(undo_tooltip(state), "Ctrl+Z");
  // The text given to edit becomes the step's label, which the tooltips and the message after an
  // undo repeat.
  edit(state, "вставить такты", [](song_format::Song& s) { s.set_notes(3, {{0, 10, 40, 90, 3}}); });
  EXPECT_TRUE(can_undo(state));
  EXPECT_EQ(undo_tooltip(state), "Ctrl+Z: вставить такты");
  EXPECT_EQ(redo_tooltip(state), "Ctrl+Y");
  undo_said(r.editor());
  EXPECT_EQ(r.editor().messages.back(), "Песня: отменено «вставить такты»");
  EXPECT_TRUE(can_redo(state));
  EXPECT_EQ(redo_tooltip(state), "Ctrl+Y: вставить такты");
  // After the undo a redo step is waiting, so can_redo turning false shows that the take alone
  // blocks it.
  state.take.emplace();
  EXPECT_FALSE(can_redo(state));
  EXPECT_FALSE(can_undo(state));
}

// Whatever changes the loop's controls or the song's bar lines while a take records, the player keeps the take's own
// loop, so that both wrap the passes at the same place; after the take's end it gets the loop the controls say.
TEST(SongRecording, ThePlayerKeepsTheTakesLoopUntilTheTakeEnds) {
  struct Case {
    const char* name;
    bool on_at_start;  // the loop 1-5 ticked at ● Запись
    std::function<void(SongState&)> during;
    // An empty Loop means that the take was started without one, and then the player must have
    // none until the end.
    song_engine::Loop kept;
    sp::SetLoop after;
  };
  // A 3/4 bar from bar 2 on: bars start at 0, 1920, 3360, 4800, 6240.
  const auto three_four = [](SongState& state) {
    // Meta event 0x58 is the MIDI time signature: 3 over 2 to the power of 2, so 3/4. From tick
    // 1920 on a bar lasts 1440 ticks, which moves the start of bar 5 from 7680 to 1920 + 3 * 1440
    // = 6240.
    edit(state, "размер", [](song_format::Song& s) { s.add_meta(1920, 0x58, {3, 2, 24, 8}); });
  };
  for (const Case& c : {
           Case{"Цикл ticked without a loop", false, [](SongState& state) { state.loop_on = true; }, {}, {1, 0, 7680}},
           Case{"Цикл unticked over 1-5", true, [](SongState& state) { state.loop_on = false; }, {true, 0, 7680},
                {0, 0, 0}},
           Case{"A and B moved", true,
                [](SongState& state) {
                  state.loop_from = 2;
                  state.loop_to = 4;
                },
                {true, 0, 7680},
                {1, 1920, 5760}},
           Case{"bar lines moved by an edit", true, three_four, {true, 0, 7680}, {1, 0, 6240}},
       }) {
    SCOPED_TRACE(c.name);
    Recorder r(false);
    SongState& state = r.editor().song;
    // Calling handle_keys without any input stands for one frame of the editor; loop changes go
    // out from there, and draining at once ties the messages to that frame.
    const auto frame = [&] {
      platform::FrameInput none;
      r.editor().handle_keys(none);
      return r.rig.drain().song;
    };
    r.rig.song_rings.status->recording.store(true);
    state.loop_on = c.on_at_start;
    state.loop_from = 1;
    state.loop_to = 5;
    // The loop the controls show at the start is settled before the click, as it would be in a
    // running editor.
    frame();

    record_click(r.editor());
    ASSERT_TRUE(state.take);
    EXPECT_EQ(state.take->loop, c.kept);
    r.rig.drain();
    const SentLoop kept = c.kept.active() ? SentLoop{std::pair{c.kept.start, c.kept.end}} : std::nullopt;
    std::vector<sp::SetLoop> during = messages_of<sp::SetLoop>(frame());
    c.during(state);
    // Several frames follow the change, so a loop sent with a delay or repeatedly is caught as
    // well.
    for (int i = 0; i < 3; ++i)
      for (const auto& loop : messages_of<sp::SetLoop>(frame())) during.push_back(loop);
    // Nothing has to be sent during the take, but whatever is sent must repeat the take's own
    // loop.
    for (const auto& loop : during) {
      EXPECT_EQ(loop.present != 0, kept.has_value()) << "the player was sent another loop during the take";
      if (kept) {
        EXPECT_EQ(std::pair(loop.start, loop.end), *kept);
      }
    }
    // The outer optional is set even when kept is empty, so the state has to remember that the
    // player was told of no loop, which differs from nothing having been sent.
    EXPECT_EQ(state.sent_loop, std::optional<SentLoop>(kept));
    to_start(state);
    const auto located = messages_of<sp::Locate>(r.rig.drain().song);
    ASSERT_EQ(located.size(), 1u);
    // All four rows expect tick 0; the row with A and B moved tells the two loops apart, since the
    // controls' loop would start at 1920.
    EXPECT_EQ(located[0].tick, c.kept.active() ? c.kept.start : 0) << "⏮ goes to where the player wraps";

    // The test plays the player's part here: the end report in the recording ring is what lets the
    // next frame finish the take.
    ASSERT_TRUE(r.rig.song_rings.recording->push(song_engine::rec::TakeEnd{1, 960}));
    std::vector<sp::SetLoop> after = messages_of<sp::SetLoop>(frame());
    EXPECT_FALSE(state.take);
    // A second frame shows that the controls' loop is sent once and not again in the frames that
    // follow.
    for (const auto& loop : messages_of<sp::SetLoop>(frame())) after.push_back(loop);
    ASSERT_EQ(after.size(), 1u) << "the controls' loop once the take has ended";
    EXPECT_EQ(std::tuple(after[0].present, after[0].start, after[0].end),
              std::tuple(c.after.present, c.after.start, c.after.end));
  }
}

}  // namespace
}  // namespace style_editor::song

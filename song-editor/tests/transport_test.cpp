// The song transport: the messages each control sends, read back from the song player's real command ring, and
// the rules that enable its controls and bound its values.

#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "song-editor/document.h"
#include "song-editor/transport.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor::song {
namespace {

namespace sp = song_engine::to_player;
using style_editor::testing::EditorRig;

// A rig with a new 4/4 song of `bars` bars (one note in the last), attached, with the ring drained.
struct Attached {
  EditorRig rig;
  // The order matters. The song is edited directly, so recount() has to follow set_notes, and the
  // drain and the clear come last so that a test sees just the messages its own calls cause. A 4/4
  // bar is 1920 ticks here: with the default 8 bars the note starts at 7 * 1920 = 13440 and ends
  // at 15360, which makes the song eight full bars long.
  explicit Attached(std::uint64_t bars = 8) {
    rig.attach();
    new_song(rig.editor);
    rig.editor.song.song->set_notes(0, {{(bars - 1) * 1920, 1920, 60, 100, 0}});
    rig.editor.song.recount();
    rig.drain();
    rig.editor.messages.clear();
  }
  SongState& state() { return rig.editor.song; }
  // Reading empties the ring, so a second call returns just what was sent after the first. Tests
  // keep the result in a variable when they look at several messages.
  std::vector<song_engine::ToPlayer> sent() { return rig.drain().song; }
  // Writes the status flag directly, so play_button sees a playing song although no Play message
  // was handled.
  void set_playing(bool on) { rig.song_rings.status->playing.store(on); }
};

// Each case checks the look of the button and its click together, since play_or_stop decides by
// the same play_button result. In the fourth case playing is false but a take exists: the take is
// looked at first, so the button shows stop and the click sends Stop.
TEST(SongTransport, PlayButtonShowsAndSendsByTheSongsState) {
  struct Case {
    const char* name;
    bool playing, recording;
    bool shows_play, selected;
    std::string tooltip;
  };
  for (const Case& c : {Case{"stands", false, false, true, false, "Воспроизведение"},
                        Case{"plays", true, false, false, true, "Стоп"},
                        Case{"records", true, true, false, true, "Стоп записи"},
                        Case{"take waits for its count-in", false, true, false, true, "Стоп записи"}}) {
    SCOPED_TRACE(c.name);
    Attached a;
    a.set_playing(c.playing);
    // The presence of a take is all that play_button asks about, so a default one is enough.
    if (c.recording) a.state().take.emplace();
    const PlayButton button = play_button(a.state());
    EXPECT_EQ(button.play, c.shows_play);
    EXPECT_EQ(button.selected, c.selected);
    EXPECT_EQ(std::string(button.label), c.shows_play ? "▶" : "■");
    EXPECT_EQ(button.tooltip, c.tooltip);
    play_or_stop(a.state());
    const auto sent = a.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::holds_alternative<sp::Play>(sent[0]), c.shows_play);
    EXPECT_EQ(std::holds_alternative<sp::Stop>(sent[0]), !c.shows_play);
  }
}

// The loop bounds are set before the first call while loop_on is still false, which shows that
// bounds alone do not move the start: the first Locate goes to tick 0, the second to the loop.
TEST(SongTransport, ToStartGoesToTheLoopStartWhileTheLoopIsOn) {
  Attached a;
  a.state().loop_from = 3;
  a.state().loop_to = 5;
  to_start(a.state());
  a.state().loop_on = true;
  to_start(a.state());
  const auto sent = a.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<sp::Locate>(sent[0]).tick, 0u);
  // Loop bars count from 1 and bar_tick from 0, so bar 3 is bar_tick(2). The literal 3840 on the
  // next line keeps the check independent of bar_tick.
  EXPECT_EQ(std::get<sp::Locate>(sent[1]).tick, a.state().song->bar_tick(2));
  EXPECT_EQ(std::get<sp::Locate>(sent[1]).tick, 2u * 1920);
}

TEST(SongTransport, PositionSliderLocatesWhenTheDragEnds) {
  Attached a;
  // Tick 4330 is two whole bars (3840), one beat (480) and 10 ticks more, so it lies in the third
  // bar, second beat; the odd ticks are dropped and the bar is padded to three places.
  EXPECT_EQ(position_text(SongFacts(*a.state().song), 1920 * 2 + 480 + 10), "  3 : 2");
  seek(a.state(), 4, true);
  seek(a.state(), 6, true);
  EXPECT_EQ(a.state().seek_bar, 6u);
  EXPECT_TRUE(a.sent().empty()) << "nothing while dragging";
  // Only the last dragged bar counts: 6 is located at 5 * 1920 = 9600 and bar 4 is never sent. The
  // seek that follows has no drag, so it sends tick 1920 at once.
  seek_done(a.state());
  seek(a.state(), 2, false);
  const auto sent = a.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<sp::Locate>(sent[0]).tick, 5u * 1920);
  EXPECT_EQ(std::get<sp::Locate>(sent[1]).tick, 1920u);
  EXPECT_FALSE(a.state().seek_bar);
}

TEST(SongTransport, TempoFieldSendsAFactorOfTheFileTempo) {
  struct Case {
    double file_bpm, field, factor, shown;
  };
  // The first and third cases stay inside the factor limits. The second asks for 400 / 20 = 20 and
  // is held at 10, so the field shows 200; the fourth asks for 20 / 500 = 0.04 and is raised to
  // 0.1, so it shows 50.
  for (const Case& c : {Case{60, 400, 400.0 / 60, 400}, Case{20, 400, 10, 200}, Case{120, 20, 20.0 / 120, 20},
                        Case{500, 20, 0.1, 50}}) {
    SCOPED_TRACE(fmt::format("{} BPM file, field {}", c.file_bpm, c.field));
    EditorRig rig;
    rig.attach();
    rig.editor.song.song = empty_song(c.file_bpm, 4, 4);
    rig.editor.song.tempo_factor = 1.0;
    rig.drain();
    EXPECT_NEAR(file_tempo(song_facts(rig.editor.song)), c.file_bpm, 1e-3);
    EXPECT_FALSE(tempo_changed(rig.editor.song));
    set_playback_tempo(rig.editor.song, c.field);
    EXPECT_NEAR(rig.editor.song.tempo_factor, c.factor, 1e-6);
    EXPECT_NEAR(playback_tempo(rig.editor.song), c.shown, 1e-3);
    EXPECT_TRUE(tempo_changed(rig.editor.song));
    reset_tempo(rig.editor.song);
    const auto sent = rig.drain().song;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NEAR(std::get<sp::TempoFactor>(sent[0]).factor, c.factor, 1e-6);
    EXPECT_EQ(std::get<sp::TempoFactor>(sent[1]).factor, 1.0);
  }
}

TEST(SongTransport, AFileWithoutTempoPlaysAt120) {
  song_format::Song song;
  EXPECT_EQ(file_tempo(SongFacts(song)), 120.0);
}

TEST(SongTransport, LoopEndFollowsItsStart) {
  struct Case {
    std::uint64_t from, to, to_after;
  };
  // The first two pairs are reversed and equal, so the end moves to one past the start; the other
  // two are in order already and must stay untouched.
  for (const Case& c : {Case{5, 3, 6}, Case{2, 2, 3}, Case{1, 5, 5}, Case{4, 9, 9}}) {
    SongState state;
    state.loop_from = c.from;
    state.loop_to = c.to;
    keep_loop_order(state);
    EXPECT_EQ(state.loop_to, c.to_after) << c.from << ".." << c.to;
  }
}

TEST(SongTransport, StyleWithSongIsSentAndSaved) {
  Attached a;
  set_link_style(a.rig.editor, false);
  set_link_style(a.rig.editor, true);
  const auto sent = a.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<sp::StyleWithSong>(sent[0]).on, 0);
  EXPECT_EQ(std::get<sp::StyleWithSong>(sent[1]).on, 1);
  // A second editor reads the settings file from disk, so the check below covers the save and not
  // the value in memory.
  const StyleEditor again = StyleEditor::create(a.rig.folder() / "styles.json");
  EXPECT_TRUE(again.settings.song.link_style);
}

TEST(SongTransport, TransposerStopsAtTwelveAndTheTotalAtTwentyFour) {
  EditorRig rig;
  auto& settings = rig.editor.settings.song;
  int presses = 0;
  // The limit of 100 presses ends the loop with a failed count instead of a hang if the rule never
  // turns false.
  while (can_raise_transpose(settings) && presses < 100) {
    step_transpose(rig.editor, 1);
    ++presses;
  }
  EXPECT_EQ(presses, 12);
  EXPECT_EQ(settings.transpose, 12);
  presses = 0;
  while (can_lower_transpose(settings) && presses < 100) {
    step_transpose(rig.editor, -1);
    ++presses;
  }
  // The second loop starts from +12, so reaching -12 takes 24 presses.
  EXPECT_EQ(presses, 24);
  EXPECT_EQ(settings.transpose, -12);
  reset_transpose(rig.editor);
  EXPECT_EQ(settings.transpose, 0);
  EXPECT_EQ(StyleEditor::create(rig.folder() / "styles.json").settings.song.transpose, 0) << "saved";

  struct Case {
    int song, global, total;
  };
  // The sums 30 and -32 are cut to 24 and -24, while -2 and 0 pass unchanged.
  for (const Case& c : {Case{10, 20, 24}, Case{-12, -20, -24}, Case{3, -5, -2}, Case{0, 0, 0}}) {
    settings.transpose = std::int8_t(c.song);
    EXPECT_EQ(total_transpose(settings, c.global), c.total) << c.song << " + " << c.global;
  }
}

TEST(SongTransport, MarkerButtonsShowTheFirstFortyAndLocate) {
  // Sixty bars hold all fifty markers. Marker i sits one beat into bar i + 1, so a label must name
  // the bar while the jump keeps the exact tick.
  Attached a(60);
  for (int i = 0; i < 50; ++i) a.state().song->add_marker(std::uint64_t(i) * 1920 + 480, fmt::format("M{}", i));
  const auto buttons = marker_buttons(SongFacts(*a.state().song));
  ASSERT_EQ(buttons.size(), 40u);
  EXPECT_EQ(buttons[0].label, "M0 (1)");
  EXPECT_EQ(buttons[39].label, "M39 (40)");
  locate(a.state(), buttons[7].tick);
  const auto sent = a.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<sp::Locate>(sent[0]).tick, 7u * 1920 + 480);
}

// The rig is never attached, so the song has no control handle and each call must do without it.
// The new song runs at 120 BPM, so 90 gives the factor 0.75.
TEST(SongTransport, WithoutAPlayerNothingIsSent) {
  EditorRig rig;
  new_song(rig.editor);
  SongState& state = rig.editor.song;
  play_or_stop(state);
  to_start(state);
  set_playback_tempo(state, 90);
  EXPECT_NEAR(state.tempo_factor, 0.75, 1e-9) << "the factor still changes";
  EXPECT_TRUE(rig.drain().song.empty());
}

}  // namespace
}  // namespace style_editor::song

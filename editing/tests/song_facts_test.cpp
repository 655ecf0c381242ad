// What the song views read of a song every frame: the same answers as the song's own queries, on real songs and on
// made ones, and derived again only when the song changes.

#include "editing/song_facts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/song_state.h"
#include "editing/tests/fixtures.h"

namespace style_editor::song {
namespace {

using song_format::Song;

// 45 markers over meters of 4/4, 3/4 and 6/8, two tempi, a title, a named track and a track with a voice.
Song made_song() {
  // At PPQ 96 a 4/4 bar is 384 ticks and a 3/4 bar 288; the positions below build on these.
  Song song;
  song.ppq = 96;
  // The spaces around the title are deliberate: the facts must give "Title" without them.
  song.add_meta(0, 0x03, {' ', 'T', 'i', 't', 'l', 'e', ' '});
  // The three bytes are microseconds per quarter note: 0x07A120 is 500000, or 120 BPM. The later
  // 0x061A80 is 400000, or 150 BPM.
  song.add_meta(0, 0x51, {0x07, 0xA1, 0x20});
  song.add_meta(384, 0x58, {3, 2, 24, 8});
  // The denominator is stored as a power of two, so 3 means 8. Tick 772 lies 100 ticks into a 3/4
  // bar, so this meter change falls off the bar line.
  song.add_meta(384 + 288 + 100, 0x58, {6, 3, 24, 8});
  song.add_meta(2000, 0x51, {0x06, 0x1A, 0x80});
  // 45 markers exceed the 40 that the facts keep, so the count and the list can be told apart.
  for (std::uint64_t i = 0; i < 45; ++i) song.add_marker(i * 50, "Метка " + std::to_string(i + 1));
  sty_format::edit::ChannelSetup setup;
  setup.voice = sty_format::edit::Voice{0, 112, 5};
  setup.cc7 = 90;
  song.set_setup(2, setup);
  // The note ends at tick 5100, well past the last marker at 2200.
  song.set_notes(2, {{100, 5000, 60, 90, 2}});
  song.tracks[5].events.push_back({1, song_format::TrackEvent{0, sty_format::smf::Meta{0x03, {'B', 'a', 's', 's'}}}, 0});
  return song;
}

TEST(SongFacts, AnswerAsTheSongsQueries) {
  KELVANE_REQUIRE_FIXTURES("midi");
  struct Case {
    std::string what;
    Song song;
  };
  // The empty song checks the defaults, such as a tempo and a meter that no event sets.
  std::vector<Case> cases = {{"made", made_song()}, {"empty", Song{}}};
  for (const char* name : {"CabasaEighths.mid", "Congas4-2bar.mid", "WalkingBassMidiDB.mid", "drums44DB.mid"})
    cases.push_back({name, testing::song(name)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Song& song = c.song;
    const SongFacts facts(song);
    EXPECT_EQ(facts.format, song.format);
    EXPECT_EQ(facts.ppq, song.ppq);
    EXPECT_EQ(facts.end_tick, song.end_tick());
    EXPECT_EQ(facts.bar_count, bar_count(song));
    EXPECT_EQ(facts.signatures, song.time_signatures());
    EXPECT_EQ(facts.first_tempo, song.tempo_map().front().micros);
    EXPECT_EQ(facts.title, song_title(song));
    const auto markers = song.markers();
    EXPECT_EQ(facts.marker_count, markers.size());
    // The list holds at most the first 40 markers while marker_count is the full number. The
    // minimum keeps the end iterator within songs that have fewer.
    EXPECT_EQ(facts.markers, std::vector(markers.begin(), markers.begin() + std::min<std::ptrdiff_t>(std::ssize(markers), 40)));
    for (std::size_t t = 0; t < 16; ++t) {
      EXPECT_EQ(facts.track_names[t], song.tracks[t].name()) << t;
      EXPECT_EQ(facts.setups[t], song.tracks[t].setup()) << t;
    }
    // The step of 37 shares no factor with 96, so the samples drift through the beats instead of
    // landing on the same offset. The walk runs 2000 ticks past the end because positions there
    // need answers too.
    for (std::uint64_t tick = 0; tick <= facts.end_tick + 2000; tick += 37) {
      ASSERT_EQ(facts.bars.bar_beat(tick), song.bar_beat(tick)) << tick;
      // The last signature at or before the tick wins, which relies on their ascending order;
      // before any signature the beat is a quarter.
      std::uint8_t denominator = 4;
      for (const auto& s : facts.signatures)
        if (s.tick <= tick) denominator = s.denominator;
      ASSERT_EQ(facts.bars.beat_length(tick), std::max<std::uint64_t>(1, 4u * song.ppq / denominator)) << tick;
    }
    for (std::uint64_t bar = 0; bar <= facts.bar_count + 2; ++bar) ASSERT_EQ(facts.bars.bar_tick(bar), song.bar_tick(bar)) << bar;
  }
  const SongFacts made(made_song());
  EXPECT_EQ(made.title, "Title");
  EXPECT_EQ(made.track_names[5], "Bass");
  EXPECT_EQ(made.marker_count, 45u);
  // Index 39 is the last one kept: 39 * 50 puts it at tick 1950.
  EXPECT_EQ(made.markers.back(), (std::pair<std::uint64_t, std::string>{39 * 50, "Метка 40"}));
}

// An edit, an undo, a redo and a replaced song each bring new facts; frames in between, and an edit that changes
// nothing, keep them.
TEST(SongFacts, DerivedAgainOnlyWhenTheSongChanges) {
  SongState state;
  EXPECT_EQ(song_facts(state).marker_count, 0u) << "without a song: an empty one's";
  state.install(made_song());
  const auto first = shared_song_facts(state);
  EXPECT_EQ(first->marker_count, 45u);
  // This compares the pointers, not the contents: an unchanged song must give the very same
  // object.
  EXPECT_EQ(shared_song_facts(state), first) << "the next frame";

  state.history->edit(*state.song, "маркер", [](Song& song) { song.add_marker(9000, "Конец"); });
  const auto edited = shared_song_facts(state);
  EXPECT_NE(edited, first);
  EXPECT_EQ(edited->marker_count, 46u);
  // The new marker lies beyond the note's end at 5100, so the song's end moves with it.
  EXPECT_EQ(edited->end_tick, 9000u);
  EXPECT_EQ(first->marker_count, 45u) << "facts handed out stay as they were";

  // The edit runs but leaves the song equal, so the same object must come back.
  state.history->edit(*state.song, "ничего", [](Song&) {});
  EXPECT_EQ(shared_song_facts(state), edited);

  state.history->undo(*state.song);
  EXPECT_EQ(song_facts(state).marker_count, 45u);
  state.history->redo(*state.song);
  EXPECT_EQ(song_facts(state).marker_count, 46u);

  // Installing a song replaces the facts even though no history edit took place.
  state.install(Song{});
  EXPECT_EQ(song_facts(state).marker_count, 0u);
  EXPECT_EQ(song_facts(state).title, std::nullopt);
}

}  // namespace
}  // namespace style_editor::song

// The bars each song track sounds in, kept as runs: the same answers as one mask per bar, on real songs and on
// made ones with meter changes, open notes and notes that end on a bar line; and songs of billions of bars.

#include "editing/bar_tracks.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/song_state.h"
#include "editing/tests/fixtures.h"
#include "song-format/tests/one_tick_bars.h"

namespace style_editor::song {
namespace {

using song_format::Song;
using sty_format::edit::Note;

// One mask per bar, from the start ticks of every bar: what the runs must answer, built the plain way.
std::vector<std::uint16_t> per_bar(const Song& song, std::uint64_t bars) {
  // The list has bars + 1 entries: the start of every bar and then the tick where the last bar
  // ends. Asking the song for each one costs time per bar, so this helper suits short songs only.
  std::vector<std::uint64_t> starts;
  for (std::uint64_t bar = 0; bar <= bars; ++bar) starts.push_back(song.bar_tick(bar));
  const auto bar_of = [&](std::uint64_t tick) {
    const auto after = std::upper_bound(starts.begin(), starts.end(), tick);
    // upper_bound finds the first start past the tick, so the bar is the one before it. With
    // starts 0, 1920 and 3840, tick 1920 finds 3840 at index 2 and gives bar 1, while tick 1919
    // gives bar 0.
    const std::uint64_t index = after == starts.begin() ? 0 : std::uint64_t(after - starts.begin()) - 1;
    // A tick at the song's end would give index `bars`, one too many for the masks; it counts to
    // the last bar. This needs at least one bar, since bars - 1 would wrap at 0, but the lambda is
    // called for notes only.
    return std::min(index, bars - 1);
  };
  std::vector<std::uint16_t> masks(bars, 0);
  // A note sounds up to tick + len - 1, so {0, 1920} stays in bar 0 when bars are 1920 ticks long.
  // A length of 0 uses the note's own tick, because the subtraction would otherwise reach back
  // into the bar before.
  for (std::size_t t = 0; t < 16; ++t)
    for (const Note& note : song.tracks[t].notes(song.end_tick()))
      for (std::uint64_t bar = bar_of(note.tick), last = bar_of(note.len == 0 ? note.tick : note.tick + note.len - 1);
           bar <= last; ++bar)
        masks[bar] |= std::uint16_t(1u << t);
  return masks;
}

// A time signature at a tick; the denominator as its power of two.
void meter(Song& song, std::uint64_t tick, std::uint8_t numerator, std::uint8_t power) {
  // In a MIDI file, 0x58 is the time signature meta event, and 24 and 8 are the usual clocks per
  // click and 32nds per quarter. The power 2 means quarters and 3 means eighths, so (6, 3) is 6/8.
  song.add_meta(tick, 0x58, {numerator, power, 24, 8});
}

Song made(const std::function<void(Song&)>& build) {
  Song song;
  build(song);
  return song;
}

// Each song is checked through every way to ask: the comparison with masks, the index, the list of
// runs, the count of bars, a single bar and a window of bars. All must agree with per_bar().
TEST(BarTracks, RunsAnswerAsOneMaskPerBar) {
  KELVANE_REQUIRE_FIXTURES("midi");
  struct Case {
    std::string what;
    Song song;
  };
  const std::vector<Case> cases = {
      {"CabasaEighths", testing::song("CabasaEighths.mid")},
      {"Congas4-2bar", testing::song("Congas4-2bar.mid")},
      {"WalkingBassMidiDB", testing::song("WalkingBassMidiDB.mid")},
      {"drums44DB", testing::song("drums44DB.mid")},
      {"empty", Song{}},
      {"notes across bar lines, one ending on a bar line, a silent bar between",
       made([](Song& s) {
         // Bars are 1920 ticks here. The first note fills bar 0 only, the second covers ticks 1900
         // to 1999 and so bars 0 and 1, and the third reaches from 5760 to 8759 in bars 3 and 4.
         // Bar 2 stays silent on this track.
         s.set_notes(0, {{0, 1920, 60, 100, 0}, {1900, 100, 62, 100, 0}, {5760, 3000, 64, 90, 0}});
         // With length 1921 the last sounding tick is 5760, the first of bar 3, so one tick more
         // than a full bar adds that bar.
         s.set_notes(9, {{3840, 1921, 36, 90, 9}, {1920 * 6, 10, 38, 90, 9}});
       })},
      {"3/4 from the middle of bar 2, 6/8 later",
       made([](Song& s) {
         meter(s, 2400, 3, 2);
         // The second change stands 700 ticks into a 3/4 bar of 1440 ticks, so it too falls off a
         // bar line. The second note of track 2 starts 100 ticks before it and sounds across it.
         meter(s, 2400 + 1440 * 3 + 700, 6, 3);
         s.set_notes(2, {{2300, 200, 60, 100, 2}, {2400 + 1440 * 3 + 600, 2000, 62, 100, 2}});
         s.set_notes(15, {{0, 9000, 40, 80, 15}});
       })},
      {"a note left open ends at the song's end",
       made([](Song& s) {
         s.set_notes(4, {{100, 50, 60, 100, 4}});
         s.add_channel_events(4, std::vector<song_format::ChannelMessage>{{960, 0x90, 61, 100}});
         // The meta event puts the song's end at tick 9600, well after the note-on at 960 that has
         // no note-off, so the open note has several bars to fill.
         s.add_meta(1920 * 5, 0x01, {'x'});
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SongState state;
    state.song = c.song;
    const std::uint64_t bars = state.recount();
    const auto masks = per_bar(c.song, bars);
    const BarTracks& runs = state.bar_tracks;
    ASSERT_EQ(runs.size(), masks.size());
    // The two sides have different types, so this tests the comparison of runs with a vector of
    // masks. The loop after it names the first bar that differs.
    EXPECT_TRUE(runs == masks);
    for (std::uint64_t bar = 0; bar < bars; ++bar) ASSERT_EQ(runs[bar], masks[bar]) << "bar " << bar;
    EXPECT_EQ(runs[bars], 0) << "past the end";
    for (std::uint8_t t = 0; t < 16; ++t) {
      SCOPED_TRACE(int(t));
      std::vector<std::uint16_t> from_runs(bars, 0);
      std::uint64_t previous_last = 0;
      for (const auto& run : runs.runs(t)) {
        EXPECT_LE(run.first, run.last);
        // The first run has no run before it, and is known by its address; `run` must therefore
        // stay a reference. Without the check a track that starts in bar 0 would fail, since
        // previous_last begins as 0.
        if (&run != &runs.runs(t).front()) {
          // Runs that touch must be one run: 0..2 and 3..4 would have to be kept as 0..4.
          EXPECT_GT(run.first, previous_last + 1) << "runs are apart";
        }
        previous_last = run.last;
        for (std::uint64_t bar = run.first; bar <= run.last; ++bar) from_runs[bar] |= std::uint16_t(1u << t);
      }
      const auto sounding = std::uint64_t(std::count_if(masks.begin(), masks.end(), [&](std::uint16_t m) {
        return (m >> t) & 1;
      }));
      EXPECT_EQ(runs.bars_with(t), sounding);
      for (std::uint64_t bar = 0; bar < bars; ++bar) {
        ASSERT_EQ(from_runs[bar] != 0, ((masks[bar] >> t) & 1) != 0) << "bar " << bar;
        ASSERT_EQ(runs.sounds(t, bar), ((masks[bar] >> t) & 1) != 0) << "bar " << bar;
      }
      // A window of bars meets the runs that hold any of its bars.
      for (std::uint64_t first = 0; first < bars; first += 3) {
        // Windows of five bars start every three bars, so they overlap and begin and end inside
        // runs as well as between them. The last ones are cut at the final bar.
        const std::uint64_t last = std::min(bars - 1, first + 4);
        const bool any = std::any_of(masks.begin() + first, masks.begin() + last + 1,
                                     [&](std::uint16_t m) { return (m >> t) & 1; });
        const auto met = runs.runs_in(t, first, last);
        EXPECT_EQ(!met.empty(), any) << first << ".." << last;
        for (const auto& run : met) EXPECT_TRUE(run.first <= last && run.last >= first);
      }
    }
  }
}

TEST(BarTracks, ARecountAfterAChangeCountsAsAFreshOne) {
  // Each change in turn on one document, recounted after each: the same tables as a document that never counted.
  struct Step {
    std::string what;
    std::function<void(Song&)> change;
  };
  const std::vector<Step> steps = {
      {"notes on two tracks", [](Song& s) {
         s.set_notes(0, {{0, 480, 60, 100, 0}, {1920 * 3, 480, 62, 100, 0}});
         s.set_notes(5, {{1920, 3840, 40, 90, 5}});
       }},
      {"a volume before track 1's notes", [](Song& s) {
         s.add_channel_events(0, std::vector<song_format::ChannelMessage>{{0, 0xB0, 7, 90}});
       }},
      {"a note moved within track 6", [](Song& s) { s.set_notes(5, {{1920 * 2, 480, 40, 90, 5}}); }},
      {"a note that makes the song longer", [](Song& s) { s.set_notes(9, {{1920 * 8, 100, 36, 90, 9}}); }},
      {"3/4 from bar 2", [](Song& s) { meter(s, 1920, 3, 2); }},
      {"a meta event past the end", [](Song& s) { s.add_meta(1920 * 12, 0x01, {'x'}); }},
      {"track 1 emptied", [](Song& s) { s.set_notes(0, {}); }},
      {"a song of its own", [](Song& s) {
         s = Song{};
         s.set_notes(3, {{0, 960, 50, 80, 3}});
       }},
  };
  SongState state;
  state.song = Song{};
  state.recount();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The song is changed in place and the state is not told of it, so recount() must find out by
    // itself which tables are out of date.
    step.change(*state.song);
    const std::uint64_t bars = state.recount();
    SongState fresh;
    // `fresh` has never counted, so its tables can hold nothing left over from an earlier step.
    fresh.song = state.song;
    EXPECT_EQ(bars, fresh.recount());
    EXPECT_EQ(state.note_counts, fresh.note_counts);
    EXPECT_EQ(state.bar_tracks, fresh.bar_tracks);
    EXPECT_TRUE(state.bar_tracks == per_bar(*state.song, bars));
  }
  // Without a song the recount must also clear what the last song left in the tables.
  state.song.reset();
  EXPECT_EQ(state.recount(), 0u);
  EXPECT_EQ(state.note_counts, (std::array<std::uint64_t, 16>{}));
  EXPECT_TRUE(state.bar_tracks.empty());
}

TEST(BarTracks, BillionsOfOneTickBarsAreAFewRuns) {
  using song_format::testing::kLongestDelta;
  struct Case {
    std::size_t gaps;
    std::vector<BarTracks::Run> runs;
  };
  // The note sounds in every second gap; with an even count the last note-on stands at the end, in the last bar.
  std::vector<BarTracks::Run> alternating;
  // The even gaps 0 to 62 give 32 runs, each as long as a gap. The note-on at the very end adds a
  // run of one bar, which makes 33 for 64 gaps.
  for (std::uint64_t gap = 0; gap < 64; gap += 2) alternating.push_back({gap * kLongestDelta, (gap + 1) * kLongestDelta - 1});
  alternating.push_back({64 * kLongestDelta - 1, 64 * kLongestDelta - 1});
  const Case cases[] = {{1, {{0, kLongestDelta - 1}}}, {64, alternating}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gaps);
    auto parsed = Song::parse(song_format::testing::one_tick_bars(c.gaps));
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    SongState state;
    state.song = std::move(*parsed);
    // Each bar is one tick long, so the song's length in ticks is its number of bars. Nothing
    // below may loop over the bars; only the runs are walked.
    const std::uint64_t bars = c.gaps * kLongestDelta;
    EXPECT_EQ(bar_count(*state.song), bars);
    EXPECT_EQ(state.recount(), bars);
    const BarTracks& runs = state.bar_tracks;
    EXPECT_EQ(runs.size(), bars);
    EXPECT_EQ(std::vector(runs.runs(0).begin(), runs.runs(0).end()), c.runs);
    std::uint64_t sounding = 0;
    for (const auto& run : c.runs) sounding += run.last - run.first + 1;
    EXPECT_EQ(runs.bars_with(0), sounding);
    EXPECT_EQ(runs[0], 0x0001);
    EXPECT_EQ(runs[bars - 1], 0x0001);
    EXPECT_EQ(runs[kLongestDelta + kLongestDelta / 2], 0x0000) << "the second gap is silent or past the end";
    EXPECT_EQ(runs.bars_with(1), 0u);
    EXPECT_EQ(state.song->bar_tick(bars - 1), bars - 1);
    EXPECT_EQ(state.song->bar_beat(bars), (song_format::BarBeat{bars, 0, 0}));
  }
}

}  // namespace
}  // namespace style_editor::song

// The tracks table's bar strips without a window: the geometry they paint (compared within a tolerance), the bars a
// drag chooses, what a click selects, the playhead and the hover text.

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "song-editor/bar_strip.h"
#include "song-editor/document.h"
#include "song-format/tests/one_tick_bars.h"

namespace style_editor::song {
namespace {

// Builds songs whose bar geometry can be worked out by hand and compares the strip functions'
// results with those numbers. A SongState is filled first, strip_frame then derives the bar count,
// bar width and playhead from it, and the frame goes to strip_paint, strip_pointer, strip_bar_at
// or strip_tooltip. Painting is read from its return value, while strip_pointer writes its outcome
// into the SongState, so the order of pointer calls within a test matters. Bars count from 0 in
// strip_bar_at and bar_drag, but from 1 in bar_range.
constexpr float kTolerance = 1e-3f;

// A 4/4 song at 480 per quarter with `bars` bars: track 0 sounds in the bars given, track 1 in the last bar.
SongState song_of(std::uint64_t bars, std::initializer_list<std::uint64_t> sounding) {
  // `bars` must be at least 1, since bars - 1 is unsigned. Track 1's note fills the last bar
  // exactly, so the song keeps its length even when `sounding` is empty. The notes are set on the
  // song directly, so recount comes after both tracks are written.
  SongState state;
  state.song = empty_song(120.0, 4, 4);
  std::vector<sty_format::edit::Note> notes;
  for (const std::uint64_t bar : sounding) notes.push_back({bar * 1920, 480, 60, 100, 0});
  state.song->set_notes(0, notes);
  state.song->set_notes(1, {{(bars - 1) * 1920, 1920, 62, 100, 1}});
  state.recount();
  return state;
}

TEST(SongBarStrip, TwoHundredBarsAreOnePointTwoPixelsAndAMarkedBarHalfAPixel) {
  SongState state = song_of(200, {0, 1, 2, 100});
  const StripFrame frame = strip_frame(state, std::nullopt);
  EXPECT_EQ(frame.bars, 200u);
  // The strip is 240 pixels wide whatever the song, so 240 / 200 bars = 1.2.
  EXPECT_NEAR(frame.bar_width, 1.2, 1e-9);
  const StripPaint paint = strip_paint(state, frame, 0, 10.0f, 50.0f);
  EXPECT_NEAR(paint.area.x0, 10.0f, kTolerance);
  EXPECT_NEAR(paint.area.x1 - paint.area.x0, 240.0f, kTolerance);
  EXPECT_NEAR(paint.area.y1 - paint.area.y0, 22.0f, kTolerance);
  ASSERT_EQ(paint.bars.size(), 4u) << "bars of a pixel and more are painted one by one";
  // Taking half a pixel off each side of a 1.2 pixel bar would leave 0.2, so the painted width is
  // held at 0.5. Vertically a mark runs from 4 to 18 below the strip's top, here 50.
  for (const StripRect& bar : paint.bars) {
    EXPECT_NEAR(bar.x1 - bar.x0, 0.5f, kTolerance);
    EXPECT_NEAR(bar.y0, 54.0f, kTolerance);
    EXPECT_NEAR(bar.y1, 68.0f, kTolerance);
  }
  // Bar 100 starts 120 pixels into the strip: 10 + 120 + 0.5 = 130.5.
  EXPECT_NEAR(paint.bars[3].x0, 10.0f + 100 * 1.2f + 0.5f, kTolerance);
  EXPECT_FALSE(paint.playhead) << "no player";
}

TEST(SongBarStrip, WideBarsLeaveAHalfPixelOnEachSide) {
  SongState state = song_of(10, {3});
  const StripFrame frame = strip_frame(state, std::nullopt);
  const StripPaint paint = strip_paint(state, frame, 0, 0.0f, 0.0f);
  ASSERT_EQ(paint.bars.size(), 1u);
  // With 10 bars each is 24 pixels wide, so bar 3 spans 72 to 96 and is painted from 72.5 to 95.5.
  EXPECT_NEAR(paint.bars[0].x0, 3 * 24.0f + 0.5f, kTolerance);
  EXPECT_NEAR(paint.bars[0].x1, 4 * 24.0f - 0.5f, kTolerance);
}

TEST(SongBarStrip, BarsNarrowerThanAPixelArePaintedAsRunsAtMostOncePerPixel) {
  // 4800 bars, 20 to a pixel. Every other bar of the first 2400 sounds, and bars 3000 to 3999 and the last one.
  SongState state;
  state.song = empty_song(120.0, 4, 4);
  std::vector<sty_format::edit::Note> notes;
  // These 1200 separate one-bar runs share 120 pixels, so they have to be merged by column, unlike
  // the long note at bar 3000, which is a single run already.
  for (std::uint64_t bar = 0; bar < 2400; bar += 2) notes.push_back({bar * 1920, 480, 60, 100, 0});
  notes.push_back({3000 * 1920, 1000 * 1920, 60, 100, 0});
  notes.push_back({4799 * 1920, 480, 60, 100, 0});
  state.song->set_notes(0, notes);
  state.recount();
  const StripFrame frame = strip_frame(state, std::nullopt);
  ASSERT_EQ(frame.bars, 4800u);
  const StripPaint paint = strip_paint(state, frame, 0, 0.0f, 0.0f);
  // Guards the size() - 3 index below: the last three rectangles are the end of the first half,
  // the long run and the last bar.
  ASSERT_GE(paint.bars.size(), 3u);
  EXPECT_LE(paint.bars.size(), 125u) << "one per pixel column of the first half at most, then two";
  for (std::size_t i = 1; i < paint.bars.size(); ++i) {
    EXPECT_GE(paint.bars[i].x0, paint.bars[i - 1].x1) << "no pixel painted twice";
    EXPECT_GE(std::floor(paint.bars[i].x0), std::floor(paint.bars[i - 1].x0) + 1.0f) << "a rectangle a column";
  }
  EXPECT_NEAR(paint.bars.front().x0, 0.5f, kTolerance);
  EXPECT_NEAR(paint.bars[paint.bars.size() - 3].x1, 120.5f, 1.0f) << "the first half ends at its middle";
  const StripRect& run = paint.bars[paint.bars.size() - 2];
  EXPECT_NEAR(run.x0, 3000 * 0.05f + 0.5f, kTolerance) << "bars 3000 to 3999 are one run";
  // A run ends where its last bar's mark would: bar 3999 starts at 199.95, plus the 0.5 inset and
  // the 0.5 minimum width, gives 200.95.
  EXPECT_NEAR(run.x1, 3999 * 0.05f + 1.0f, kTolerance);
  // Bar 4799 starts at 239.95, so its inset and minimum width would carry it to 240.95 without the
  // clip.
  EXPECT_NEAR(paint.bars.back().x1, 240.0f, kTolerance) << "the last bar is clipped to the strip";
}

TEST(SongBarStrip, SongsOfHundredsOfMillionsOfOneTickBarsArePaintedRunByRun) {
  using song_format::testing::kLongestDelta;
  // One gap: the note sounds in all 268 million bars. 64 gaps: in every second gap and in the last bar, each gap
  // 3.75 pixels of the strip.
  struct Case {
    std::size_t gaps;
    std::vector<StripRect> bars;
  };
  std::vector<StripRect> alternating;
  // Gap 0 gives 0.5 to 4.75 and gap 2 gives 8 to 12.25. The right end adds the 0.5 inset and the
  // 0.5 minimum width to the start of the run's last bar, whose own width is negligible here.
  for (float gap = 0; gap < 64; gap += 2) alternating.push_back({gap * 3.75f + 0.5f, 4, (gap + 1) * 3.75f + 1.0f, 18});
  // The last bar starts almost at 240, so its mark is moved back to 239.5 and keeps half a pixel
  // inside the strip.
  alternating.push_back({239.5f, 4, 240.0f, 18});
  for (const Case& c : {Case{1, {{0.5f, 4, 240.0f, 18}}}, Case{64, alternating}}) {
    SCOPED_TRACE(c.gaps);
    auto parsed = song_format::Song::parse(song_format::testing::one_tick_bars(c.gaps));
    ASSERT_TRUE(parsed.ok()) << parsed.error().display();
    SongState state;
    state.song = std::move(*parsed);
    state.recount();
    // With 64 gaps this is about 17 billion bars, more than 32 bits hold, so bar numbers must stay
    // 64-bit throughout.
    const std::uint64_t bars = c.gaps * kLongestDelta;
    // A bar is one tick long here, so tick bars - 1 is also the index of the last bar.
    const StripFrame frame = strip_frame(state, bars - 1);
    ASSERT_EQ(frame.bars, bars);
    const StripPaint paint = strip_paint(state, frame, 0, 0.0f, 0.0f);
    ASSERT_EQ(paint.bars.size(), c.bars.size());
    for (std::size_t i = 0; i < c.bars.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(paint.bars[i].x0, c.bars[i].x0, kTolerance);
      EXPECT_NEAR(paint.bars[i].x1, c.bars[i].x1, kTolerance);
      EXPECT_NEAR(paint.bars[i].y0, c.bars[i].y0, kTolerance);
      EXPECT_NEAR(paint.bars[i].y1, c.bars[i].y1, kTolerance);
    }
    EXPECT_TRUE(strip_paint(state, frame, 1, 0.0f, 0.0f).bars.empty()) << "track 2 is silent";
    ASSERT_TRUE(paint.playhead);
    EXPECT_NEAR(*paint.playhead, 240.0f, kTolerance) << "the last bar";
    // Dividing 240 by the bar width gives `bars`, one past the last index, so the result has to be
    // clamped.
    EXPECT_EQ(strip_bar_at(frame, 240.0f), bars - 1) << "the right edge is the last bar";

    // The flags after x are, in order: pressed, held, released, clicked. This call sets the anchor
    // in the middle, and the next drags past the right edge.
    strip_pointer(state, frame, 0, {120.0f, true, true, false, false});
    strip_pointer(state, frame, 0, {300.0f, false, true, false, false});
    // The tolerance of one bar allows for rounding when a pixel position is turned into a bar
    // number this large.
    EXPECT_NEAR(double(state.bar_range.first), double(bars / 2 + 1), 1.0) << "from the middle";
    EXPECT_EQ(state.bar_range.second, bars) << "to the last bar";
    std::uint64_t sounding = 0;
    // Both ends of a run are inclusive. Adding up run lengths avoids a loop over billions of bars.
    for (const auto& run : state.bar_tracks.runs(0)) sounding += run.last - run.first + 1;
    EXPECT_EQ(strip_tooltip(state, frame, 0).rfind(fmt::format("Тактов с нотами: {} из {}. ", sounding, bars), 0), 0u);
  }
}

TEST(SongBarStrip, TheChosenBarsAreShadedOnTheTracksOfTheOperations) {
  SongState state = song_of(10, {});
  state.bar_range = {3, 7};
  state.op_tracks = 0x0001;
  const StripFrame frame = strip_frame(state, std::nullopt);
  const auto shaded = strip_paint(state, frame, 0, 100.0f, 0.0f).range;
  ASSERT_TRUE(shaded);
  // Bars 3 to 7 cover indices 2 to 6, so the shading goes from the left edge of index 2 to the
  // right edge of index 6, 48 to 168 into the strip, with no half-pixel inset.
  EXPECT_NEAR(shaded->x0, 100.0f + 2 * 24.0f, kTolerance);
  EXPECT_NEAR(shaded->x1, 100.0f + 7 * 24.0f, kTolerance);
  EXPECT_FALSE(strip_paint(state, frame, 1, 100.0f, 0.0f).range) << "track 2 takes no part";
  state.bar_range = {9, 40};
  EXPECT_NEAR(strip_paint(state, frame, 0, 100.0f, 0.0f).range->x1, 340.0f, kTolerance) << "not beyond the strip";
}

TEST(SongBarStrip, ADragChoosesBarsFromItsAnchorAndAClickSelectsTheTrack) {
  SongState state = song_of(10, {});
  const StripFrame frame = strip_frame(state, std::nullopt);
  // Aims at the middle of a bar counted from 0: bar 6 gives 6.5 * 24 = 156.
  const auto at_bar = [&](double bar) { return float((bar + 0.5) * frame.bar_width); };
  strip_pointer(state, frame, 4, {at_bar(6), true, true, false, false});
  // The drag remembers its row and its anchor bar from 0, while the range it produces counts from
  // 1, hence 6 here and 7 below.
  EXPECT_EQ(state.bar_drag, (std::optional<std::pair<std::uint8_t, std::uint64_t>>{{4, 6}}));
  EXPECT_EQ(state.bar_range, (std::pair<std::uint64_t, std::uint64_t>{7, 7}));
  strip_pointer(state, frame, 4, {at_bar(4), false, true, false, false});
  strip_pointer(state, frame, 5, {at_bar(0), false, true, false, false});  // another row's strip: not its drag
  strip_pointer(state, frame, 4, {at_bar(2), false, true, false, false});
  EXPECT_EQ(state.bar_range, (std::pair<std::uint64_t, std::uint64_t>{3, 7}));
  strip_pointer(state, frame, 4, {-30.0f, false, true, false, false});
  EXPECT_EQ(state.bar_range, (std::pair<std::uint64_t, std::uint64_t>{1, 7})) << "kept inside the song";
  // Released over bar 2, which would give 3 to 7 if the release position were taken into the
  // range.
  strip_pointer(state, frame, 4, {at_bar(2), false, false, true, false});
  EXPECT_FALSE(state.bar_drag);
  EXPECT_EQ(state.bar_range, (std::pair<std::uint64_t, std::uint64_t>{1, 7})) << "the release only ends the drag";
  EXPECT_EQ(state.track, 0) << "a drag selects no track";

  // Press, release and click arrive in one call with the button no longer held, as when a quick
  // click fits in a single frame. x is 728, far right of the strip.
  strip_pointer(state, frame, 4, {at_bar(9) + 500.0f, true, false, true, true});
  EXPECT_EQ(state.track, 4);
  ASSERT_TRUE(state.roll.scroll_to);
  EXPECT_DOUBLE_EQ(*state.roll.scroll_to, 9 * 1920.0) << "the clicked bar, kept inside the song";
}

TEST(SongBarStrip, ADragReleasedOnItsOwnStripIsNoClick) {
  SongState state = song_of(10, {});
  const StripFrame frame = strip_frame(state, std::nullopt);
  const auto at_bar = [&](double bar) { return float((bar + 0.5) * frame.bar_width); };
  // Pressed on bar 3, released over the strip on bar 6: bars 3-6 chosen, the roll stays, the track too.
  strip_pointer(state, frame, 4, {at_bar(2), true, true, false, false});
  strip_pointer(state, frame, 4, {at_bar(5), false, true, false, false});
  // The click flag is set although the pointer has moved from bar 2 to bar 5, so the flag alone
  // must not select the track or scroll the roll.
  strip_pointer(state, frame, 4, {at_bar(5), false, false, true, true});
  EXPECT_EQ(state.bar_range, (std::pair<std::uint64_t, std::uint64_t>{3, 6}));
  EXPECT_EQ(state.track, 0);
  EXPECT_FALSE(state.roll.scroll_to) << "the roll scrolled";

  // Pressed and released on one bar, the pointer moving within it: a click on that bar.
  strip_pointer(state, frame, 4, {at_bar(7) - 3.0f, true, true, false, false});
  // Bar 7 spans 168 to 192, and the pointer goes from 177 to 183 without leaving it.
  strip_pointer(state, frame, 4, {at_bar(7) + 3.0f, false, false, true, true});
  EXPECT_EQ(state.bar_range, (std::pair<std::uint64_t, std::uint64_t>{8, 8}));
  EXPECT_EQ(state.track, 4);
  ASSERT_TRUE(state.roll.scroll_to);
  EXPECT_DOUBLE_EQ(*state.roll.scroll_to, 7 * 1920.0);
}

TEST(SongBarStrip, PlayheadStandsAtThePositionWithinItsBar) {
  SongState state = song_of(10, {});
  struct Case {
    std::uint64_t tick;
    std::optional<double> x;
  };
  // Tick 4560 is 720 ticks into bar 2, 0.375 of it, so x is 24 * 2.375 = 57. The song's end tick,
  // 19200, still shows a playhead at the right edge, and one tick later there is none.
  for (const Case& c : {Case{0, 0.0}, Case{1920 * 2 + 480 + 240, 24.0 * (2 + 1.5 / 4)}, Case{1920 * 10, 240.0},
                        Case{1920 * 10 + 1, std::nullopt}}) {
    const StripFrame frame = strip_frame(state, c.tick);
    const auto playhead = strip_paint(state, frame, 0, 5.0f, 0.0f).playhead;
    ASSERT_EQ(playhead.has_value(), c.x.has_value()) << c.tick;
    if (c.x) {
      EXPECT_NEAR(*playhead, 5.0 + *c.x, 1e-3) << c.tick;
    }
  }
}

TEST(SongBarStrip, HoverTextCountsTheTracksBars) {
  SongState state = song_of(12, {0, 1, 5});
  const StripFrame frame = strip_frame(state, std::nullopt);
  EXPECT_EQ(strip_tooltip(state, frame, 0),
            "Тактов с нотами: 3 из 12. Щелчок — дорожка 1 в редакторе с этого такта; протянуть — выбрать такты для "
            "операций");
  // Searching backwards from position 0 can match only at the start, so this compares a prefix.
  // Track 1 sounds just in the last bar, and the text numbers tracks from 1.
  EXPECT_EQ(strip_tooltip(state, frame, 1).rfind("Тактов с нотами: 1 из 12. Щелчок — дорожка 2 ", 0), 0u);
  state.track = 1;
  EXPECT_TRUE(strip_paint(state, frame, 1, 0, 0).selected);
  EXPECT_FALSE(strip_paint(state, frame, 0, 0, 0).selected);
}

// The bar count falls back to 1 rather than 0, so bars - 1 stays a valid index to clamp to, and
// the playhead tick passed in is dropped.
TEST(SongBarStrip, WithoutASongTheStripHasOneBar) {
  SongState state;
  const StripFrame frame = strip_frame(state, 100);
  EXPECT_EQ(frame.bars, 1u);
  EXPECT_FALSE(frame.playhead);
  EXPECT_EQ(strip_bar_at(frame, 500.0f), 0u);
}

}  // namespace
}  // namespace style_editor::song

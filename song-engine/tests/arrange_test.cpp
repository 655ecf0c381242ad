// Re-rendering the accompaniment from a song's marks with a factory style.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/held_controls.h"
#include "song-engine/arrange.h"
#include "song-engine/take.h"
#include "song-engine/tests/band_rig.h"
#include "style-engine/tests/generated.h"
#include "tests/support/shared_files.h"

namespace song_engine::arrange {
namespace {

using namespace song_engine::testing;
using song_format::chords::ChordMark;
using song_format::chords::StyleMarks;

struct Fixture {
  sty_format::Style file;
  std::unique_ptr<style_engine::StyleData> data;
  std::vector<std::string> names;
  song_format::SectionTest is_section() const {
    return [this](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  }
};

std::optional<Fixture> fixture() {
  auto file = style_engine::testing::load_fixture("16beat.S556.prs");
  if (!file) return std::nullopt;
  Fixture f{*file, style_engine::testing::prepared(*file), {}};
  for (const auto& p : f.data->patterns) f.names.push_back(p.name);
  return f;
}

// Main A from bar 1, a chord per bar going round C, F, G7, Am; ticks at the PPQ.
StyleMarks chord_per_bar(std::size_t bars, u64 ppq = 480) {
  StyleMarks marks;
  marks.sections.emplace_back(0, "Main A");
  const ChordMark round[] = {{0, 0, 0}, {5, 0, 5}, {7, 12, 7}, {9, 1, 9}};
  for (std::size_t bar = 0; bar < bars; ++bar) marks.chords.emplace_back(bar * 4 * ppq, round[bar % 4]);
  return marks;
}

std::vector<Note> accompaniment(const Song& song) {
  std::vector<Note> notes;
  for (u8 track = 8; track < 16; ++track)
    for (const Note& n : song.tracks[track].notes(song.end_tick())) notes.push_back(n);
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return std::tie(a.channel, a.tick, a.key) < std::tie(b.channel, b.tick, b.key);
  });
  return notes;
}

TEST(ArrangeRender, MarksAtAnyPpqGiveTheSameNotesEachAtItsNearestTick) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto f = fixture();
  ASSERT_TRUE(f);
  const Render reference = render(*f->data, chord_per_bar(8, 1920), 8 * 4 * 1920, 1920);
  std::size_t total = 0;
  for (const auto& part : reference.parts) total += part.notes.size();
  ASSERT_GT(total, 100u);
  for (u16 ppq : {1, 24, 96, 480}) {
    const Render r = render(*f->data, chord_per_bar(8, ppq), 8 * 4 * u64(ppq), ppq);
    for (std::size_t part = 0; part < 8; ++part) {
      // Each note on its nearest tick (a tie rounds up), within half a tick and a sample of the exact time;
      // what rounds onto the end is not played.
      std::vector<std::pair<u8, double>> exact;
      for (const Note& n : reference.parts[part].notes) {
        const double at = double(n.tick) * ppq / 1920;
        if (std::floor(at + 0.5) < 32.0 * ppq) exact.emplace_back(n.key, at);
      }
      const auto& got = r.parts[part].notes;
      ASSERT_EQ(got.size(), exact.size()) << "PPQ " << ppq << " part " << part;
      for (const Note& n : got) {
        const auto match = std::find_if(exact.begin(), exact.end(), [&](const auto& e) {
          return e.first == n.key && std::abs(double(n.tick) - e.second) <= 0.5 + 1.0 / 8;
        });
        ASSERT_NE(match, exact.end()) << "PPQ " << ppq << " part " << part << " key " << int(n.key) << " at " << n.tick;
        exact.erase(match);
      }
    }
  }
  EXPECT_EQ(render(*f->data, chord_per_bar(1, 0), 4, 0).parts, render(*f->data, chord_per_bar(1, 1), 4, 1).parts)
      << "PPQ 0 renders as 1";

  // 200 bars on one chord at PPQ 1 are far more pattern ends than the style player plays in one call: the last
  // bar still lands where it does at PPQ 480.
  const Render fine = render(*f->data, chord_per_bar(1, 480), 200 * 1920, 480);
  const Render coarse = render(*f->data, chord_per_bar(1, 1), 200 * 4, 1);
  for (std::size_t part = 0; part < 8; ++part) {
    const auto& a = fine.parts[part].notes;
    const auto& b = coarse.parts[part].notes;
    if (a.empty()) continue;
    ASSERT_GE(b.size() + 2, a.size()) << "part " << part;
    EXPECT_NEAR(double(b[b.size() / 2].tick), double(a[b.size() / 2].tick) / 480, 1.0) << "part " << part;
    EXPECT_NEAR(double(b.back().tick), double(a.back().tick) / 480, 1.0) << "part " << part;
  }
}

TEST(ArrangeRender, MissingSectionsOnceAndChordsOnlyStartAtTheFirstChord) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto f = fixture();
  ASSERT_TRUE(f);
  StyleMarks marks;
  marks.sections = {{0, "Nowhere"}, {1920, "Main A"}, {3840, "Nowhere"}, {5760, "Ending Z"}};
  marks.chords = {{0, ChordMark{0, 0, 0}}};
  const Render r = render(*f->data, marks, 7680, 480);
  EXPECT_EQ(r.missing, (std::vector<std::string>{"Nowhere", "Ending Z"}));
  Song song = empty_song(480);
  EXPECT_EQ(report(song, Result{true, 1920, 3 * 1920, r.missing}),
            "Аккомпанемент (дорожки 9–16) пересчитан: такты 2–3; в стиле нет секций: Nowhere, Ending Z");
  EXPECT_EQ(r.start, 0u) << "the first section mark starts the render";
  for (const auto& part : r.parts)
    for (const Note& n : part.notes) EXPECT_GE(n.tick, 1920u) << "nothing plays before a section the style has";

  StyleMarks chords_only;
  chords_only.chords = {{960, ChordMark{2, 0, 2}}};
  const Render c = render(*f->data, chords_only, 7680, 480);
  EXPECT_EQ(c.start, 960u);
  std::size_t notes = 0;
  for (const auto& part : c.parts) {
    for (const Note& n : part.notes) {
      EXPECT_GE(n.tick, 960u);
      EXPECT_LE(n.tick + n.len, 7680u) << "cut at the end";
      ++notes;
    }
  }
  EXPECT_GT(notes, 10u);
  EXPECT_EQ(render(*f->data, {}, 7680, 480).parts, (std::array<PartRender, 8>{})) << "no marks: nothing";
}

TEST(ArrangeRearrange, OneChordChangedInBarFiveRewritesOnlyTheBarsThatDiffer) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto f = fixture();
  ASSERT_TRUE(f);
  Song song = empty_song(480);
  add_signature(song, 0, 4, 4);
  const StyleMarks marks = chord_per_bar(32);
  const Result first = rearrange(song, *f->data, marks, f->is_section(), false, 0);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(first.start, 0u) << "no accompaniment yet: written from the first mark";
  EXPECT_EQ(first.end, 32u * 1920);
  EXPECT_EQ(song.style_marks(f->is_section()), marks);
  const auto notes_before = accompaniment(song);

  StyleMarks changed = marks;
  changed.chords[4].second = ChordMark{2, 1, 2};  // bar 5: Dm for C
  const Result second = rearrange(song, *f->data, changed, f->is_section(), false, 0);
  ASSERT_TRUE(second.changed);
  EXPECT_EQ(second.start, 4u * 1920);
  EXPECT_GT(second.end, second.start);
  EXPECT_LE(second.end, 7u * 1920) << "the renders meet again soon after";
  EXPECT_EQ(report(song, second).rfind("Аккомпанемент (дорожки 9–16) пересчитан: такты 5–", 0), 0u) << report(song, second);
  for (const Note& n : notes_before) {
    if (n.tick >= second.start && n.tick < second.end) continue;
    const auto after = accompaniment(song);
    EXPECT_TRUE(std::find(after.begin(), after.end(), n) != after.end()) << "a note outside the range stays";
  }
  EXPECT_NE(accompaniment(song), notes_before);

  const Result again = rearrange(song, *f->data, changed, f->is_section(), false, 0);
  EXPECT_FALSE(again.changed) << "the same marks change nothing";
}

TEST(ArrangeRearrange, ATakeRecordedWithTheStyleIsRenderedAgainFromItsMarks) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto f = fixture();
  ASSERT_TRUE(f);
  BandRig rig(256);
  rig.load_style(f->file);
  Song song = empty_song(480);
  add_signature(song, 0, 4, 4);
  add_quarters(song, 0, 0, 64);
  rig.load(song);
  const std::vector<std::vector<u8>> chords = {{36, 40, 43}, {41, 45, 48}, {43, 47, 50, 53}};
  for (u8 key : chords[0]) rig.midi(0x90, key, 100);
  rig.blocks(1);
  rig.control.send(to_player::RecordWhole{0, 0, 0xFF00, 1, 0, 1, 0});
  // A chord change every bar (two seconds at 120 BPM).
  for (std::size_t bar = 1; bar < 8; ++bar) {
    rig.seconds(2);
    for (u8 key : chords[(bar - 1) % 3]) rig.midi(0x80, key, 0);
    for (u8 key : chords[bar % 3]) rig.midi(0x90, key, 100);
  }
  rig.seconds(2);
  rig.control.send(to_player::Stop{});
  rig.blocks(2);
  const take::Take take = take::Take::from_msgs(rig.recorded(), {}, std::nullopt);
  EXPECT_EQ(take.sections.size(), 1u);
  EXPECT_GE(take.chords.size(), 8u);
  const take::Report written = take.apply(song, true, f->names);
  ASSERT_TRUE(written.accompaniment);
  const auto recorded = accompaniment(song);
  ASSERT_GT(recorded.size(), 100u);

  const StyleMarks marks = song.style_marks(f->is_section());
  ASSERT_EQ(marks.sections.size(), 1u);
  const Result result = rearrange(song, *f->data, marks, f->is_section(), true, 0);
  EXPECT_TRUE(result.changed);
  const auto rendered = accompaniment(song);
  // Every recorded note that began before the last bar comes again, within a tick.
  const u64 compare_until = take.end - 1920;
  std::size_t compared = 0;
  for (const Note& n : recorded) {
    if (n.tick >= compare_until) continue;
    const auto again = std::find_if(rendered.begin(), rendered.end(), [&](const Note& r) {
      return r.channel == n.channel && r.key == n.key && r.vel == n.vel && (r.tick > n.tick ? r.tick - n.tick : n.tick - r.tick) <= 1;
    });
    EXPECT_NE(again, rendered.end()) << "track " << int(n.channel) << " key " << int(n.key) << " at " << n.tick;
    ++compared;
  }
  EXPECT_GT(compared, 100u);
}

// Main A at 0 and again at 1920 cuts its first pass at the bar line: the bass's pedals and wheel, down and bent
// across that line, come up and back to the centre there, as at another section; the pattern's own come at 2220.
TEST(ArrangeRearrange, MainAMarkedAgainLetsGoOfTheCutPassesPedalsAndWheel) {
  style_engine::testing::GenStyle g;
  g.sections = {style_engine::testing::pedalled_bass()};
  const auto style = style_engine::testing::prepared(style_engine::testing::generate(g));
  const auto is_section = [](std::string_view name) { return name == "Main A"; };
  Song song = empty_song(480);
  add_signature(song, 0, 4, 4);
  StyleMarks marks;
  marks.sections = {{0, "Main A"}, {1920, "Main A"}};
  const Result result = rearrange(song, *style, marks, is_section, false, 4 * 1920);
  ASSERT_TRUE(result.changed);
  std::vector<std::array<u8, 3>> at_restart;
  for (const auto& e : song.channel_events(10))
    if (e.tick == 1920) at_restart.push_back({e.status, e.data1, e.data2});
  EXPECT_EQ(at_restart,
            (std::vector<std::array<u8, 3>>{{0xBA, 64, 0}, {0xBA, 66, 0}, {0xBA, 67, 0}, {0xEA, 0, 0x40}}));
}

// Main A marked again where it loops anyway, at the end of a pass, is that loop: its pedals and wheel, down and bent
// across the loop, stay so, and it renders as without the mark. Marked at a bar line inside a pass it starts again
// there and lets go of them.
TEST(ArrangeRearrange, MainAMarkedWhereItLoopsAnywayKeepsItsPedalsAndWheel) {
  style_engine::testing::GenStyle g;
  g.sections = {style_engine::testing::pedalled_bass()};
  const auto style = style_engine::testing::prepared(style_engine::testing::generate(g));
  constexpr u64 END = 4 * 3840;
  StyleMarks once;
  once.sections = {{0, "Main A"}};
  const Render plain = render(*style, once, END, 480);
  ASSERT_FALSE(plain.parts[2].events.empty());
  struct Case {
    u64 at;
    bool loops;
  };
  for (const Case c : {Case{3840, true}, Case{7680, true}, Case{11520, true}, Case{5760, false}}) {
    SCOPED_TRACE(c.at);
    StyleMarks again;
    again.sections = {{0, "Main A"}, {c.at, "Main A"}};
    const Render marked = render(*style, again, END, 480);
    std::vector<std::array<u8, 3>> at_mark;
    for (const auto& e : marked.parts[2].events)
      if (e.tick == c.at) at_mark.push_back({e.status, e.data1, e.data2});
    if (c.loops) {
      EXPECT_EQ(at_mark, (std::vector<std::array<u8, 3>>{}));
      EXPECT_EQ(marked, plain);
    } else {
      EXPECT_EQ(at_mark,
                (std::vector<std::array<u8, 3>>{{0xB0, 64, 0}, {0xB0, 66, 0}, {0xB0, 67, 0}, {0xE0, 0, 0x40}}));
    }
  }
}

// The last value of each pedal and of the wheel on a track before a tick: what a program that plays the song up to
// there leaves down or bent. Pedals fully up and the wheel centred (or never moved) leave nothing.
struct EndState {
  std::array<int, 3> pedals{};  // by engine::event::PEDALS
  int wheel = engine::event::WHEEL_CENTRE;
  bool operator==(const EndState&) const = default;
};
EndState end_state(const Song& song, u8 track, u64 until) {
  EndState state;
  for (const auto& e : song.channel_events(track)) {
    if (e.tick >= until) break;
    if ((e.status & 0xF0) == 0xE0) state.wheel = (e.data2 & 0x7F) << 7 | (e.data1 & 0x7F);
    if ((e.status & 0xF0) != 0xB0) continue;
    if (const auto pedal = engine::event::pedal_index(e.data1)) state.pedals[*pedal] = e.data2;
  }
  return state;
}

// The pedals' and the wheel's events of the accompaniment tracks.
std::vector<song_format::ChannelMessage> pedals_and_wheel(const Song& song) {
  std::vector<song_format::ChannelMessage> out;
  for (u8 track = 8; track < 16; ++track)
    for (const auto& e : song.channel_events(track))
      if ((e.status & 0xF0) == 0xE0 || ((e.status & 0xF0) == 0xB0 && engine::event::pedal_index(e.data1)))
        out.push_back(e);
  return out;
}

// A song of `end` ticks in 4/4 re-rendered over a style marked from bar 1 with a chord of C, then grown to `grown`
// ticks by a later re-render, differential or full: each time, every accompaniment track ends with its pedals fully
// up and its wheel centred, at the end and not after it; the grown song lets go at its new end only, as one rendered
// at that length from the start. A differential re-render that grows it rewrites from `differential_from` on.
void lets_go_at_the_end(const sty_format::Style& file, const std::string& section, u64 end, u64 grown_end,
                        std::optional<u64> differential_from) {
  const auto style = style_engine::testing::prepared(file);
  const auto is_section = [&](std::string_view name) { return name == section; };
  StyleMarks marks;
  marks.sections = {{0, section}};
  marks.chords = {{0, ChordMark{0, 0, 0}}};
  const auto new_song = [] {
    Song song = empty_song(480);
    add_signature(song, 0, 4, 4);
    return song;
  };
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "differential");
    Song song = new_song();
    ASSERT_TRUE(rearrange(song, *style, marks, is_section, full, end).changed);
    Song grown = song;
    const Result again = rearrange(grown, *style, marks, is_section, full, grown_end);
    ASSERT_TRUE(again.changed);
    if (!full && differential_from) {
      EXPECT_EQ(again.start, *differential_from) << "the bars before the old end stay as they were";
    }
    Song fresh = new_song();
    ASSERT_TRUE(rearrange(fresh, *style, marks, is_section, full, grown_end).changed);
    EXPECT_EQ(pedals_and_wheel(grown), pedals_and_wheel(fresh)) << "the old end's letting go stays";
    for (const auto& [at, rendered] : {std::pair<u64, const Song*>{end, &song}, {grown_end, &grown}}) {
      bool held = false;
      for (u8 track = 8; track < 16; ++track) {
        SCOPED_TRACE(::testing::Message() << "end " << at << ", track " << int(track) + 1);
        held = held || end_state(*rendered, track, at) != EndState{};
        EXPECT_EQ(end_state(*rendered, track, at + 1), EndState{});
        for (const auto& e : rendered->channel_events(track)) EXPECT_LE(e.tick, at);
      }
      EXPECT_TRUE(held) << "the style holds nothing just before the end " << at;
    }
  }
}

// A pad of two bars (part 5, MIDI channel 14) whose sustain goes down at 2880 and whose wheel bends at 3000, both let
// go at 240 of its next pass: songs of eight and twelve bars end with them down and bent.
TEST(ArrangeRearrange, TheSongsEndLetsGoOfThePedalAndWheelAPadHoldsAcrossItsLoop) {
  style_engine::testing::GenStyle pad;
  pad.sections = {{"Main A",
                   3840,
                   {{0, 0x9D, 60, 90},
                    {240, 0xBD, 64, 0},
                    {240, 0xED, 0, 0x40},
                    {2880, 0xBD, 64, 127},
                    {3000, 0xED, 0, 0x50},
                    {3600, 0x8D, 60, 0}}}};
  lets_go_at_the_end(style_engine::testing::generate(pad), "Main A", 8 * 1920, 12 * 1920, 8 * 1920);
}

// A real waltz's Main C over a song in 4/4: its rhythm part's wheel is bent from 1915 to 2395 of each eight-bar pass
// of 11520 ticks, across the ends of bars 7 and 13 (13440, 24960).
TEST(ArrangeRearrange, TheSongsEndLetsGoOfTheWheelAFixtureStyleHoldsThere) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto waltz = style_engine::testing::load_fixture("JazzWaltzMed.S351.sst");
  ASSERT_TRUE(waltz);
  lets_go_at_the_end(*waltz, "Main C", 7 * 1920, 13 * 1920, std::nullopt);
}

}  // namespace
}  // namespace song_engine::arrange

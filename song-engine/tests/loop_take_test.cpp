// Loop takes through the band: what the passes of a loop leave on the tracks the band and the player recorded, where
// the band's notes, marks, pedals and wheel fall at the loop's jump back, whatever the block size.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "song-engine/take.h"
#include "song-engine/tests/band_rig.h"
#include "style-engine/tests/fixtures.h"
#include "style-engine/tests/generated.h"
#include "tests/support/shared_files.h"

namespace song_engine {
namespace {

using namespace testing;
using style_engine::testing::GenSection;
using style_engine::testing::GenStyle;
using style_engine::testing::generate;

// How a loop take runs: the loop [0, loop_end) of the song, the tracks armed, the right hand's track, the block size.
struct LoopTake {
  u64 loop_end = 3840;
  bool replace = true;
  u16 armed = 0xFF00;
  u8 right_track = 0;
  std::size_t buffer = 256;
};

// A loop take from the standing song, with the style (when given) playing with it: `play` runs the take from its
// first block, then the take stops. What was recorded.
template <typename Play>
std::vector<RecMsg> loop_take(const sty_format::Style* style, const Song& song, const LoopTake& t, Play&& play) {
  BandRig rig(t.buffer);
  if (style != nullptr) rig.load_style(*style);
  rig.load(song);
  if (t.loop_end > 0) rig.control.send(to_player::SetLoop{1, 0, t.loop_end});
  rig.control.send(to_player::RecordWhole{0, 0, t.armed, u8(t.replace), t.right_track, 2, 0});
  play(rig);
  rig.control.send(to_player::Stop{});
  rig.blocks(1);
  return rig.recorded();
}

// Runs the rig up to `seconds` after the take began.
void until(BandRig& rig, double seconds) {
  const auto frame = std::size_t(seconds * 48000.0);
  rig.frames(frame - std::min(rig.frame(), frame));
}

// The song's tick `tick` of pass `pass` (counted from 1) of a loop of `loop` ticks, in seconds at 120 per minute.
double at_120(u32 pass, u64 tick, u64 loop = 3840) { return double(u64(pass - 1) * loop + tick) / 960.0; }

// The take written into a song of quarters, as the editor writes it: quantized (sections to their bar lines), then
// applied.
Song written(const std::vector<RecMsg>& messages, const Song& song, u64 loop_end, bool replace,
             const std::vector<std::string>& names = {}) {
  take::Take take = take::Take::from_msgs(messages, Loop{true, 0, loop_end}, std::nullopt);
  Song out = song;
  take.quantize(out, {});
  take.apply(out, replace, names);
  return out;
}

using Notes = std::vector<std::pair<u64, u8>>;  // (tick, key), sorted

Notes notes_on(const Song& song, u8 track) {
  Notes out;
  for (const Note& n : song.tracks[track].notes(song.end_tick())) out.emplace_back(n.tick, n.key);
  std::sort(out.begin(), out.end());
  return out;
}

// A controller's or the wheel's (controller 255) values on a track: (tick, data 1, data 2).
std::vector<std::tuple<u64, u8, u8>> control_on(const Song& song, u8 track, u8 controller) {
  std::vector<std::tuple<u64, u8, u8>> out;
  for (const auto& e : song.channel_events(track)) {
    if (controller == 255 ? (e.status & 0xF0) == 0xE0 : (e.status & 0xF0) == 0xB0 && e.data1 == controller)
      out.emplace_back(e.tick, e.data1, e.data2);
  }
  return out;
}

// A section of quarter notes of one key on one part channel (8-15), for `bars` bars.
GenSection quarters(std::string name, u64 bars, u8 channel, u8 key) {
  GenSection s{std::move(name), bars * 1920, {}};
  for (u64 t = 0; t < bars * 1920; t += 480) {
    s.events.push_back({std::uint32_t(t), 0x90u | channel, key, 100});
    s.events.push_back({std::uint32_t(t + 240), 0x80u | channel, key, 0});
  }
  return s;
}

void sort_events(GenSection& s) {
  std::stable_sort(s.events.begin(), s.events.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
}

// The style plays the same pattern again in every pass of a loop: over two passes and a half the accompaniment
// tracks keep each of its notes and its pedal once, the latest pass's at each place, in replace and in overdub.
TEST(LoopTake, TheStylesPatternIsKeptOnce) {
  GenStyle g;
  auto main_a = style_engine::testing::beats("Main A", 2);  // a hi-hat on every quarter of two bars
  main_a.events.push_back({2880, 0xB8, 64, 127});
  main_a.events.push_back({3840, 0xB8, 64, 0});
  sort_events(main_a);
  g.sections = {main_a};
  const auto style = generate(g);
  Notes quarters;
  for (u64 beat = 0; beat < 8; ++beat) quarters.emplace_back(beat * 480, 42);
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replace" : "overdub");
    const auto messages =
        loop_take(&style, quarter_song(), {.replace = replace}, [](BandRig& rig) { rig.seconds(10.25); });
    const take::Take take = take::Take::from_msgs(messages, Loop{true, 0, 3840}, std::nullopt);
    ASSERT_EQ(take.passes, 3u);
    Song song = quarter_song();
    const auto report = take.apply(song, replace, std::vector<std::string>{"Main A"});
    EXPECT_EQ(notes_on(song, 8), quarters);
    EXPECT_EQ(control_on(song, 8, 64), (std::vector<std::tuple<u64, u8, u8>>{{2880, 64, 127}, {3840, 64, 0}}));
    EXPECT_EQ(song.markers(), (std::vector<std::pair<u64, std::string>>{{0, "Main A"}}));
    EXPECT_EQ(report.message,
              fmt::format("Записано ({}): дорожка — нот: 9 — 8; проходов цикла 3; маркеров секций 1, аккордов 0",
                          replace ? "Replace" : "Overdub"));
  }
}

// The last pass of a loop take plays another section and the take stops in it: up to the stop the accompaniment is
// the last pass's, Main A then Main B, after it the pass before, Main A again, each stretch marked with its section
// and chord. A 3-bar loop of 1-bar sections; Main B from bar 2 of pass 3 on, with an F chord, stopped in that bar.
TEST(LoopTake, TheLastPassUpToTheStopAndThePassBeforeAfterIt) {
  GenStyle g;
  g.sections = {style_engine::testing::beats("Main A", 1, 42), style_engine::testing::beats("Main B", 1, 46)};
  const auto style = generate(g);
  const std::vector<std::string> names = {"Main A", "Main B"};
  const auto chord = [](BandRig& rig, std::initializer_list<u8> off, std::initializer_list<u8> on) {
    for (u8 key : off) rig.midi(0x80, key, 0);
    for (u8 key : on) rig.midi(0x90, key, 100);
  };
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replace" : "overdub");
    const auto messages = loop_take(&style, quarter_song(), {.loop_end = 5760, .replace = replace}, [&](BandRig& rig) {
      chord(rig, {}, {36, 40, 43});  // C
      rig.seconds(12.5);             // pass 3, bar 1
      rig.style.send(style_engine::to_player::SelectSection{1});
      rig.seconds(1.5);                        // bar 2: Main B
      chord(rig, {36, 40, 43}, {41, 45, 48});  // F
      rig.seconds(1.9);                        // stopped after the last beat of bar 2
    });
    take::Take take = take::Take::from_msgs(messages, Loop{true, 0, 5760}, std::nullopt);
    ASSERT_EQ(take.passes, 3u);
    const auto end = std::find_if(messages.begin(), messages.end(),
                                  [](const RecMsg& m) { return std::holds_alternative<rec::TakeEnd>(m); });
    ASSERT_NE(end, messages.end());
    const u64 stop = std::get<rec::TakeEnd>(*end).tick;
    ASSERT_GT(stop, 3360u);
    ASSERT_LT(stop, 3840u);
    const song_format::chords::ChordMark c_major{0, 0, 0}, f_major{5, 0, 5};
    ASSERT_EQ(take.chords.size(), 3u);
    EXPECT_EQ(take.chords[0], std::pair(u64{0}, c_major));
    EXPECT_NEAR(double(take.chords[1].first), 1920, 8) << "the chord changes as the block after the keys begins";
    EXPECT_EQ(take.chords[1].second, f_major);
    EXPECT_EQ(take.chords[2], std::pair(stop, c_major)) << "the pass before played C there";

    Song song = quarter_song();
    add_signature(song, 0, 4, 4);
    take.quantize(song, {});
    take.apply(song, replace, names);
    Notes expected;
    for (u64 beat = 0; beat < 12; ++beat) expected.emplace_back(beat * 480, beat >= 4 && beat < 8 ? 46 : 42);
    EXPECT_EQ(notes_on(song, 8), expected);
    EXPECT_EQ(song.markers(),
              (std::vector<std::pair<u64, std::string>>{{0, "Main A"}, {1920, "Main B"}, {3840, "Main A"}}));
  }
}

// A steady loop take over a style's whole pattern saves the pattern once, note for note where the first pass played
// it, whatever the block size and the count of passes: a note due on the loop's jump back is the next pass's, at the
// loop's start, and none lands a tick early for falling between two samples. A pattern of its own at a tempo whose
// ticks fall between samples is saved at its own ticks.
TEST(LoopTake, ASteadyTakeSavesThePatternWhereTheFirstPassPlayedIt) {
  GenSection main_a{"Main A", 3840, {}};
  for (const u64 tick : {0, 1, 479, 961, 1919, 1920, 2400, 3333, 3838, 3839}) {
    main_a.events.push_back({std::uint32_t(tick), 0x98, u8(40 + tick % 7), 100});
    main_a.events.push_back({std::uint32_t(std::min<u64>(tick + 120, 3840)), 0x88, u8(40 + tick % 7), 0});
    main_a.events.push_back({std::uint32_t(tick), 0x99, 36, 90});
    main_a.events.push_back({std::uint32_t(tick + 1), 0x89, 36, 0});
  }
  sort_events(main_a);
  GenStyle g;
  g.sections = {main_a};
  const auto style = generate(g);
  Notes own_8, own_9;
  for (const u64 tick : {0, 1, 479, 961, 1919, 1920, 2400, 3333, 3838, 3839}) {
    own_8.emplace_back(tick, u8(40 + tick % 7));
    own_9.emplace_back(tick, 36);
  }
  std::sort(own_8.begin(), own_8.end());
  std::sort(own_9.begin(), own_9.end());
  const Song song = quarter_song(521739);  // 115 per minute: 52.17 samples a tick
  const double seconds_a_pass = 3840 * 0.521739 / 480;
  for (const std::size_t buffer : {256, 1000, 1024}) {
    for (const double passes : {2.5, 3.3, 4.7}) {
      SCOPED_TRACE(fmt::format("blocks of {}, {} passes", buffer, passes));
      const auto messages = loop_take(&style, song, {.buffer = buffer},
                                      [&](BandRig& rig) { rig.seconds(passes * seconds_a_pass); });
      const Song saved = written(messages, song, 3840, true);
      EXPECT_EQ(notes_on(saved, 8), own_8);
      EXPECT_EQ(notes_on(saved, 9), own_9);
    }
  }
}

// The same with the factory styles, each over its Main A at its own tempo and metre, its chord parts playing C: what
// a take of the first pass alone saves.
TEST(LoopTake, ASteadyTakeOfAFactoryStyleSavesWhatItsFirstPassPlayed) {
  KELVANE_REQUIRE_FIXTURES("styles");
  for (const char* file : style_engine::testing::kFixtureStyles) {
    const auto style = style_engine::testing::load_fixture(file);
    ASSERT_TRUE(style) << file;
    const auto data = style_engine::testing::prepared(*style);
    ASSERT_TRUE(data->sections.main[0]) << file;
    const u64 loop = data->patterns[*data->sections.main[0]].length * 480 / data->ppq;
    const u64 bar = data->bar_ticks * 480 / data->ppq;
    Song song = empty_song(480);
    const u32 micros = u32(std::lround(60e6 / data->tempo_bpm));
    add_tempo(song, 0, micros);
    add_signature(song, 0, u8(bar / 480), 4);
    const double seconds_a_pass = double(loop) * micros / 480e6;
    const auto take_of = [&](std::size_t buffer, u64 loop_end, double passes) {
      return loop_take(&*style, song, {.loop_end = loop_end, .buffer = buffer}, [&](BandRig& rig) {
        for (u8 key : {36, 40, 43}) rig.midi(0x90, key, 100);
        rig.seconds(passes * seconds_a_pass);
      });
    };
    for (const std::size_t buffer : {256, 1024}) {
      SCOPED_TRACE(fmt::format("{} in blocks of {}", file, buffer));
      const take::Take first = take::Take::from_msgs(take_of(buffer, 0, 1.5), Loop{}, std::nullopt);
      const take::Take looped = take::Take::from_msgs(take_of(buffer, loop, 2.5), Loop{true, 0, loop}, std::nullopt);
      ASSERT_EQ(looped.passes, 3u);
      std::size_t notes = 0;
      for (u8 track = 8; track < 16; ++track) {
        std::vector<std::tuple<u64, u8, u8>> played, saved;
        for (const Note& n : first.tracks[track].notes)
          if (n.tick < loop) played.emplace_back(n.tick, n.key, n.vel);
        for (const Note& n : looped.tracks[track].notes) saved.emplace_back(n.tick, n.key, n.vel);
        EXPECT_EQ(saved, played) << "track " << track + 1;
        notes += played.size();
      }
      EXPECT_GT(notes, 20u);
    }
  }
}

// A loop take of three passes, the player playing a key of its own at the second beat of each (72, 74, 76) on the
// right hand's track, the band (when given a style) on the tracks 9-16 beside it; stopped in the third pass. The song
// it saves.
Song players_passes(const sty_format::Style* style, u8 track, bool replace, std::size_t buffer) {
  const LoopTake t{.replace = replace, .armed = u16((style ? 0xFF00 : 0) | 1u << track), .right_track = track,
                   .buffer = buffer};
  const auto messages = loop_take(style, quarter_song(), t, [&](BandRig& rig) {
    if (style != nullptr)
      for (u8 key : {36, 40, 43}) rig.midi(0x90, key, 100);
    for (u32 pass = 1; pass <= 3; ++pass) {
      until(rig, at_120(pass, 480));
      rig.midi(0x90, u8(70 + 2 * pass), 100);
      until(rig, at_120(pass, 720));
      rig.midi(0x80, u8(70 + 2 * pass), 0);
    }
    until(rig, at_120(3, 1920));
  });
  return written(messages, quarter_song(), 3840, replace);
}

// The keys the player's passes left on a track, each at the second beat give or take the block it came in.
std::vector<u8> players_keys(const Song& saved, u8 track, std::size_t buffer) {
  std::vector<u8> keys;
  for (const auto& [tick, key] : notes_on(saved, track)) {
    if (key < 72 || key > 76) continue;
    EXPECT_NEAR(double(tick), 480, double(buffer) / 50.0) << int(key);
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// What the player plays keeps every pass of a loop take on any track, also one of the accompaniment's, with the band
// recording beside it or not; on a track the two share, the band's part keeps the latest pass and the player's notes
// every pass.
TEST(LoopTake, ThePlayersEveryPassStaysOnAnyTrack) {
  GenStyle g;
  g.sections = {quarters("Main A", 2, 9, 42)};  // the band's hi-hat on track 10
  const auto style = generate(g);
  Notes band_hats;
  for (u64 beat = 0; beat < 8; ++beat) band_hats.emplace_back(beat * 480, 42);
  for (const std::size_t buffer : {256, 1024}) {
    for (const u8 track : {0, 9, 11, 15}) {
      for (const bool band : {false, true}) {
        for (const bool replace : {true, false}) {
          SCOPED_TRACE(fmt::format("blocks of {}, track {}, {}, {}", buffer, track + 1,
                                   band ? "with the band" : "alone", replace ? "replace" : "overdub"));
          const Song saved = players_passes(band ? &style : nullptr, track, replace, buffer);
          EXPECT_EQ(players_keys(saved, track, buffer), (std::vector<u8>{72, 74, 76}));
          if (!band || track != 9) continue;
          Notes hats;
          for (const auto& [tick, key] : notes_on(saved, track))
            if (key == 42) hats.emplace_back(tick, key);
          EXPECT_EQ(hats, band_hats);
        }
      }
    }
  }
}

// The same beside a factory style's drums on track 10: the player's three passes stay, and the drums are the pattern
// once, as one pass of it alone saves them.
TEST(LoopTake, ThePlayersEveryPassStaysBesideAFactoryStylesDrums) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = style_engine::testing::load_fixture("16beat.S556.prs");
  ASSERT_TRUE(style);
  for (const std::size_t buffer : {256, 1024}) {
    const auto one_pass = loop_take(&*style, quarter_song(), {.loop_end = 0, .buffer = buffer}, [](BandRig& rig) {
      for (u8 key : {36, 40, 43}) rig.midi(0x90, key, 100);
      until(rig, at_120(1, 3840 + 960));
    });
    const take::Take first = take::Take::from_msgs(one_pass, Loop{}, std::nullopt);
    Notes drums;
    for (const Note& n : first.tracks[9].notes)
      if (n.tick < 3840) drums.emplace_back(n.tick, n.key);
    std::sort(drums.begin(), drums.end());
    ASSERT_GT(drums.size(), 8u);
    for (const bool replace : {true, false}) {
      SCOPED_TRACE(fmt::format("blocks of {}, {}", buffer, replace ? "replace" : "overdub"));
      const Song saved = players_passes(&*style, 9, replace, buffer);
      EXPECT_EQ(players_keys(saved, 9, buffer), (std::vector<u8>{72, 74, 76}));
      Notes band;
      for (const auto& note : notes_on(saved, 9))
        if (note.second < 72 || note.second > 76) band.push_back(note);
      EXPECT_EQ(band, drums);
    }
  }
}

// The sections a style plays in a loop take are marked where each began, in the pass that played it, whatever the
// block size: Main B asked for late in the loop's second bar, its fill begins at the jump back, in the next pass at
// the loop's start, and Main B at the next bar line.
TEST(LoopTake, ASectionIsMarkedWhereItBeganInThePassThatPlayedIt) {
  GenStyle g;
  g.sections = {quarters("Main A", 2, 8, 42), quarters("Main B", 2, 8, 46), quarters("Fill In BB", 1, 8, 49)};
  const auto style = generate(g);
  for (const std::size_t buffer : {256, 1000, 1024}) {
    SCOPED_TRACE(fmt::format("blocks of {}", buffer));
    const auto messages = loop_take(&style, quarter_song(), {.buffer = buffer}, [&](BandRig& rig) {
      until(rig, at_120(1, 3456));
      rig.style.send(style_engine::to_player::Act{style_engine::learn::Action::Main(1)});
      until(rig, at_120(3, 600));
    });
    std::vector<rec::Section> sections;
    for (const RecMsg& m : messages)
      if (const auto* section = std::get_if<rec::Section>(&m)) sections.push_back(*section);
    EXPECT_EQ(sections, (std::vector<rec::Section>{{0, 0, 0}, {2, 1, 0}, {1, 1, 1920}}));
  }
}

// What the song's section marks say after a loop take whose passes played different sections, by where the take
// stopped: a mark where its section began to play, in the pass the take keeps there; none outside the loop, where
// nothing was played; one a tick, the one that plays on from it. Main A, Main B asked for late in the first pass: its
// fill in bar 1 of the second, Main B from its bar 2 on.
TEST(LoopTake, TheSectionMarksSayWhatEachPassKeptPlays) {
  GenStyle g;
  g.sections = {quarters("Main A", 2, 8, 42), quarters("Main B", 2, 8, 46), quarters("Fill In BB", 1, 8, 49)};
  const auto style = generate(g);
  const std::vector<std::string> names = {"Main A", "Main B", "Fill In BB"};
  using Marks = std::vector<std::pair<u64, std::string>>;
  struct Case {
    u32 pass;
    u64 tick;
    Marks marks;
  };
  const std::vector<Case> cases = {
      {2, 1000, {{0, "Fill In BB"}, {1920, "Main A"}}},   // the first pass's Main A from the stop on, nearer bar 2
      {2, 2600, {{0, "Fill In BB"}, {1920, "Main A"}}},   // Main A plays on from bar 2's mark at its line
      {2, 3300, {{0, "Fill In BB"}, {1920, "Main B"}}},   // Main A's stretch is nearer the loop's end
      {3, 600, {{0, "Fill In BB"}, {1920, "Main B"}}},    // the second pass's fill from 600, nearer bar 1
      {3, 1200, {{0, "Main B"}}},                         // its fill from 1200 is nearer bar 2, where Main B begins
  };
  for (const std::size_t buffer : {256, 1024}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("blocks of {}, stopped in pass {} at {}", buffer, c.pass, c.tick));
      const auto messages = loop_take(&style, quarter_song(), {.buffer = buffer}, [&](BandRig& rig) {
        until(rig, at_120(1, 3456));
        rig.style.send(style_engine::to_player::Act{style_engine::learn::Action::Main(1)});
        until(rig, at_120(c.pass, c.tick));
      });
      Song song = quarter_song();
      add_signature(song, 0, 4, 4);
      EXPECT_EQ(written(messages, song, 3840, true, names).markers(), c.marks);
    }
  }
}

// A stretch of the loop that an earlier pass keeps begins with the style's sustain and wheel as that pass had them
// there, and goes on with that pass's lift and centre; where the pass before had them up and centred, they are let go
// at the stop. Main A holds the sustain over 1000-3000 and bends over 1100-2900; Main B holds nothing.
TEST(LoopTake, AnEarlierPassesStretchBeginsWithThePedalAndWheelItHeldThere) {
  GenSection main_a = quarters("Main A", 2, 8, 42);
  main_a.events.insert(main_a.events.end(),
                       {{1000, 0xB8, 64, 127}, {1100, 0xE8, 0, 0x60}, {2900, 0xE8, 0, 0x40}, {3000, 0xB8, 64, 0}});
  sort_events(main_a);
  GenStyle g;
  g.sections = {main_a, quarters("Main B", 2, 8, 46)};
  const auto style = generate(g);
  using Values = std::vector<std::tuple<u64, u8, u8>>;
  struct Case {
    std::string name;
    std::optional<std::size_t> first, then;  // the section before the take, and the one asked for in the second pass
    u64 stop;                                 // in the third pass
    Values sustain, wheel;
  };
  const std::vector<Case> cases = {
      {"Main A throughout", std::nullopt, std::nullopt, 2000,
       {{1000, 64, 127}, {3000, 64, 0}}, {{1100, 0, 0x60}, {2900, 0, 0x40}}},
      {"Main B in the last pass", std::nullopt, 1, 1500,
       {{1500, 64, 127}, {3000, 64, 0}}, {{1500, 0, 0x60}, {2900, 0, 0x40}}},
      {"Main A in the last pass only", 1, 0, 2048,  // a block's start
       {{1000, 64, 127}, {2048, 64, 0}}, {{1100, 0, 0x60}, {2048, 0, 0x40}}},
  };
  for (const Case& c : cases) {
    for (const bool replace : {true, false}) {
      SCOPED_TRACE(c.name + (replace ? ", replace" : ", overdub"));
      const auto messages = loop_take(&style, quarter_song(), {.replace = replace}, [&](BandRig& rig) {
        if (c.first) rig.style.send(style_engine::to_player::SelectSection{*c.first});
        if (c.then) {
          until(rig, at_120(2, 3000));
          rig.style.send(style_engine::to_player::SelectSection{*c.then});
        }
        until(rig, at_120(3, c.stop));
      });
      const Song saved = written(messages, quarter_song(), 3840, replace);
      EXPECT_EQ(control_on(saved, 8, 64), c.sustain);
      EXPECT_EQ(control_on(saved, 8, 255), c.wheel);
    }
  }
}

}  // namespace
}  // namespace song_engine

// Sections change at bar lines: selections, intros, fills, breaks and endings with what follows each, on two
// factory styles (one in 3/4) and on generated styles for the cases they lack.

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "style-engine/tests/fixtures.h"
#include "style-engine/tests/generated.h"
#include "style-engine/tests/harness.h"
#include "tests/support/shared_files.h"

namespace style_engine {
namespace {

using namespace testing;
using learn::Action;

// These tests send messages to the style player, render audio in blocks and compare the player's
// status and the notes heard with frame positions worked out from tempo and bar length. A message
// takes effect only when a later block renders, so each check of the status comes after at least
// one block. Playing wraps a factory style with its timing for the parameterised tests, while the
// generated styles drive a bare harness. The status is read between blocks, so a section change is
// known only to the block it fell in, and the expected frame is checked against that whole block.
constexpr std::size_t kSectionsKeep = std::size_t{1} << 14;

// A factory style in a harness, with its timing.
struct Playing {
  // The style's timing has to be read from the copy, because the prepared data is moved into the
  // message. The block rendered at the end lets the player take the data before a test sends
  // anything else.
  Playing(const char* file, std::size_t buffer) : h(buffer, kSectionsKeep) {
    const auto style = load_fixture(file);
    EXPECT_TRUE(style) << file;
    auto prepared_data = prepared(*style);
    data = *prepared_data;  // a copy: the player's own goes back when replaced
    // Frames per tick at 48000 Hz, with a tempo outside 20 to 400 BPM counted as the nearer bound.
    // With 480 ticks a quarter at 120 BPM this is 2880000 / 57600 = 50.
    frames_per_tick = 60.0 * 48000.0 / (double(data.ppq) * std::clamp(data.tempo_bpm, 20.0, 400.0));
    h.part_per_strip();
    h.control.send(to_player::SetData{std::move(prepared_data)});
    h.blocks(1);
  }

  const StyleStatus& status() const { return h.control.status(); }
  u32 section() const { return status().section.load(); }
  int pending() const { return status().pending.load(); }
  // Looks the section up by name, so tests need not know a style's pattern order. A missing name
  // fails the test but still returns 0, so the rest of the test runs on with the first pattern.
  std::size_t index(const char* name) const {
    for (std::size_t i = 0; i < data.patterns.size(); ++i)
      if (data.patterns[i].name == name) return i;
    ADD_FAILURE() << "no section " << name;
    return 0;
  }
  // Kept in fractional frames, so that adding several bars does not round at each one.
  double bar() const { return double(data.bar_ticks) * frames_per_tick; }
  double length(std::size_t pattern) const { return double(data.patterns[pattern].length) * frames_per_tick; }

  // Renders until the condition holds, at most `limit` frames; returns the first frame of the block in which it
  // came true.
  std::optional<std::size_t> until(const std::function<bool()>& condition, double limit) {
    const std::size_t end = h.frame() + std::size_t(limit);
    while (h.frame() < end) {
      const std::size_t start = h.frame();
      h.blocks(1);
      if (condition()) return start;
    }
    return std::nullopt;
  }
  // Renders one block so that the status shows the action's result. While the style plays, this
  // also moves it on by a block.
  void act(Action a) {
    h.control.send(to_player::Act{a});
    h.blocks(1);
  }

  Harness h;
  StyleData data;
  double frames_per_tick = 0;
};

// The block [start, start + buffer) holds the frame, give or take one.
void expect_in_block(std::optional<std::size_t> start, double frame, std::size_t buffer) {
  ASSERT_TRUE(start);
  EXPECT_LE(double(*start), frame + 1.0);
  EXPECT_GT(double(*start + buffer), frame - 1.0);
}

// The parameters are the style file and the block size. The fixture check sits in SetUp because it
// must come before the test body, where Playing loads the file.
class Sections : public ::testing::TestWithParam<std::tuple<const char*, std::size_t>> {
 protected:
  void SetUp() override { KELVANE_REQUIRE_FIXTURES("styles"); }
  const char* file() const { return std::get<0>(GetParam()); }
  std::size_t buffer() const { return std::get<1>(GetParam()); }
};

TEST_P(Sections, ASelectionWaitsForTheNextBarLineWhilePlayingAndActsAtOnceWhenStopped) {
  Playing p(file(), buffer());
  const std::size_t main_b = p.index("Main B"), main_c = p.index("Main C");
  p.h.control.send(to_player::SelectSection{main_c});
  p.h.blocks(1);
  EXPECT_EQ(p.section(), main_c);
  EXPECT_EQ(p.pending(), -1);
  EXPECT_EQ(p.status().variation.load(), 2u);

  p.h.control.send(to_player::Start{});
  // The start is still queued here, so this frame, where the next block begins, is the style's
  // tick 0.
  const std::size_t started = p.h.frame();
  p.h.frames(std::size_t(1.3 * p.bar()));
  p.h.control.send(to_player::SelectSection{main_b});
  p.h.blocks(1);
  EXPECT_EQ(p.pending(), int(main_b));
  EXPECT_EQ(p.section(), main_c);
  // The selection came after 1.3 bars, so the next bar line is two bars from the start.
  const double line = double(started) + 2.0 * p.bar();
  expect_in_block(p.until([&] { return p.section() == main_b; }, 2.0 * p.bar()), line, buffer());
  EXPECT_EQ(p.pending(), -1);
  EXPECT_EQ(p.status().variation.load(), 1u);
  // The sounding notes end at the bar line, where Main B's first notes begin.
  std::size_t at_line = 0;
  for (u8 strip = 0; strip < 8; ++strip)
    for (const Heard& x : p.h.heard(strip))
      if (x.note_on() && std::fabs(double(x.frame) - line) <= 1.0) ++at_line;
  EXPECT_GT(at_line, 0u);
  p.h.control.send(to_player::Stop{});
  p.h.blocks(1);
  for (u8 strip = 0; strip < 8; ++strip) EXPECT_FALSE(hanging(p.h.heard(strip))) << int(strip);
}

TEST_P(Sections, AnArmedIntroPlaysThenTheVariationsMain) {
  Playing p(file(), buffer());
  const std::size_t intro_b = p.index("Intro B"), main_c = p.index("Main C");
  p.act(Action::Main(2));
  // Arming changes nothing audible while stopped: the intro waits in the status until the start
  // uses it up.
  p.act(Action::Intro(1));
  EXPECT_EQ(p.status().armed_intro.load(), 1);
  p.act(Action::Intro(1));  // the same intro again disarms it
  EXPECT_EQ(p.status().armed_intro.load(), -1);
  p.act(Action::Intro(1));
  p.h.control.send(to_player::Start{});
  const std::size_t started = p.h.frame();
  p.h.blocks(1);
  EXPECT_EQ(p.section(), intro_b);
  EXPECT_EQ(p.status().armed_intro.load(), -1);
  // The main is due after the intro's whole length, not at the first bar line within it.
  expect_in_block(p.until([&] { return p.section() == main_c; }, p.length(intro_b) + p.bar()),
                  double(started) + p.length(intro_b), buffer());
}

TEST_P(Sections, MainBDuringAnIntroOnlySetsTheVariation) {
  Playing p(file(), buffer());
  const std::size_t intro_a = p.index("Intro A"), main_b = p.index("Main B");
  p.act(Action::Intro(0));
  p.h.control.send(to_player::Start{});
  const std::size_t started = p.h.frame();
  p.h.frames(std::size_t(0.5 * p.bar()));
  EXPECT_EQ(p.section(), intro_a);
  p.act(Action::Main(1));
  EXPECT_EQ(p.status().variation.load(), 1u);
  EXPECT_EQ(p.pending(), -1);
  // Waits for any section other than the intro, so a wrong successor is reported by the check
  // below and not as a timeout.
  expect_in_block(p.until([&] { return p.section() != intro_a; }, p.length(intro_a) + p.bar()),
                  double(started) + p.length(intro_a), buffer());
  EXPECT_EQ(p.section(), main_b);
}

TEST_P(Sections, AutoFillPlaysTheFillOfTheMainPressed) {
  Playing p(file(), buffer());
  const std::size_t main_a = p.index("Main A"), fill_aa = p.index("Fill In AA"), main_b = p.index("Main B"),
                    fill_bb = p.index("Fill In BB");
  p.h.control.send(to_player::Start{});
  const double origin = double(p.h.frame());
  p.h.frames(std::size_t(0.4 * p.bar()));
  p.act(Action::Main(0));  // the current main: its fill, then back
  EXPECT_EQ(p.pending(), int(fill_aa));
  ASSERT_TRUE(p.until([&] { return p.section() == fill_aa; }, 2 * p.bar()));
  const std::size_t fill_start = p.h.frame() - buffer();
  // The fill's start is known only to a block, so it is rounded to the nearest bar line before the
  // fill's length is added. With an origin of 0 and bars of 96000 frames, a block starting at
  // 95800 gives 0.998, rounded to 1, so the fill began at 96000.
  expect_in_block(p.until([&] { return p.section() == main_a; }, p.length(fill_aa) + p.bar()),
                  origin + std::round((double(fill_start) - origin) / p.bar()) * p.bar() + p.length(fill_aa), buffer());
  // Going to another main plays the fill of the main being entered, not of the one being left. The
  // limit covers the wait for the bar line as well as the fill.
  p.act(Action::Main(1));
  EXPECT_EQ(p.pending(), int(fill_bb));
  ASSERT_TRUE(p.until([&] { return p.section() == main_b; }, p.length(fill_bb) + 2 * p.bar()));

  // Auto fill off: the current main again does nothing; another main is selected directly.
  p.h.control.send(to_player::InputSettings{1, 1, 0, 0, 54});
  p.act(Action::Main(1));
  EXPECT_EQ(p.pending(), -1);
  p.act(Action::Main(0));
  EXPECT_EQ(p.pending(), int(main_a));
  ASSERT_TRUE(p.until([&] { return p.section() == main_a; }, 2 * p.bar()));
}

TEST_P(Sections, FillBreakAndEnding) {
  Playing p(file(), buffer());
  const std::size_t main_c = p.index("Main C"), fill_cc = p.index("Fill In CC"), fill_ba = p.index("Fill In BA"),
                    ending_a = p.index("Ending A");
  // Sent ahead of the start, since a selection acts at once only while stopped; after it, the
  // section would change at a bar line.
  p.h.control.send(to_player::SelectSection{main_c});
  p.h.control.send(to_player::Start{});
  p.h.frames(std::size_t(0.2 * p.bar()));
  p.act(Action::Fill());
  EXPECT_EQ(p.pending(), int(fill_cc));
  ASSERT_TRUE(p.until([&] { return p.section() == fill_cc; }, 2 * p.bar()));
  ASSERT_TRUE(p.until([&] { return p.section() == main_c; }, p.length(fill_cc) + p.bar()));
  p.act(Action::Break());
  EXPECT_EQ(p.pending(), int(fill_ba));
  ASSERT_TRUE(p.until([&] { return p.section() == fill_ba; }, 2 * p.bar()));
  ASSERT_TRUE(p.until([&] { return p.section() == main_c; }, p.length(fill_ba) + p.bar()));
  p.act(Action::Ending(0));
  EXPECT_EQ(p.pending(), int(ending_a));
  ASSERT_TRUE(p.until([&] { return p.section() == ending_a; }, 2 * p.bar()));
  const std::size_t ending_start = p.h.frame() - buffer();
  // No stop is sent: the ending stops the player when its length has run out.
  const auto stopped = p.until([&] { return !p.status().playing.load(); }, p.length(ending_a) + p.bar());
  ASSERT_TRUE(stopped);
  // Both the start and the stop of the ending are known only to a block, hence a tolerance in
  // buffers.
  EXPECT_NEAR(double(*stopped), double(ending_start) + p.length(ending_a), double(2 * buffer()) + 1.0);
  // Once stopped, the player shows the variation's main again and not the ending.
  EXPECT_EQ(p.section(), main_c);
  for (u8 strip = 0; strip < 8; ++strip) EXPECT_FALSE(hanging(p.h.heard(strip))) << int(strip);
}

TEST_P(Sections, UpdatedDataKeepsSectionAndPosition) {
  Playing p(file(), buffer());
  const std::size_t main_d = p.index("Main D");
  p.h.control.send(to_player::SelectSection{main_d});
  p.h.control.send(to_player::Start{});
  p.h.frames(std::size_t(1.5 * p.bar()));
  const u64 before = p.status().position.load();
  p.h.control.send(to_player::UpdateData{prepared(*load_fixture(file()))});
  p.h.blocks(1);
  EXPECT_EQ(p.section(), main_d);
  EXPECT_TRUE(p.status().playing.load());
  // The position should advance by just the one block rendered, for example 1000 / 50 = 20 ticks.
  // The tolerance of one tick is for the position being a whole number.
  EXPECT_NEAR(double(p.status().position.load()), double(before) + double(buffer()) / p.frames_per_tick, 1.0);
  p.h.control.collect_garbage();
  p.h.frames(std::size_t(p.bar()));
  p.h.control.send(to_player::Stop{});
  p.h.blocks(1);
  for (u8 strip = 0; strip < 8; ++strip) EXPECT_FALSE(hanging(p.h.heard(strip))) << int(strip);
}

// Each test runs six times, once for every pairing of the two styles with the three block sizes.
INSTANTIATE_TEST_SUITE_P(Styles, Sections,
                         ::testing::Combine(::testing::Values("16beat.S556.prs", "JazzWaltzMed.S351.sst"),
                                            ::testing::Values(std::size_t{64}, std::size_t{256}, std::size_t{1000})));

TEST(GeneratedSections, ABreakWithoutTheVariationsMainGoesToTheFirstMain) {
  GenStyle g;
  g.sections = {beats("Main C", 1, 42), beats("Main B", 1, 44), beats("Fill In BA", 1, 46)};
  Harness h(256, kSectionsKeep);
  h.control.send(to_player::SetData{prepared(generate(g))});
  h.control.send(to_player::Start{});
  h.blocks(1);
  EXPECT_EQ(h.control.status().section.load(), 1u);  // Main B is the first present of A-D
  EXPECT_EQ(h.control.status().variation.load(), 0u);
  h.control.send(to_player::Act{Action::Break()});
  // Bars last 96000 frames here, so the break fills the second bar and this ends about halfway
  // through the third, with Main B playing again.
  h.frames(2 * 96000 + 96000 / 2);
  EXPECT_EQ(h.control.status().section.load(), 1u);  // back after the break's bar
  std::vector<u8> keys;
  // Repeats of a key in a row are folded into one, so the list shows the order of sections by the
  // key each one plays.
  for (const Heard& x : h.heard(0))
    if (x.note_on() && (keys.empty() || keys.back() != x.event.data1)) keys.push_back(x.event.data1);
  EXPECT_EQ(keys, (std::vector<u8>{44, 46, 44}));
}

TEST(GeneratedSections, WithoutAnyMainSectionsRepeatAndStoppingKeepsTheSection) {
  GenStyle g;
  g.sections = {beats("Intro A", 1, 42), beats("Fill In AA", 1, 44), beats("Ending A", 1, 46)};
  Harness h(256, kSectionsKeep);
  h.control.send(to_player::SetData{prepared(generate(g))});
  h.control.send(to_player::SelectSection{1});
  h.control.send(to_player::Start{});
  h.frames(96000 + 96000 / 2);
  EXPECT_EQ(h.control.status().section.load(), 1u);  // the fill again
  h.control.send(to_player::Act{Action::Main(1)});     // absent: nothing
  h.control.send(to_player::Act{Action::Ending(0)});
  // The ending waits for the bar line at 192000 and lasts until 288000, and rendering goes on to
  // 336000. With no main to return to, the section stays on the ending.
  h.frames(96000 * 2);
  EXPECT_FALSE(h.control.status().playing.load());
  EXPECT_EQ(h.control.status().section.load(), 2u);
  EXPECT_FALSE(hanging(h.heard(0)));
}

TEST(GeneratedSections, ATinyPatternAt400BpmLoopsAtMost64TimesABlock) {
  GenStyle g;
  // The pattern is one tick long and its note off falls on the loop point itself, so each pass
  // must still release its note.
  g.sections = {{"Main A", 1, {{0, 0x98, 36, 100}, {1, 0x88, 36, 0}}}};
  for (const std::size_t buffer : {64u, 256u, 1000u}) {
    SCOPED_TRACE(buffer);
    Harness h(buffer, kSectionsKeep);
    h.control.send(to_player::SetData{prepared(generate(g))});
    h.control.send(to_player::Tempo{400.0});
    h.control.send(to_player::Start{});
    h.frames(12000);
    // One tick is 15 frames: a block of 1000 holds 66 loops, of which 64 play.
    std::size_t notes = 0;
    for (const Heard& x : h.heard(0)) notes += x.note_on();
    const std::size_t blocks = 12000 / buffer + (12000 % buffer != 0);
    // The most loop starts a block can hold is its size over 15, rounded up: 5 for 64 frames, 18
    // for 256, and 67 cut to 64 for 1000. The lower bound rounds down instead, to 4, 17 and 64, so
    // at 1000 frames the count must be exactly 12 * 64 = 768.
    const std::size_t per_block = std::min<std::size_t>(64, (buffer + 14) / 15);
    EXPECT_LE(notes, blocks * per_block);
    EXPECT_GE(notes, blocks * std::min<std::size_t>(64, buffer / 15));
    h.control.send(to_player::Stop{});
    h.blocks(1);
    EXPECT_FALSE(hanging(h.heard(0)));
  }
}

}  // namespace
}  // namespace style_engine

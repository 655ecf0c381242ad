// Nothing hangs whatever happens while a style plays, and the metronome clicks on the beats of any metre.

#include <algorithm>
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

constexpr std::size_t kPlayingKeep = std::size_t{1} << 15;

// Left-hand chords that the fingered modes read, one per beat in turn.
const std::vector<std::vector<u8>> LEFT_HAND = {{36, 40, 43}, {41, 45, 48}, {43, 47, 50, 53}, {33, 36, 40, 43},
                                                {38, 41, 45}, {36, 37, 38}, {40, 44, 47}};

TEST(NothingHangs, AfterSwitchesMutesUpdatesOutputChangesAndStop) {
  KELVANE_REQUIRE_FIXTURES("styles");
  for (const std::size_t buffer : {64u, 256u, 1000u}) {
    SCOPED_TRACE(buffer);
    Harness h(buffer, kPlayingKeep);
    const auto style = load_fixture("16beat.S556.prs");
    ASSERT_TRUE(style);
    auto data = prepared(*style);
    const double beat = double(data->ppq) * 60.0 * 48000.0 / (double(data->ppq) * data->tempo_bpm);
    h.part_per_strip();
    h.control.send(to_player::InputSettings{1, 0, 1, chord::FINGERED, 54});
    h.control.send(to_player::SetData{std::move(data)});
    h.control.send(to_player::Start{});

    using Step = std::function<void()>;
    const std::vector<std::pair<double, Step>> script = {
        {2.0, [&] { h.control.send(to_player::SelectSection{1}); }},
        {5.0, [&] { h.control.send(to_player::PartMutes{0x0C}); }},
        {7.0, [&] { h.control.send(to_player::PartMutes{0x00}); }},
        {9.0, [&] { h.control.send(to_player::UpdateData{prepared(*style)}); }},
        {10.5, [&] { h.control.send(to_player::PartOutput{12, 1, 9, 3}); }},
        {11.0, [&] { h.control.send(to_player::Act{Action::Fill()}); }},
        {14.5, [&] { h.control.send(to_player::Act{Action::Main(3)}); }},
        {15.5, [&] { h.control.send(to_player::InputSettings{0, 0, 1, chord::FINGERED, 54}); }},
        {17.5, [&] { h.control.send(to_player::InputSettings{1, 0, 1, chord::FINGERED, 54}); }},
        {21.0, [&] { h.control.send(to_player::SelectSection{5}); }},
    };
    std::size_t next = 0;
    const std::vector<u8>* held = nullptr;
    for (int b = 0; b < 28; ++b) {
      for (; next < script.size() && script[next].first <= b; ++next) script[next].second();
      if (held)
        for (u8 key : *held) h.midi(0x80, key, 0);
      held = &LEFT_HAND[std::size_t(b) % LEFT_HAND.size()];
      for (u8 key : *held) h.midi(0x90, key, 90);
      h.frames(std::size_t(beat));
      h.control.collect_garbage();
    }
    const std::size_t stopped = h.frame();
    h.control.send(to_player::Stop{});
    h.blocks(2);

    for (u8 strip = 0; strip < 16; ++strip) {
      const auto heard = h.heard(strip);
      EXPECT_FALSE(hanging(heard)) << "strip " << int(strip);
    }
    // Controller 64 = 0 on every part's output after the stop.
    for (u8 part = 0; part < 8; ++part) {
      const u8 strip = part == 4 ? 9 : part;
      const u8 channel = part == 4 ? 3 : u8(8 + part);
      bool pedal = false;
      for (const Heard& x : h.heard_from(strip, stopped))
        pedal |= x.event.status == (0xB0 | channel) && x.event.data1 == 64 && x.event.data2 == 0;
      EXPECT_TRUE(pedal) << "part " << int(part);
    }
  }
}

TEST(NothingHangs, StopCentresABentPartOnly) {
  GenStyle g;
  g.sections = {{"Main A", 1920, {{0, 0x98, 36, 100}, {0, 0x9A, 48, 90}, {100, 0xEA, 0x10, 0x50}, {960, 0x88, 36, 0}}}};
  Harness h(256, kPlayingKeep);
  h.control.send(to_player::SetData{prepared(generate(g))});
  h.control.send(to_player::Start{});
  h.frames(30000);
  const std::size_t stopped = h.frame();
  h.control.send(to_player::Stop{});
  h.blocks(1);
  std::vector<u8> bends;
  for (const Heard& x : h.heard_from(0, stopped))
    if (x.kind() == 0xE0) {
      bends.push_back(x.channel());
      EXPECT_EQ(x.event.data1, 0);
      EXPECT_EQ(x.event.data2, 64);
    }
  EXPECT_EQ(bends, (std::vector<u8>{10}));
  // A second stop sends no bend.
  h.control.send(to_player::Start{});
  h.frames(1000);
  const std::size_t again = h.frame();
  h.control.send(to_player::Stop{});
  h.blocks(1);
  for (const Heard& x : h.heard_from(0, again)) EXPECT_NE(x.kind(), 0xE0);
}

// Whether a strip's channel is left with a pedal down or the wheel off centre by what it heard.
struct Left {
  bool pedal_down = false;
  bool bent = false;
};
Left left_at(const Harness& h, u8 strip, u8 channel) {
  std::array<bool, 3> down{};
  Left left;
  for (const Heard& x : h.heard(strip)) {
    if (x.channel() != channel) continue;
    if (x.kind() == 0xB0)
      if (const auto pedal = engine::event::pedal_index(x.event.data1)) down[*pedal] = x.event.data2 >= 64;
    if (x.kind() == 0xE0) left.bent = !(x.event.data1 == 0 && x.event.data2 == 64);
  }
  left.pedal_down = down[0] || down[1] || down[2];
  return left;
}

// Whenever the player leaves where its pattern put them (another section, a stop, a mute), it lifts a part's pedals
// and centres its wheel; a part sent to another output gets the same at its old one. A style without them gets
// nothing but the stop's sustain.
TEST(PedalsAndWheel, AreLetGoWhenThePlayerLeavesWhereThePatternPutThem) {
  struct Case {
    std::string name;
    std::function<void(Harness&)> action;  // half a beat into the intro
    double after;                          // seconds rendered after it
  };
  const std::vector<Case> cases = {
      {"the intro's end, into Main A", [](Harness&) {}, 2.0},
      {"stop", [](Harness& h) { h.control.send(to_player::Stop{}); }, 0.5},
      {"a mute", [](Harness& h) { h.control.send(to_player::PartMutes{0x04}); }, 0.5},
      {"another output", [](Harness& h) { h.control.send(to_player::PartOutput{10, 1, 3, 10}); }, 0.5},
      {"the output switched off", [](Harness& h) { h.control.send(to_player::PartOutput{10, 0, 2, 10}); }, 0.5},
  };
  for (const bool controls : {true, false}) {
    // The bass (part 2) bends across the intro's bar line with every pedal down; the main does not touch them.
    GenStyle g;
    g.sections = {beats("Intro A", 1, 36), beats("Main A", 1, 38)};
    for (auto& section : g.sections)
      for (auto& e : section.events) e[1] += 2;  // part 0 to part 2
    if (controls) {
      auto& intro = g.sections[0].events;
      intro.insert(intro.end(), {{100, 0xBA, 64, 127}, {100, 0xBA, 66, 127}, {100, 0xBA, 67, 127}, {200, 0xEA, 0, 0x30}});
      std::stable_sort(intro.begin(), intro.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (controls ? "" : ", a style without pedals or bends"));
      Harness h(256, kPlayingKeep);
      h.part_per_strip();
      h.control.send(to_player::SetData{prepared(generate(g))});
      h.control.send(to_player::SelectSection{0});
      h.control.send(to_player::Start{});
      h.seconds(0.5);
      ASSERT_EQ(left_at(h, 2, 10).pedal_down, controls);
      c.action(h);
      h.seconds(c.after);
      const Left left = left_at(h, 2, 10);
      EXPECT_FALSE(left.pedal_down);
      EXPECT_FALSE(left.bent);
      if (controls) continue;
      for (u8 strip = 0; strip < 16; ++strip)
        for (const Heard& x : h.heard(strip)) {
          const bool pedal = x.kind() == 0xB0 && engine::event::pedal_index(x.event.data1);
          EXPECT_FALSE(x.kind() == 0xE0 || (pedal && (x.event.data1 != 64 || x.event.data2 != 0)))
              << "strip " << int(strip) << ": " << std::hex << int(x.event.status) << " " << int(x.event.data1);
        }
    }
  }
}

// A section started again from its top by a request lets go of what the cut pass left, as another section does;
// its own loop at its end keeps the pattern's pedals and wheel, which the pattern lets go of itself. A request that
// falls due at that loop point cuts nothing: it is the loop, and keeps them too.
TEST(PedalsAndWheel, AreLetGoWhenASectionStartsAgainByARequest) {
  struct Case {
    std::string name;
    std::function<void(Harness&)> setup;    // before the start
    std::function<void(Harness&)> request;  // at the request tick
    u64 request_tick;
    u64 restart_tick;  // where Main A starts again
    bool lets_go;
  };
  const auto again = [](Harness& h) { h.control.send(to_player::SelectSection{0}); };
  const std::vector<Case> cases = {
      {"Main A selected again", [](Harness&) {}, again, 1700, 1920, true},
      {"Fill, then Main A again with auto fill off",
       [](Harness& h) { h.control.send(to_player::InputSettings{1, 1, 0, 0, 54}); },
       [](Harness& h) {
         h.control.send(to_player::Act{Action::Fill()});
         h.control.send(to_player::Act{Action::Main(0)});
       },
       1700, 1920, true},
      {"Main A selected again while recording", [](Harness& h) { h.control.send(to_player::Record{0, 8}); }, again,
       1700, 1920, true},
      {"Main A selected again in its last bar, due where it loops", [](Harness&) {}, again, 3000, 3840, false},
      {"Main A selected again in its last bar while recording",
       [](Harness& h) { h.control.send(to_player::Record{0, 8}); }, again, 3000, 3840, false},
      {"its own loop, nothing requested", [](Harness&) {}, [](Harness&) {}, 3000, 3840, false},
  };
  // Main A, two bars: the bass (part 2) puts every pedal down and bends at 1500-1600, and lets go of them at 300.
  GenStyle g;
  g.sections = {pedalled_bass(), beats("Fill In AA", 1, 44)};
  constexpr std::size_t FRAMES_PER_TICK = 50;  // 120 BPM at 48000 Hz
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(256, kPlayingKeep);
    h.part_per_strip();
    c.setup(h);
    h.control.send(to_player::SetData{prepared(generate(g))});
    h.control.send(to_player::Start{});
    h.frames(c.request_tick * FRAMES_PER_TICK);
    ASSERT_TRUE(left_at(h, 2, 10).pedal_down);
    ASSERT_TRUE(left_at(h, 2, 10).bent);
    c.request(h);
    // Past the restart, before the pattern's own release at 300.
    const std::size_t restart = c.restart_tick * FRAMES_PER_TICK;
    h.frames(restart + 100 * FRAMES_PER_TICK - h.frame());
    EXPECT_EQ(h.control.status().section.load(), 0u);
    const Left left = left_at(h, 2, 10);
    EXPECT_EQ(left.pedal_down, !c.lets_go);
    EXPECT_EQ(left.bent, !c.lets_go);
    // Let go of at the restart itself: every pedal and the wheel, once each.
    std::vector<std::pair<u8, u8>> let_go;
    for (const Heard& x : h.heard_from(2, restart - 1))
      if (x.frame <= restart + 1 && x.channel() == 10 && (x.kind() == 0xB0 || x.kind() == 0xE0))
        let_go.emplace_back(x.event.data1, x.event.data2);
    if (c.lets_go) EXPECT_EQ(let_go, (std::vector<std::pair<u8, u8>>{{64, 0}, {66, 0}, {67, 0}, {0, 0x40}}));
    else EXPECT_TRUE(let_go.empty());
  }
}

// A style edit that takes away the playing section sends the player to the first main: that lets go of the pedals
// and wheel the section left, as another section does, once each. An edit that keeps it keeps them.
TEST(PedalsAndWheel, AreLetGoWhenAStyleEditRemovesThePlayingSection) {
  GenStyle with, without;
  with.sections = {beats("Main A", 1, 36), pedalled_bass("Main B")};
  without.sections = {beats("Main A", 1, 36)};
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "Main B removed" : "Main B kept");
    Harness h(256, kPlayingKeep);
    h.part_per_strip();
    h.control.send(to_player::SetData{prepared(generate(with))});
    h.control.send(to_player::SelectSection{1});
    h.control.send(to_player::Start{});
    h.frames(1700 * 50);  // tick 1700 at 120 BPM: the pedals down and the wheel bent since 1500-1600
    ASSERT_TRUE(left_at(h, 2, 10).pedal_down);
    ASSERT_TRUE(left_at(h, 2, 10).bent);
    const std::size_t edited = h.frame();
    h.control.send(to_player::UpdateData{prepared(generate(removed ? without : with))});
    h.blocks(1);
    EXPECT_EQ(h.control.status().section.load(), removed ? 0u : 1u);
    std::vector<std::pair<u8, u8>> let_go;
    for (const Heard& x : h.heard_from(2, edited))
      if (x.channel() == 10 && (x.kind() == 0xB0 || x.kind() == 0xE0))
        let_go.emplace_back(x.event.data1, x.event.data2);
    if (removed) EXPECT_EQ(let_go, (std::vector<std::pair<u8, u8>>{{64, 0}, {66, 0}, {67, 0}, {0, 0x40}}));
    else EXPECT_TRUE(let_go.empty());
    h.seconds(1.0);
    const Left left = left_at(h, 2, 10);
    EXPECT_EQ(left.pedal_down, !removed);
    EXPECT_EQ(left.bent, !removed);
    h.control.collect_garbage();
  }
}

// The clicks on the metronome part (part 7 on strip 7, its own notes muted): frame, key.
std::vector<std::pair<std::size_t, u8>> clicks(const Harness& h) {
  std::vector<std::pair<std::size_t, u8>> out;
  for (const Heard& x : h.heard(7))
    if (x.note_on()) out.push_back({x.frame, x.event.data1});
  return out;
}

void expect_clicks(const std::vector<std::pair<std::size_t, u8>>& got, double origin, double frames_per_tick,
                   u64 beat, u64 bar, std::size_t count) {
  ASSERT_GE(got.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const u64 tick = i * beat;
    EXPECT_NEAR(double(got[i].first), std::floor(origin + double(tick) * frames_per_tick + 0.000001), 1.0) << i;
    EXPECT_EQ(got[i].second, tick % bar == 0 ? 90 : 91) << i;
  }
}

struct Metre {
  const char* name;
  u8 numerator, power;
  u64 beat, bar;
};

TEST(Metronome, ClicksEveryBeatAccentingTheBar) {
  const Metre metres[] = {{"4/4", 4, 2, 480, 1920}, {"3/8", 3, 3, 240, 720}, {"6/8", 6, 3, 480, 1440},
                          {"2/2", 2, 1, 480, 1920}};
  for (const Metre& m : metres) {
    SCOPED_TRACE(m.name);
    GenStyle g;
    g.numerator = m.numerator;
    g.denominator_power = m.power;
    g.sections = {beats("Main A", 3, 42, m.bar, m.beat)};
    Harness h(256, kPlayingKeep);
    h.part_per_strip();
    h.control.send(to_player::PartMutes{0x80});
    h.control.send(to_player::Metronome{1, 15, 90, 91, 100});
    h.control.send(to_player::SetData{prepared(generate(g))});
    h.control.send(to_player::Start{});
    h.frames(std::size_t(50.0 * double(m.bar) * 4));  // four bars at 120 BPM, the pattern looping after three
    expect_clicks(clicks(h), 0.0, 50.0, m.beat, m.bar, 4 * m.bar / m.beat);
  }
}

TEST(Metronome, ThreeFourOfAFactoryStyle) {
  KELVANE_REQUIRE_FIXTURES("styles");
  Harness h(1000, kPlayingKeep);
  const auto style = load_fixture("JazzWaltzMed.S351.sst");
  ASSERT_TRUE(style);
  auto data = prepared(*style);
  ASSERT_EQ(data->bar_ticks, 3u * data->ppq);
  const double frames_per_tick = 60.0 * 48000.0 / (double(data->ppq) * data->tempo_bpm);
  const u64 bar = data->bar_ticks, beat = data->ppq;
  h.part_per_strip();
  h.control.send(to_player::PartMutes{0x80});
  h.control.send(to_player::Metronome{1, 15, 90, 91, 100});
  h.control.send(to_player::SetData{std::move(data)});
  h.control.send(to_player::Start{});
  h.frames(std::size_t(double(bar) * frames_per_tick * 2.5));
  expect_clicks(clicks(h), 0.0, frames_per_tick, beat, bar, 7);
}

TEST(Metronome, SwitchingItOffEndsTheClick) {
  GenStyle g;
  g.sections = {beats("Main A", 2)};
  Harness h(256, kPlayingKeep);
  h.part_per_strip();
  h.control.send(to_player::Metronome{1, 14, 90, 91, 100});  // part 6, strip 6
  h.control.send(to_player::SetData{prepared(generate(g))});
  h.control.send(to_player::Start{});
  h.frames(30000);  // within the second beat
  const std::size_t off = h.frame();
  h.control.send(to_player::Metronome{0, 0, 0, 0, 0});
  h.frames(48000);
  const auto heard = h.heard(6);
  ASSERT_FALSE(heard.empty());
  EXPECT_TRUE(heard.back().note_off());
  EXPECT_EQ(heard.back().frame, off);
  EXPECT_EQ(heard.back().event.data1, 91);
  EXPECT_FALSE(hanging(heard));
}

}  // namespace
}  // namespace style_engine

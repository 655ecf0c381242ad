#include "common/held_controls.h"

#include <array>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/controller_presses.h"
#include "common/midi_event.h"
#include "common/passed_presses.h"
#include "common/tests/controller_runs.h"

namespace engine::event {
namespace {

using Sent = std::vector<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>>;

Sent released(HeldControls controls, bool sustain_anyway = false) {
  Sent sent;
  controls.release([&](std::uint8_t k, std::uint8_t d1, std::uint8_t d2) { sent.emplace_back(k, d1, d2); },
                   sustain_anyway);
  return sent;
}

TEST(HeldControls, APedalIsHeldUntilItIsFullyUpAndTheWheelUntilTheCentre) {
  HeldControls c;
  c.follow(0xB3, 64, 127);
  c.follow(0xB3, 66, 100);
  c.follow(0xB3, 66, 40);  // half up: still held
  c.follow(0xB3, 67, 127);
  c.follow(0xB3, 67, 0);
  c.follow(0xE3, 0x00, 0x70);
  EXPECT_EQ(released(c), (Sent{{0xB0, 64, 0}, {0xB0, 66, 0}, {0xE0, 0, 0x40}}));

  HeldControls up;
  up.follow(0xB3, 64, 127);
  up.follow(0xB3, 64, 0);
  up.follow(0xE3, 0x00, 0x70);
  up.follow(0xE3, 0x00, 0x40);
  EXPECT_TRUE(released(up).empty());
  EXPECT_EQ(released(up, true), (Sent{{0xB0, 64, 0}}));
}

// Whatever a release sends and in whatever order it was told, it goes out in one order: the note-offs, the pedals'
// lifts, the wheel's centre, then all sound off, reset all controllers and all notes off.
TEST(ChannelRelease, SendsAChannelsReleaseInOneOrder) {
  struct Case {
    const char* name;
    std::function<void(ChannelRelease&)> tell;
    bool notes;
    Sent sent;
  };
  const Case cases[] = {
      {"nothing", [](ChannelRelease&) {}, false, {}},
      {"everything, told backwards",
       [](ChannelRelease& r) {
         r.set(123);
         r.set(121);
         r.set(120);
         r.centre();
         r.set(67, 10);
         r.lift(1);
         r.set(64);
       },
       true,
       {{0x80, 60, 0},
        {0xB0, 64, 0},
        {0xB0, 66, 0},
        {0xB0, 67, 10},
        {0xE0, 0x00, 0x40},
        {0xB0, 120, 0},
        {0xB0, 121, 0},
        {0xB0, 123, 0}}},
      {"the last value of a controller counts",
       [](ChannelRelease& r) {
         r.set(64, 30);
         r.set(64, 0);
         r.set(123, 5);
       },
       false,
       {{0xB0, 64, 0}, {0xB0, 123, 5}}},
      {"the centre before all notes off",
       [](ChannelRelease& r) {
         r.set(123);
         r.centre();
       },
       false,
       {{0xE0, 0x00, 0x40}, {0xB0, 123, 0}}},
  };
  for (const Case& c : cases) {
    ChannelRelease release;
    c.tell(release);
    Sent sent;
    const auto out = [&](std::uint8_t k, std::uint8_t d1, std::uint8_t d2) { sent.emplace_back(k, d1, d2); };
    release.send(
        [&] {
          if (c.notes) out(0x80, 60, 0);
        },
        out);
    EXPECT_EQ(sent, c.sent) << c.name;
  }
  ChannelRelease other;
  EXPECT_FALSE(other.set(7)) << "only the pedals and the all-off controllers";
  EXPECT_FALSE(other.set(65));
  Sent sent;
  other.send([&](std::uint8_t k, std::uint8_t d1, std::uint8_t d2) { sent.emplace_back(k, d1, d2); });
  EXPECT_TRUE(sent.empty());
}

TEST(PedalPress, FollowsOnePressThroughItsLift) {
  struct Case {
    const char* name;
    std::uint8_t start;
    std::vector<std::uint8_t> values;
    std::vector<bool> continues;
    std::vector<std::uint8_t> before = {};  // the pedal's values before, while no press was followed
  };
  const Case cases[] = {
      {"a lift in steps", 127, {100, 60, 40, 0, 20}, {true, true, true, true, false}},
      {"pressed again after going below 40", 127, {60, 30, 90, 0}, {true, true, false, false}},
      {"half down, then up", 40, {20, 0}, {true, true}},
      {"half down, then a new press", 40, {64}, {false}},
      {"already up", 0, {127, 0}, {false, false}},
      {"a half lift that stays above 40 and goes down again", 127, {60, 127, 41, 90, 0},
       {true, true, true, true, true}},
      {"pressed again after a lift just below 40", 127, {39, 64}, {true, false}},
      {"a switch pedal pressed again after a lift that went unheard", 127, {127, 0}, {false, false}},
      {"followed from half way up a press seen before", 60, {100, 0}, {true, true}, {127}},
      {"followed from half way down from 0 seen before", 60, {100, 0}, {false, false}, {0}},
  };
  for (const Case& c : cases) {
    PedalPress press;
    for (const std::uint8_t value : c.before) EXPECT_FALSE(press.continues(value)) << c.name << ": nothing followed";
    press.begin(c.start);
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(press.continues(c.values[i]), c.continues[i]) << c.name << ", value " << int(c.values[i]);
  }
}

TEST(ControlTrail, ALiftAndTheCentreReachEveryPlaceThePressAndTheBendWent) {
  using Trail = ControlTrail<3>;
  Trail trail;
  // Each place missed: output, channel, and the data it gets.
  using Missed = std::vector<std::tuple<std::size_t, std::uint8_t, std::uint8_t, std::uint8_t>>;
  Missed missed;
  const auto follow = [&](std::uint8_t status, std::uint8_t d1, std::uint8_t d2, const Trail::Places& sent) {
    missed.clear();
    trail.follow(status, d1, d2, sent, [&](std::size_t o, std::uint8_t c, std::uint8_t m1, std::uint8_t m2) {
      missed.emplace_back(o, c, m1, m2);
    });
    return missed;
  };

  // The sustain goes down at output 0 channel 2, the wheel is bent there; then both move to output 2 channel 5.
  EXPECT_TRUE(follow(0xB0, 64, 127, Trail::at(0, 2)).empty());
  EXPECT_TRUE(follow(0xE0, 0, 0x70, Trail::at(0, 2)).empty());
  EXPECT_TRUE(follow(0xB0, 64, 110, Trail::at(2, 5)).empty());  // still down: a press goes only where it is sent
  EXPECT_TRUE(follow(0xE0, 0, 0x60, Trail::at(2, 5)).empty());
  // A lift in steps reaches both places at every step until 0, each at its value; then the trail is empty.
  EXPECT_EQ(follow(0xB0, 64, 40, Trail::at(1, 0)), (Missed{{0, 2, 64, 40}, {2, 5, 64, 40}}));
  EXPECT_EQ(follow(0xB0, 64, 0, Trail::at(2, 5)), (Missed{{0, 2, 64, 0}, {1, 0, 64, 0}}));
  EXPECT_TRUE(follow(0xB0, 64, 0, Trail::at(1, 1)).empty());
  // Other pedals, controllers and messages are not the sustain's.
  EXPECT_TRUE(follow(0xB0, 66, 0, Trail::at(1, 1)).empty());
  EXPECT_TRUE(follow(0xB0, 1, 0, Trail::at(1, 1)).empty());
  EXPECT_TRUE(follow(0x80, 64, 0, Trail::at(1, 1)).empty());
  // The centre reaches both places the wheel was bent at, once; a wheel at rest off it reaches them as the exact
  // centre.
  EXPECT_EQ(follow(0xE0, 0x40, 0x3F, Trail::at(1, 1)), (Missed{{0, 2, 0x00, 0x40}, {2, 5, 0x00, 0x40}}));
  EXPECT_TRUE(follow(0xE0, 0, 0x40, Trail::at(1, 1)).empty());

  // A pedal pressed again before it was fully up keeps its earlier places.
  follow(0xB0, 67, 127, Trail::at(0, 0));
  follow(0xB0, 67, 30, Trail::at(0, 0));
  follow(0xB0, 67, 127, Trail::at(0, 1));
  EXPECT_EQ(follow(0xB0, 67, 0, Trail::at(2, 0)), (Missed{{0, 0, 67, 0}, {0, 1, 67, 0}}));
  // Forgetting the pedals' places keeps the wheel's.
  follow(0xB0, 64, 127, Trail::at(0, 0));
  follow(0xE0, 0, 0x10, Trail::at(0, 0));
  trail.forget_pedals();
  EXPECT_TRUE(follow(0xB0, 64, 0, Trail::at(1, 0)).empty());
  EXPECT_EQ(follow(0xE0, 0, 0x40, Trail::at(1, 0)), (Missed{{0, 0, 0x00, 0x40}}));
}

TEST(PassedPresses, AReleaseGoesOnWhereItsPressWent) {
  PassedPresses passed;
  passed.passed(0x92, 60, 100);  // a key held through
  passed.passed(0xB0, 64, 127);  // the sustain pressed through
  passed.passed(0x90, 62, 100);
  passed.passed(0x80, 62, 0);  // a key let go through

  EXPECT_TRUE(passed.goes_on(0x92, 60, 0));
  EXPECT_FALSE(passed.goes_on(0x82, 60, 0)) << "its note-off went on once";
  EXPECT_FALSE(passed.goes_on(0x80, 62, 0));
  EXPECT_FALSE(passed.goes_on(0x91, 60, 0)) << "another channel's key";

  EXPECT_TRUE(passed.goes_on(0xB0, 64, 120)) << "the same press";
  EXPECT_TRUE(passed.goes_on(0xB0, 64, 50));
  EXPECT_TRUE(passed.goes_on(0xB0, 64, 0));
  EXPECT_FALSE(passed.goes_on(0xB0, 64, 127)) << "a new press is the filter's";

  passed.passed(0xB0, 66, 127);
  passed.passed(0xB0, 66, 30);
  EXPECT_FALSE(passed.goes_on(0xB0, 66, 100)) << "pressed again after going below 40";
  EXPECT_FALSE(passed.goes_on(0xB0, 66, 60)) << "the lift of the filter's press";
  EXPECT_TRUE(passed.goes_on(0xB0, 66, 0)) << "its 0 goes on all the same: the press left 30 where it went";
  EXPECT_FALSE(passed.goes_on(0xB0, 66, 0)) << "once";

  // A controller that went past fully up owes nothing; one the filter took before anything went past neither.
  passed.passed(0xB1, 1, 90);
  passed.passed(0xB1, 1, 0);
  EXPECT_FALSE(passed.goes_on(0xB1, 1, 0));
  EXPECT_FALSE(passed.goes_on(0xB1, 2, 0));

  passed.passed(0x95, 70, 90);
  EXPECT_FALSE(passed.goes_on(0x95, 70, 90)) << "struck again: the new note is the filter's";
  EXPECT_FALSE(passed.goes_on(0x85, 70, 0));
}

TEST(PassedPresses, ALookAheadAnswersAsGoesOnWithoutFollowing) {
  PassedPresses passed;
  passed.passed(0x92, 60, 100);
  passed.passed(0xB0, 64, 127);
  const struct {
    std::uint8_t status, data1, data2;
    bool goes_on;
  } steps[] = {{0x92, 60, 0, true},   {0x82, 60, 0, false}, {0xB0, 64, 30, true},
               {0xB0, 64, 100, false}, {0xB0, 64, 0, true},  {0xB0, 64, 0, false}, {0x92, 61, 0, false}};
  for (const auto& s : steps) {
    EXPECT_EQ(passed.would_go_on(s.status, s.data1, s.data2), s.goes_on) << int(s.status) << " " << int(s.data2);
    EXPECT_EQ(passed.would_go_on(s.status, s.data1, s.data2), s.goes_on) << "looking follows nothing";
    EXPECT_EQ(passed.goes_on(s.status, s.data1, s.data2), s.goes_on);
  }
}

// A press is a value of 64 or more after one below 40, or the first value of a controller; the rest of a press, a
// half lift and the lift are none.
TEST(ControllerPresses, APressIsAValueThatCrosses64FromWellBelow) {
  struct Message {
    std::uint8_t status, data1, data2;
    bool pressed;
  };
  struct Case {
    const char* name;
    std::vector<Message> messages;
  };
  const Case cases[] = {
      {"a switch pedal, twice",
       {{0xB0, 64, 127, true}, {0xB0, 64, 0, false}, {0xB0, 64, 127, true}, {0xB0, 64, 0, false}}},
      {"a continuous pedal",
       {{0xB0, 64, 30, false},
        {0xB0, 64, 70, true},
        {0xB0, 64, 100, false},
        {0xB0, 64, 127, false},
        {0xB0, 64, 90, false},
        {0xB0, 64, 40, false},
        {0xB0, 64, 0, false},
        {0xB0, 64, 64, true}}},
      {"half up and down again is the same press",
       {{0xB0, 64, 127, true}, {0xB0, 64, 63, false}, {0xB0, 64, 64, false}}},
      {"the first value ever is a press", {{0xB5, 20, 100, true}, {0xB5, 20, 127, false}}},
      {"each channel and controller on its own",
       {{0xB0, 64, 127, true},
        {0xB1, 64, 127, true},
        {0xB0, 66, 127, true},
        {0xB1, 64, 0, false},
        {0xB0, 64, 100, false},
        {0xB1, 64, 90, true}}},
      {"other messages press nothing and leave the controller",
       {{0xB2, 7, 10, false},
        {0x92, 7, 100, false},
        {0xE2, 7, 100, false},
        {0xA2, 7, 100, false},
        {0xB2, 7, 80, true}}},
  };
  for (const Case& c : cases) {
    ControllerPresses presses;
    for (const Message& m : c.messages) {
      EXPECT_EQ(presses.would_press(m.status, m.data1, m.data2), m.pressed) << c.name << ", " << int(m.data2);
      EXPECT_EQ(presses.would_press(m.status, m.data1, m.data2), m.pressed) << c.name << ": looking follows nothing";
      EXPECT_EQ(presses.follow(m.status, m.data1, m.data2), m.pressed) << c.name << ", " << int(m.data2);
    }
  }
}

// The ways of pressing a controller used as a button, told by the one rule: a switch pedal, a button that sends no
// release, a continuous pedal, a foot resting near half. A press followed through its lift ends at the same new
// presses, wherever it begins following.
TEST(ControllerPresses, EveryWayOfPressingPressesOncePerPress) {
  for (const testing::ControllerRun& run : testing::controller_runs()) {
    SCOPED_TRACE(run.name);
    ControllerPresses presses;
    PedalPress followed;
    std::vector<std::size_t> pressed, new_presses;
    for (std::size_t i = 0; i < run.values.size(); ++i) {
      const std::uint8_t value = run.values[i];
      if (presses.follow(0xB4, 66, value)) pressed.push_back(i);
      if (!followed.continues(value) && value >= 64) new_presses.push_back(i);
      if (!followed.followed() && value != 0) followed.begin(value);
    }
    EXPECT_EQ(pressed, run.presses);
    EXPECT_EQ(new_presses, run.presses) << "a press followed";
  }
}

// A controller that went past the filter ends its press by the same rule: a button that sends no release is the
// filter's at its next press, a half lift above 40 is not a new press, and the press a filter learns from is the
// filter's, so that the rest of it goes no further, but for the 0 owed where its first values went.
TEST(PassedPresses, APressThatWentPastEndsByTheOneRule) {
  PassedPresses passed;
  passed.passed(0xB0, 20, 127);
  EXPECT_FALSE(passed.goes_on(0xB0, 20, 127)) << "pressed again, with no release between";

  passed.passed(0xB0, 64, 127);
  EXPECT_TRUE(passed.goes_on(0xB0, 64, 60));
  EXPECT_TRUE(passed.goes_on(0xB0, 64, 100)) << "down again from half way: the same press";
  EXPECT_TRUE(passed.goes_on(0xB0, 64, 0));

  passed.passed(0xB1, 67, 30);
  passed.passed(0xB1, 67, 63);
  passed.taken(0xB1, 67, 64);  // learned from
  EXPECT_FALSE(passed.goes_on(0xB1, 67, 63)) << "the rest of the press learned from";
  EXPECT_FALSE(passed.goes_on(0xB1, 67, 64));
  EXPECT_FALSE(passed.goes_on(0xB1, 67, 20));
  EXPECT_TRUE(passed.goes_on(0xB1, 67, 0)) << "the 0 owed where 63 went";

  passed.passed(0x93, 60, 100);
  passed.taken(0x93, 60, 90);  // learned from, struck again
  EXPECT_FALSE(passed.goes_on(0x83, 60, 0));
}

// A wheel at rest up to 64 steps off the centre, under 2 cents at +-2 semitones, is back.
TEST(WheelCentre, AWheelAtRestWithinSixtyFourStepsOfTheCentreIsBack) {
  const struct {
    int value;
    bool centre;
  } cases[] = {{8192, true},  {8191, true},  {8193, true},  {8190, true}, {8195, true}, {8128, true},
               {8256, true},  {8127, false}, {8257, false}, {0, false},   {16383, false}};
  for (const auto& c : cases) {
    const auto d1 = static_cast<std::uint8_t>(c.value & 0x7F), d2 = static_cast<std::uint8_t>(c.value >> 7);
    EXPECT_EQ(is_wheel_centre(0xE3, d1, d2), c.centre) << c.value;
    EXPECT_FALSE(is_wheel_centre(0xB3, d1, d2)) << "only the wheel has a centre";
    HeldControls held;
    held.follow(0xE3, 0x00, 0x70);
    held.follow(0xE3, d1, d2);
    EXPECT_EQ(held.bent(), !c.centre) << c.value;
    using Gets = std::vector<std::array<std::uint8_t, 2>>;
    ControlTrail<2> trail;
    Gets missed;
    const auto gets = [&](std::size_t, std::uint8_t, std::uint8_t m1, std::uint8_t m2) { missed.push_back({m1, m2}); };
    trail.follow(0xE3, 0x00, 0x70, ControlTrail<2>::at(0, 3), gets);
    trail.follow(0xE3, d1, d2, ControlTrail<2>::at(1, 3), gets);
    EXPECT_EQ(missed, (c.centre ? Gets{{0x00, 0x40}} : Gets{}))
        << c.value << ": a wheel at rest reaches where it was bent as the exact centre";
  }
}

TEST(Event, TheWheelsCentreIsKeptLikeARelease) {
  EXPECT_TRUE(lets_go(0xE5, 0x00, 0x40));
  EXPECT_TRUE(lets_go(0xE5, 0x01, 0x40));
  EXPECT_FALSE(lets_go(0xE5, 0x41, 0x40));
  EXPECT_TRUE(lets_go(0x85, 60, 0));
  EXPECT_TRUE(lets_go(0xB0, 64, 10));
  EXPECT_FALSE(lets_go(0xB0, 1, 0));
}

}  // namespace
}  // namespace engine::event

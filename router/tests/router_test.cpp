#include "router/router.h"

#include <array>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace router {
namespace {

using engine::event::BlockEvent;
using engine::event::MidiMessage;

struct Delivery {
  std::size_t strip;
  BlockEvent event;
  bool operator==(const Delivery&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Delivery& d) {
  return os << "strip " << d.strip << " @" << d.event.offset << " " << std::hex << int(d.event.status) << std::dec
            << " " << int(d.event.data1) << " " << int(d.event.data2);
}

Route to_strip(std::uint8_t strip, std::uint8_t key_low = 0, std::uint8_t key_high = 127) {
  Route r;
  r.strip = strip;
  r.key_low = key_low;
  r.key_high = key_high;
  return r;
}

class RouterTest : public ::testing::Test {
 protected:
  std::vector<Delivery> send(std::uint8_t port, std::uint8_t status, std::uint8_t d1, std::uint8_t d2,
                             std::uint32_t offset = 7) {
    std::vector<Delivery> out;
    auto sink = [&](std::size_t strip, BlockEvent e) { out.push_back({strip, e}); };
    router.route(routes, MidiMessage{port, status, d1, d2}, offset, sink);
    return out;
  }

  Router router;
  RouteList routes;
};

TEST_F(RouterTest, NoteOffFollowsItsNoteOnAfterTheSplitMoved) {
  routes = {to_strip(1, 0, 59), to_strip(2, 60, 127)};
  EXPECT_EQ(send(0, 0x90, 60, 100), (std::vector<Delivery>{{2, {7, 0x90, 60, 100}}}));

  routes = {to_strip(1, 0, 60), to_strip(2, 61, 127)};
  EXPECT_EQ(send(0, 0x80, 60, 33, 9), (std::vector<Delivery>{{2, {9, 0x80, 60, 33}}}));
  // The entry is used up: a second note-off follows the current routes.
  EXPECT_EQ(send(0, 0x80, 60, 0), (std::vector<Delivery>{{1, {7, 0x80, 60, 0}}}));
}

TEST_F(RouterTest, NoteOffOfAVelocityMissFallsBackToTheRoutesIgnoringVelocity) {
  Route r = to_strip(4);
  r.velocity_low = 1;
  r.velocity_high = 63;
  routes = {r};
  EXPECT_TRUE(send(0, 0x90, 50, 64).empty());
  EXPECT_TRUE(router.held(0, 0, 50).empty());
  EXPECT_EQ(send(0, 0x80, 50, 0), (std::vector<Delivery>{{4, {7, 0x80, 50, 0}}}));
}

TEST_F(RouterTest, NoteOnWithVelocityZeroLeavesAsNoteOff) {
  routes = {to_strip(0)};
  send(0, 0x93, 70, 90);
  EXPECT_EQ(send(0, 0x93, 70, 0), (std::vector<Delivery>{{0, {7, 0x83, 70, 0}}}));
}

TEST_F(RouterTest, TransposeOutsideTheKeyRangeDeliversNothing) {
  struct Case {
    std::int8_t transpose;
    std::uint8_t key;
    int delivered;  // -1: nothing
  };
  const Case cases[] = {{-12, 5, -1}, {-12, 12, 0}, {48, 79, 127}, {48, 80, -1}, {-48, 47, -1}, {7, 60, 67}};
  for (const Case& c : cases) {
    Router fresh;
    Route r = to_strip(3);
    r.transpose = c.transpose;
    const RouteList list{r};
    for (const std::uint8_t status : {0x90, 0xA0, 0x80}) {
      std::vector<Delivery> out;
      auto sink = [&](std::size_t strip, BlockEvent e) { out.push_back({strip, e}); };
      fresh.route(list, MidiMessage{0, status, c.key, 100}, 0, sink);
      if (c.delivered < 0) {
        EXPECT_TRUE(out.empty()) << int(c.transpose) << " key " << int(c.key);
      } else {
        ASSERT_EQ(out.size(), 1u) << int(c.transpose) << " key " << int(c.key);
        EXPECT_EQ(out[0].event.data1, c.delivered);
        EXPECT_EQ(out[0].event.status, status);
      }
    }
  }
}

TEST_F(RouterTest, ControllersReachEachStripAndChannelOnceButNotesPerRoute) {
  routes = {to_strip(5, 0, 59), to_strip(5, 60, 127), to_strip(5)};
  EXPECT_EQ(send(0, 0xB0, 7, 100), (std::vector<Delivery>{{5, {7, 0xB0, 7, 100}}}));
  EXPECT_EQ(send(0, 0xE0, 0, 64).size(), 1u);
  EXPECT_EQ(send(0, 0x90, 60, 100).size(), 2u);
  EXPECT_EQ(router.held(0, 0, 60).size(), 2u);
  EXPECT_EQ(send(0, 0x80, 60, 0).size(), 2u);

  // Different output channels of one strip are different destinations.
  Route other = to_strip(5);
  other.has_output_channel = true;
  other.output_channel = 0x13;  // only the low four bits count
  routes.push_back(other);
  EXPECT_EQ(send(0, 0xC0, 9, 0), (std::vector<Delivery>{{5, {7, 0xC0, 9, 0}}, {5, {7, 0xC3, 9, 0}}}));
}

TEST_F(RouterTest, PolyPressureHonoursKeysButNotVelocity) {
  Route r = to_strip(2, 40, 50);
  r.velocity_low = 100;
  routes = {r};
  EXPECT_EQ(send(0, 0xA1, 45, 10), (std::vector<Delivery>{{2, {7, 0xA1, 45, 10}}}));
  EXPECT_TRUE(send(0, 0xA1, 51, 10).empty());
}

TEST_F(RouterTest, PortAndChannelFiltersSelectTheSource) {
  Route r = to_strip(6);
  r.has_port = true;
  r.port = 3;
  r.has_channel = true;
  r.channel = 2;
  routes = {r};
  EXPECT_TRUE(send(4, 0x92, 60, 100).empty());
  EXPECT_TRUE(send(3, 0x91, 60, 100).empty());
  EXPECT_EQ(send(3, 0x92, 60, 100).size(), 1u);
  EXPECT_TRUE(send(4, 0xB2, 1, 1).empty());
}

TEST_F(RouterTest, HeldNotesAreKeptPerPortChannelAndKey) {
  routes = {to_strip(1)};
  send(0, 0x90, 60, 100);
  routes = {to_strip(2)};
  send(1, 0x90, 60, 100);
  // Ports above 15 share the last table row.
  send(200, 0x90, 61, 100);
  EXPECT_EQ(router.held(0, 0, 60), (std::vector<Router::Destination>{{1, 0, 60}}));
  EXPECT_EQ(router.held(1, 0, 60), (std::vector<Router::Destination>{{2, 0, 60}}));
  EXPECT_EQ(router.held(15, 0, 61).size(), 1u);
  EXPECT_EQ(send(0, 0x80, 60, 0), (std::vector<Delivery>{{1, {7, 0x80, 60, 0}}}));
}

TEST_F(RouterTest, ClearHeldSendsLaterNoteOffsByTheCurrentRoutes) {
  routes = {to_strip(1)};
  send(0, 0x90, 60, 100);
  router.clear_held();
  routes = {to_strip(9)};
  EXPECT_EQ(send(0, 0x80, 60, 0), (std::vector<Delivery>{{9, {7, 0x80, 60, 0}}}));
}

TEST_F(RouterTest, ANoteOnWithMoreThanSixteenDestinationsReleasesAllOfThem) {
  for (std::uint8_t s = 0; s < 16; ++s) routes.push_back(to_strip(s));
  Route extra = to_strip(3);
  extra.has_output_channel = true;
  extra.output_channel = 9;
  routes.push_back(extra);
  EXPECT_EQ(send(0, 0x90, 60, 100).size(), 17u);
  EXPECT_EQ(router.held(0, 0, 60).size(), 16u);

  const std::vector<Delivery> offs = send(0, 0x80, 60, 0);
  ASSERT_EQ(offs.size(), 17u);
  EXPECT_EQ(offs.back(), (Delivery{3, {7, 0x89, 60, 0}}));
}

TEST_F(RouterTest, APedalLiftedAfterTheRoutesChangedReachesWhereItWentDown) {
  for (const std::uint8_t pedal : {64, 66, 67}) {
    SCOPED_TRACE(int(pedal));
    router = Router();
    Route slot1 = to_strip(0);
    slot1.has_output_channel = true;
    slot1.output_channel = 3;
    routes = {slot1};
    EXPECT_EQ(send(0, 0xB0, pedal, 127), (std::vector<Delivery>{{0, {7, 0xB3, pedal, 127}}}));

    routes = {to_strip(1)};
    EXPECT_EQ(send(0, 0xB0, pedal, 0, 9),
              (std::vector<Delivery>{{1, {9, 0xB0, pedal, 0}}, {0, {9, 0xB3, pedal, 0}}}));
    // Lifted to 0, the pedal is forgotten: the next lift follows the routes alone.
    EXPECT_EQ(send(0, 0xB0, pedal, 0), (std::vector<Delivery>{{1, {7, 0xB0, pedal, 0}}}));
  }
}

TEST_F(RouterTest, APedalLiftReachesEachDestinationOnceAndOnlyItsOwnSource) {
  routes = {to_strip(2), to_strip(2)};
  send(0, 0xB0, 64, 127);
  send(0, 0xB0, 64, 100);
  EXPECT_EQ(send(0, 0xB0, 64, 0), (std::vector<Delivery>{{2, {7, 0xB0, 64, 0}}}));

  // Another port, another channel and another controller each keep their own record.
  routes = {to_strip(4)};
  send(1, 0xB0, 64, 127);
  send(0, 0xB1, 64, 127);
  send(0, 0xB0, 66, 127);
  send(0, 0xB0, 7, 90);
  routes = {to_strip(5)};
  EXPECT_EQ(send(0, 0xB0, 64, 0), (std::vector<Delivery>{{5, {7, 0xB0, 64, 0}}}));
  EXPECT_EQ(send(0, 0xB0, 7, 0), (std::vector<Delivery>{{5, {7, 0xB0, 7, 0}}}));
  EXPECT_EQ(send(1, 0xB0, 64, 0), (std::vector<Delivery>{{5, {7, 0xB0, 64, 0}}, {4, {7, 0xB0, 64, 0}}}));
}

TEST_F(RouterTest, AHalfLiftedPedalKeepsItsDestinationsUntilItIsFullyUp) {
  routes = {to_strip(0)};
  send(0, 0xB0, 64, 127);
  routes = {to_strip(1)};
  // Each step of the lift reaches strip 0 at its own value.
  EXPECT_EQ(send(0, 0xB0, 64, 40), (std::vector<Delivery>{{1, {7, 0xB0, 64, 40}}, {0, {7, 0xB0, 64, 40}}}));
  EXPECT_EQ(send(0, 0xB0, 64, 20), (std::vector<Delivery>{{1, {7, 0xB0, 64, 20}}, {0, {7, 0xB0, 64, 20}}}));
  // Down again before it was fully up: strip 0 still holds it at 20, so the last lift reaches it as well.
  send(0, 0xB0, 64, 100);
  routes = {to_strip(2)};
  EXPECT_EQ(send(0, 0xB0, 64, 0),
            (std::vector<Delivery>{{2, {7, 0xB0, 64, 0}}, {0, {7, 0xB0, 64, 0}}, {1, {7, 0xB0, 64, 0}}}));
}

// The wheel bent under one route list and let back to the centre under another (a scene switched): the centre reaches
// every strip and channel the wheel was bent at since it left the centre, also when the wheel comes to rest some
// steps off it. The strip the keyboard plays now gets the wheel's own value, the strip it left the exact centre. A
// sustain pedal held the same way is the control: its lift reaches both as it is.
TEST_F(RouterTest, TheWheelsCentreReachesWhereverItWasBent) {
  Route slot1_ch3 = to_strip(0);
  slot1_ch3.has_output_channel = true;
  slot1_ch3.output_channel = 3;
  struct Case {
    const char* name;
    std::uint8_t status, data1, press, release;  // the press or bend, then the release or centre
    std::uint8_t left1, left2;                    // what the strip the keyboard left gets
  };
  const Case cases[] = {
      {"wheel", 0xE0, 0x00, 0x70, 0x40, 0x00, 0x40},
      {"wheel at rest at 8195", 0xE0, 0x03, 0x7F, 0x40, 0x00, 0x40},
      {"wheel at rest at 8128", 0xE0, 0x40, 0x7F, 0x3F, 0x00, 0x40},
      {"wheel at rest at 8256", 0xE0, 0x40, 0x7F, 0x40, 0x00, 0x40},
      {"wheel at rest at 8190", 0xE0, 0x7E, 0x7F, 0x3F, 0x00, 0x40},
      {"sustain", 0xB0, 64, 127, 0, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    router = Router();
    routes = {slot1_ch3};
    send(0, c.status, c.data1, c.press);
    routes = {to_strip(1)};
    EXPECT_EQ(send(0, c.status, c.data1, c.release, 9),
              (std::vector<Delivery>{{1, {9, std::uint8_t(c.status), c.data1, c.release}},
                                     {0, {9, std::uint8_t(c.status | 3), c.left1, c.left2}}}));
    // Back at the centre or up, it is forgotten.
    EXPECT_EQ(send(0, c.status, c.data1, c.release).size(), 1u);
  }

  // Bent on slot 1, bent further on slot 2 (a scene), on slot 3 with both layers: the centre reaches all three once.
  router = Router();
  routes = {to_strip(0)};
  send(0, 0xE0, 0x00, 0x50);
  routes = {to_strip(1)};
  EXPECT_EQ(send(0, 0xE0, 0x00, 0x60), (std::vector<Delivery>{{1, {7, 0xE0, 0x00, 0x60}}})) << "a bend is no centre";
  routes = {to_strip(1), to_strip(2)};
  send(0, 0xE0, 0x7F, 0x7F);
  routes = {to_strip(2)};
  EXPECT_EQ(send(0, 0xE0, 0x00, 0x40), (std::vector<Delivery>{{2, {7, 0xE0, 0x00, 0x40}},
                                                              {0, {7, 0xE0, 0x00, 0x40}},
                                                              {1, {7, 0xE0, 0x00, 0x40}}}));
  // A bend of another channel or port is another wheel.
  routes = {to_strip(0)};
  send(0, 0xE1, 0x00, 0x20);
  routes = {to_strip(1)};
  EXPECT_EQ(send(0, 0xE0, 0x00, 0x40).size(), 1u);
  EXPECT_EQ(send(1, 0xE1, 0x00, 0x40).size(), 1u);
  EXPECT_EQ(send(0, 0xE1, 0x00, 0x40).size(), 2u);
}

// A release of every note lifts the pedals on the strips but centres no wheel: the pedals' places are forgotten,
// the wheel's stay until it comes back to the centre. Bent on slot 1, the keyboard moved to slot 2 (a scene), PANIC:
// the centre still reaches slot 1.
TEST_F(RouterTest, ClearHeldForgetsThePedalsButTheWheelKeepsItsPlacesUntilTheCentre) {
  routes = {to_strip(0)};
  send(0, 0xB0, 64, 127);
  send(0, 0xB0, 66, 90);
  send(0, 0xE0, 0x00, 0x70);
  send(0, 0xE1, 0x00, 0x10);
  router.clear_held();
  routes = {to_strip(1)};
  EXPECT_EQ(send(0, 0xB0, 64, 0), (std::vector<Delivery>{{1, {7, 0xB0, 64, 0}}}));
  EXPECT_EQ(send(0, 0xB0, 66, 30), (std::vector<Delivery>{{1, {7, 0xB0, 66, 30}}}));
  EXPECT_EQ(send(0, 0xE0, 0x00, 0x40), (std::vector<Delivery>{{1, {7, 0xE0, 0x00, 0x40}}, {0, {7, 0xE0, 0x00, 0x40}}}));
  // A wheel at rest a step short of the centre is back too: slot 2, where the keyboard plays, gets the wheel's own
  // value, slot 1 the exact centre. Once back, it is forgotten.
  EXPECT_EQ(send(0, 0xE1, 0x7F, 0x3F), (std::vector<Delivery>{{1, {7, 0xE1, 0x7F, 0x3F}}, {0, {7, 0xE1, 0x00, 0x40}}}));
  router.clear_held();
  EXPECT_EQ(send(0, 0xE0, 0x00, 0x40).size(), 1u);
}

// A lost input's release centres every wheel the inputs left bent, wherever each went: the strips and channels of the
// trail are handed back once and forgotten, so that a later centre reaches only the current routes. Pedals, a wheel
// already back and the note table are not its business.
TEST_F(RouterTest, CentringTheWheelsHandsBackEveryPlaceTheyWereBentAt) {
  Route slot1_ch3 = to_strip(0);
  slot1_ch3.has_output_channel = true;
  slot1_ch3.output_channel = 3;
  routes = {slot1_ch3};
  send(0, 0xE0, 0x00, 0x70);
  send(0, 0xB0, 64, 127);
  send(2, 0xE5, 0x00, 0x10);
  send(2, 0xE5, 0x02, 0x40);  // back at rest
  routes = {to_strip(1), to_strip(2)};
  send(0, 0xE0, 0x00, 0x60);
  send(1, 0xE1, 0x7F, 0x7F);
  send(0, 0x90, 60, 100);

  Router::Trail::Places expected{};
  expected[0] = 1u << 3;
  expected[1] = 1u << 0 | 1u << 1;
  expected[2] = 1u << 0 | 1u << 1;
  EXPECT_EQ(router.centre_wheels(), expected);
  EXPECT_EQ(router.centre_wheels(), Router::Trail::Places{}) << "forgotten once centred";
  routes = {to_strip(3)};
  EXPECT_EQ(send(0, 0xE0, 0x00, 0x40), (std::vector<Delivery>{{3, {7, 0xE0, 0x00, 0x40}}}));
  EXPECT_EQ(send(0, 0xB0, 64, 0), (std::vector<Delivery>{{3, {7, 0xB0, 64, 0}}, {0, {7, 0xB3, 64, 0}}}))
      << "the pedal keeps its places";
  EXPECT_EQ(router.held(0, 0, 60).size(), 2u);
}

// A route names a strip in a byte, but the engine has 16: a route to strip 16 or above delivers nothing and leaves
// no trace, whatever the message, and the routes beside it work as before.
TEST_F(RouterTest, ARouteToAStripTheEngineDoesNotHaveIsSkipped) {
  for (const std::uint8_t beyond : {16, 17, 200, 255}) {
    SCOPED_TRACE(int(beyond));
    router = Router();
    routes = {to_strip(beyond), to_strip(2), to_strip(beyond)};
    const std::vector<std::array<std::uint8_t, 3>> messages = {
        {0x90, 60, 100}, {0xA0, 60, 20}, {0xB0, 64, 127}, {0xB0, 7, 90}, {0xE0, 0x00, 0x70},
        {0xD0, 30, 0},   {0xC0, 5, 0},   {0x80, 60, 0},   {0xB0, 64, 0}, {0xE0, 0x00, 0x40}};
    for (const auto& m : messages)
      EXPECT_EQ(send(0, m[0], m[1], m[2]), (std::vector<Delivery>{{2, {7, m[0], m[1], m[2]}}}));
    EXPECT_EQ(router.held(0, 0, 60).size(), 0u);
    // A note-off that finds nothing recorded follows the routes: strip 2 alone again.
    EXPECT_EQ(send(0, 0x80, 61, 0), (std::vector<Delivery>{{2, {7, 0x80, 61, 0}}}));
  }
}

}  // namespace
}  // namespace router

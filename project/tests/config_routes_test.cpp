/*
 * Checks the routes that Config makes from its layers, or from its slots when it has no layers.
 * The configs use the project's numbers, which start at 1, while the expected routes use the
 * router's, which start at 0: slot 1 on channel 2 is on_channel(route(0), 1). Comparing whole
 * lists also fixes the order and number of routes.
 */
#include "project/config.h"

#include <gtest/gtest.h>

namespace kelvane::config {
namespace {

SlotConfig slot_with(std::string instrument, std::vector<std::uint8_t> channels = {},
                     std::optional<std::uint8_t> plugin_channel = std::nullopt) {
  SlotConfig slot;
  slot.instrument = std::move(instrument);
  slot.midi_channels = std::move(channels);
  slot.plugin_channel = plugin_channel;
  return slot;
}

// A layer's lowest velocity is 1 by default, so the expected route has to say so; its other fields
// keep the defaults of Route.
router::Route route(std::uint8_t strip) {
  router::Route r;
  r.strip = strip;
  r.velocity_low = 1;
  return r;
}

router::Route on_channel(router::Route r, std::uint8_t channel) {
  r.has_channel = true;
  r.channel = channel;
  return r;
}

TEST(ConfigRoutes, WithoutLayersEachSlotChannelBecomesARoute) {
  Config config;
  config.slots = {slot_with("/piano.so", {1, 2}), slot_with("")};
  // The second slot has no instrument and adds nothing.
  EXPECT_EQ(config.routes({}), (router::RouteList{on_channel(route(0), 0), on_channel(route(0), 1)}));

  const auto layers = config.effective_layers();
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[1].channel, 2);
  EXPECT_EQ(layers[1].slot, 1);
  EXPECT_TRUE(layers[1].enabled);
  EXPECT_EQ(layers[1].vel_lo, 1);

  // An empty slot keeps its place, so the bass stays on strip 1. It lists no channels and gets one
  // route open to all of them.
  config.slots = {slot_with(""), slot_with("/bass.so")};
  EXPECT_EQ(config.routes({}), (router::RouteList{route(1)}));

  config.slots = {slot_with(""), slot_with("")};
  EXPECT_TRUE(config.routes({}).empty());
  EXPECT_TRUE(Config{}.routes({}).empty());
}

TEST(ConfigRoutes, SlotPluginChannelReChannelsEveryRoute) {
  Config config;
  config.slots = {slot_with("/drums.so", {1, 3}, 10)};
  const auto routes = config.routes({});
  ASSERT_EQ(routes.size(), 2u);
  for (const auto& r : routes) {
    EXPECT_TRUE(r.has_output_channel);
    // Plugin channel 10 is 9 for the router.
    EXPECT_EQ(r.output_channel, 9);
  }
}

TEST(ConfigRoutes, LayersOverrideSlotsAndAreLimited) {
  struct Case {
    LayerConfig layer;
    router::RouteList expected;
  };
  const auto with = [](auto change) {
    LayerConfig layer;
    change(layer);
    return layer;
  };
  router::Route keys_full = route(0);
  router::Route low_vel = route(0);
  low_vel.velocity_low = 1;
  low_vel.velocity_high = 1;
  router::Route high_key = route(0);
  high_key.key_high = 127;
  router::Route down = route(4);
  down.transpose = -48;
  router::Route up = route(4);
  up.transpose = 48;
  router::Route inverted = route(0);
  inverted.key_low = 80;
  inverted.key_high = 20;
  // A slot out of range drops the layer, a channel out of range only drops the channel, and
  // velocities, keys and transposition are pulled to the nearest limit: -60 becomes -48.
  const Case cases[] = {
      {with([](LayerConfig& l) { l.slot = 0; }), {}},
      {with([](LayerConfig& l) { l.slot = 17; }), {}},
      {with([](LayerConfig& l) { l.enabled = false; }), {}},
      {with([](LayerConfig& l) { l.channel = 0; }), {keys_full}},
      {with([](LayerConfig& l) { l.channel = 17; }), {keys_full}},
      {with([](LayerConfig& l) { l.channel = 16; }), {on_channel(keys_full, 15)}},
      {with([](LayerConfig& l) { l.plugin_channel = 0; }), {keys_full}},
      {with([](LayerConfig& l) { l.plugin_channel = 20; }), {keys_full}},
      {with([](LayerConfig& l) { l.vel_lo = 0, l.vel_hi = 0; }), {low_vel}},
      {with([](LayerConfig& l) { l.key_hi = 200; }), {high_key}},
      {with([](LayerConfig& l) { l.slot = 5, l.transpose = -60; }), {down}},
      {with([](LayerConfig& l) { l.slot = 5, l.transpose = 100; }), {up}},
      {with([](LayerConfig& l) { l.key_lo = 80, l.key_hi = 20; }), {inverted}},
  };
  for (const auto& c : cases) {
    Config config;
    // This slot listens on channel 3, so a route taken from it would break the comparison.
    config.slots = {slot_with("/ignored.so", {3})};
    config.layers = {c.layer};
    EXPECT_EQ(config.routes({}), c.expected) << int(c.layer.slot) << " " << int(c.layer.transpose);
  }
}

TEST(ConfigRoutes, DeviceFilterMatchesOpenPortsWithoutRegardToCase) {
  Config config;
  LayerConfig layer;
  layer.device = "keys";
  LayerConfig other;
  // Upper-case Cyrillic against "Клавиши Pro": the match must ignore case outside ASCII too.
  other.device = "КЛАВИШИ";
  other.slot = 2;
  config.layers = {layer, other};
  const std::vector<OpenPort> ports = {{0, "USB Keys A"}, {2, "Drum Pad"}, {3, "MIDI KEYS B"}, {5, "Клавиши Pro"}};
  const auto routes = config.routes(ports);
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_TRUE(routes[0].has_port);
  EXPECT_EQ(routes[0].port, 0);
  // Routes come layer by layer, then in port order. The number is the port's index, not its place
  // in the list: the third port has index 3.
  EXPECT_EQ(routes[1].port, 3);
  EXPECT_EQ(routes[2].port, 5);
  EXPECT_EQ(routes[2].strip, 1);
  // A device that is not connected must not turn into a route open to every port.
  EXPECT_TRUE(config.routes({}).empty());
}

}  // namespace
}  // namespace kelvane::config

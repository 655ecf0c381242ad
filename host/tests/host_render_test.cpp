// The live host driving the offline render harness: what the edits do to the sound.

#include <cmath>

#include <gtest/gtest.h>

#include "engine/offline.h"
#include "host/host.h"
#include "host/tests/host_fixture.h"

namespace kelvane::run {
namespace {

using testing::system_plugin;
using testing::test_plugin;

// The host's rings relayed to the harness: commands go to the render before each buffer, garbage comes back
// after it.
struct Stage {
  explicit Stage(const std::filesystem::path& folder, config::Config project, engine::offline::Options options = {})
      : r(options) {
    engine::audio::EngineRings rings;
    commands = rings.commands;
    garbage = rings.garbage;
    // The harness owns the shared block; the host shares it without owning it.
    std::shared_ptr<engine::audio::EngineStats> stats(std::shared_ptr<void>(), &r.stats());
    stats->limiter_on = false;
    EngineLinks links{stats,
                      rings.commands,
                      rings.garbage,
                      std::make_shared<engine::queue::MidiInStats>(),
                      std::make_shared<engine::queue::Transport>(120.0),
                      std::make_shared<engine::queue::SceneRequest>(0),
                      options.sample_rate};
    host = std::make_unique<Host>(std::move(project), folder / "kelvane.config.json", folder / "state",
                                  std::move(links));
  }

  void block() {
    while (auto command = commands->pop()) ASSERT_TRUE(r.send(std::move(*command)));
    r.render_block();
    for (auto& entry : r.collect_garbage()) ASSERT_TRUE(garbage->push(std::move(entry)));
    host->collect_garbage();
  }

  void blocks(int n) {
    for (int i = 0; i < n; ++i) block();
  }

  void note(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity, std::uint32_t offset = 0) {
    const std::uint8_t port = engine::queue::KEYBOARD_PORT;
    const auto status = static_cast<std::uint8_t>((velocity ? 0x90 : 0x80) | channel);
    ASSERT_TRUE(r.midi(port).send({r.time_at_offset(offset), {port, status, key, velocity}}));
  }

  float peak(std::size_t channel) const {
    float p = 0.0f;
    for (std::size_t f = 0; f < r.options().buffer_frames; ++f) p = std::max(p, std::abs(r.sample(f, channel)));
    return p;
  }

  engine::offline::OfflineRender r;
  std::shared_ptr<engine::audio::CommandRing> commands;
  std::shared_ptr<engine::audio::GarbageRing> garbage;
  std::unique_ptr<Host> host;
};

// A project whose slots take one MIDI channel each (slot N on channel N).
config::Config slots_by_channel(std::size_t count) {
  config::Config c;
  c.slots.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    c.slots[i].instrument = "set by the test";
    c.slots[i].midi_channels = {static_cast<std::uint8_t>(i + 1)};
  }
  return c;
}

class HostRenderTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder = kelvane::testing::fresh_temp_dir("host-render");
};

TEST_F(HostRenderTest, HotSwapWhileANotePlays) {
  const std::string kars = system_plugin("Kars-vst.so");
  REQUIRE_SYSTEM_PLUGIN(kars);
  Stage s(folder, slots_by_channel(1));
  ASSERT_TRUE(s.host->set_instrument(0, test_plugin("test-synth"), false).ok());
  s.block();
  s.note(0, 69, 100);
  s.blocks(2);
  EXPECT_GT(s.peak(0), 0.01f);
  EXPECT_EQ(s.r.stats().strips[0].held_notes.load(), 1u);

  // Swapped while the key is still down: the old synth goes, the new one starts with nothing held.
  ASSERT_TRUE(s.host->set_instrument(0, kars, false).ok());
  s.blocks(2);
  EXPECT_EQ(s.host->released, 1u);
  EXPECT_EQ(s.r.stats().strips[0].held_notes.load(), 0u);
  s.note(0, 69, 0);  // the release of the swapped-out note reaches the new instrument harmlessly
  s.blocks(40);
  for (std::size_t f = 0; f < s.r.options().buffer_frames; ++f) ASSERT_TRUE(std::isfinite(s.r.sample(f, 0)));

  s.note(0, 60, 110);
  float loudest = 0.0f;
  for (int i = 0; i < 20; ++i) {
    s.block();
    loudest = std::max(loudest, s.peak(0));
  }
  EXPECT_GT(loudest, 0.01f);
}

TEST_F(HostRenderTest, DelayCompensationHoldsTheFasterStripBack) {
  Stage s(folder, slots_by_channel(2));
  const auto synth = test_plugin("test-synth");
  ASSERT_TRUE(s.host->set_instrument(0, synth, false).ok());
  ASSERT_TRUE(s.host->set_instrument(1, synth, false).ok());
  ASSERT_TRUE(s.host->add_effect(0, test_plugin("test-gain"), false, false).ok());  // reports 64 samples
  s.block();
  ASSERT_EQ(s.r.render().lane_delay(0), 0u);
  EXPECT_EQ(s.r.stats().strips[1].delay.load(), 64u);

  // Slot 2 alone: its note at the start of the buffer comes out 64 samples late.
  s.note(1, 69, 100);
  s.block();
  std::size_t first = s.r.options().buffer_frames;
  for (std::size_t f = 0; f < s.r.options().buffer_frames && first == s.r.options().buffer_frames; ++f) {
    if (s.r.sample(f, 0) != 0.0f) first = f;
  }
  EXPECT_GE(first, 64u);
  EXPECT_LE(first, 66u);
}

TEST_F(HostRenderTest, AnExtraOutputPlaysThroughItsOwnLane) {
  config::Config project = slots_by_channel(1);
  project.slots[0].multi_out = true;
  config::BusConfig second;
  second.output.value = config::OutputConfig::Pair{2};
  project.slots[0].buses = {second};
  engine::offline::Options options;
  options.channels = 4;
  Stage s(folder, project, options);
  // An instrument with a constant 0.25 / 0.5 on its main output and 0.75 on its second.
  ASSERT_TRUE(s.host->set_instrument(0, test_plugin("test-three-outputs"), false).ok());
  s.note(0, 60, 100);
  s.blocks(20);
  EXPECT_NEAR(s.r.sample(255, 0), 0.25f, 1e-3f);
  EXPECT_NEAR(s.r.sample(255, 1), 0.5f, 1e-3f);
  EXPECT_NEAR(s.r.sample(255, 2), 0.75f, 1e-3f);
  EXPECT_NEAR(s.r.sample(255, 3), 0.75f, 1e-3f);

  // Without separate lanes the second output is summed into the slot's strip.
  s.host->slot_cfg(0).multi_out = false;
  ASSERT_TRUE(s.host->assign_buses(0).ok());
  s.blocks(20);
  EXPECT_EQ(s.peak(2), 0.0f);
  EXPECT_NEAR(s.r.sample(255, 0), 1.0f, 1e-3f);
}

TEST_F(HostRenderTest, ASceneSwitchMovesTheKeyboardToAnotherSlot) {
  config::Config project = slots_by_channel(2);
  config::SceneConfig upper;
  upper.name = "Upper";
  config::LayerConfig layer;
  layer.slot = 2;
  upper.layers = {layer};
  project.scenes = {upper};
  Stage s(folder, project);
  const auto synth = test_plugin("test-synth");
  ASSERT_TRUE(s.host->set_instrument(0, synth, false).ok());
  ASSERT_TRUE(s.host->set_instrument(1, synth, false).ok());
  s.block();

  s.note(0, 64, 100);
  s.block();
  EXPECT_EQ(s.r.stats().strips[0].held_notes.load(), 1u);
  EXPECT_EQ(s.r.stats().strips[1].held_notes.load(), 0u);
  s.note(0, 64, 0);

  ASSERT_TRUE(s.host->apply_scene(0).ok());
  s.note(0, 67, 100);
  s.block();
  EXPECT_EQ(s.r.stats().strips[0].held_notes.load(), 0u);
  EXPECT_EQ(s.r.stats().strips[1].held_notes.load(), 1u);
}

}  // namespace
}  // namespace kelvane::run

// Lane allocation, bypass bits, delay compensation and scene application as functions on state.

#include <gtest/gtest.h>

#include "host/buses.h"
#include "host/bypass.h"
#include "host/pdc.h"
#include "host/scenes.h"

namespace kelvane::run {
namespace {

// Map entry of a bus that holds no lane: its sound is summed into the slot's own strip.
constexpr std::uint8_t OWN = engine::audio::OWN_LANE;

// Bus 0 stays in the strip, and buses 1 to 3 of slot 5 take lanes 0 to 2. An owner record reads
// slot, then bus, so lane 2 belongs to {5, 3}.
TEST(Lanes, ExtraBusesTakeTheLowestFreeLanesInOrder) {
  LaneTable owners;
  const auto grant = grant_lanes(owners, 5, 4);
  EXPECT_EQ(grant.lanes, (std::vector<std::size_t>{0, 1, 2}));
  BusMap expected;
  expected.fill(OWN);
  expected[1] = 0;
  expected[2] = 1;
  expected[3] = 2;
  EXPECT_EQ(grant.map, expected);
  EXPECT_FALSE(grant.short_at);
  EXPECT_EQ(owners[2], (LaneOwner{5, 3}));
}

TEST(Lanes, OneBusOrNoneTakesNoLane) {
  for (const std::size_t buses : {0u, 1u}) {
    LaneTable owners;
    const auto grant = grant_lanes(owners, 0, buses);
    EXPECT_TRUE(grant.lanes.empty());
    for (const auto entry : grant.map) EXPECT_EQ(entry, OWN);
  }
}

// Bus 0 needs no lane, so 32 buses take 31 lanes and bus 31 lands on lane 30. Buses past the limit
// are not reported as a shortage.
TEST(Lanes, OnlyTheFirst32BusesAreConsidered) {
  LaneTable owners;
  const auto grant = grant_lanes(owners, 0, 40);
  EXPECT_EQ(grant.lanes.size(), 31u);
  EXPECT_EQ(grant.map[31], 30);
  EXPECT_FALSE(grant.short_at);
}

TEST(Lanes, FreedLanesAreReusedLowestFirst) {
  LaneTable owners;
  auto first = grant_lanes(owners, 0, 3);   // lanes 0, 1
  auto second = grant_lanes(owners, 1, 2);  // lane 2
  // Clears the owners and empties the caller's list. The extra buses of slot 2 then take lanes 0,
  // 1 and 3, stepping over lane 2, which slot 1 still holds.
  release_lanes(owners, first.lanes);
  EXPECT_TRUE(first.lanes.empty());
  EXPECT_FALSE(owners[0]);
  const auto third = grant_lanes(owners, 2, 4);
  EXPECT_EQ(third.lanes, (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(second.lanes, (std::vector<std::size_t>{2}));
}

// Only lane 63 is free. Bus 1 gets it, and short_at names the first bus left without one, counted
// from 0.
TEST(Lanes, RunningOutSumsTheRestIntoTheStrip) {
  LaneTable owners;
  for (std::size_t lane = 0; lane < 63; ++lane) owners[lane] = LaneOwner{0, 1};
  const auto grant = grant_lanes(owners, 4, 3);
  EXPECT_EQ(grant.lanes, (std::vector<std::size_t>{63}));
  ASSERT_TRUE(grant.short_at);
  EXPECT_EQ(*grant.short_at, 2u);  // said as output 3
  EXPECT_EQ(grant.map[1], 63);
  EXPECT_EQ(grant.map[2], OWN);
}

TEST(LaneControls, ComeFromTheBusRecordClampedAndGoBack) {
  engine::audio::EngineStats stats;
  // Out of range on purpose: 20 dB is cut to 12 and pan -3 to -1.
  config::BusConfig loud{20.0f, -3.0f, true, true, config::OutputConfig{config::OutputConfig::Pair{3}}};
  write_lane(stats.lanes[7], &loud);
  EXPECT_EQ(stats.lanes[7].volume.load(), 12.0f);
  EXPECT_EQ(stats.lanes[7].pan.load(), -1.0f);
  EXPECT_EQ(stats.lanes[7].output_pair.load(), 3u);
  EXPECT_EQ(stats.lanes[7].mute.load(), 1);
  // An output given by name carries no pair number, and the lane gets pair 0.
  config::BusConfig named{-6.0f, 0.5f, false, false, config::OutputConfig{config::OutputConfig::Named{"master"}}};
  write_lane(stats.lanes[8], &named);
  EXPECT_EQ(stats.lanes[8].output_pair.load(), 0u);
  write_lane(stats.lanes[9], nullptr);
  EXPECT_EQ(stats.lanes[9].volume.load(), 0.0f);

  // Entry k follows lanes[k]; records past the held lanes stay; missing ones are added.
  config::BusConfig quiet;
  quiet.volume_db = -1.0f;
  const std::vector<config::BusConfig> before{config::BusConfig{}, config::BusConfig{}, quiet};
  // The lanes are listed as 8, 7 to show that the position in the list, not the lane number, picks
  // the record: entry 0 gets -6 dB from lane 8, entry 1 the clamped 12 dB from lane 7.
  const auto after = with_live_mix(before, {8, 7}, stats);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].volume_db, -6.0f);
  EXPECT_EQ(after[0].output, config::OutputConfig{});
  EXPECT_EQ(after[1].volume_db, 12.0f);
  EXPECT_EQ(after[1].output.pair(), 3u);
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(with_live_mix({}, {9, 8, 7}, stats).size(), 3u);
}

// Bits below the removed effect stay, its own bit goes, and higher bits move down one place. For
// 0b1010 with index 1 removed, bit 3 becomes bit 2: 0b0100.
TEST(BypassBits, FollowTheChainWhenAnEffectIsRemoved) {
  struct Case {
    std::uint32_t before;
    std::size_t removed;
    std::uint32_t after;
  };
  for (const auto& c : {
           Case{0b1010, 0, 0b0101},  // effects 2 and 4 bypassed, effect 1 removed
           Case{0b1010, 1, 0b0100},
           Case{0b1111, 3, 0b0111},
           Case{0b1000, 2, 0b0100},
           Case{0b0001, 0, 0b0000},
           Case{0b0110, 3, 0b0110},
       }) {
    std::atomic<std::uint32_t> mask{c.before};
    shift_bypass_down(mask, c.removed);
    EXPECT_EQ(mask.load(), c.after) << "before " << c.before << " removed " << c.removed;
  }
}

// Each pair holds the latency of the instrument, then of the whole chain. The slowest chain, 256,
// sets the total; a strip waits 256 minus its chain's latency and an owned lane 256 minus its
// instrument's, so slot 0 gets 192 for both. A lane without an owner stays at 0.
TEST(DelayCompensation, DelaysEveryStripToTheSlowest) {
  SlotLatencies lat{};
  lat[0] = {64, 64};
  lat[1] = {0, 256};
  LaneTable owners;
  owners[5] = LaneOwner{1, 1};
  owners[6] = LaneOwner{0, 1};
  const auto delays = compute_delays(lat, owners);
  EXPECT_EQ(total_latency(lat), 256u);
  EXPECT_EQ(delays.strips[0], 192u);
  EXPECT_EQ(delays.strips[1], 0u);
  for (std::size_t i = 2; i < engine::audio::STRIPS; ++i) EXPECT_EQ(delays.strips[i], 256u);
  EXPECT_EQ(delays.lanes[5], 256u);  // slot 2's instrument alone has no latency
  EXPECT_EQ(delays.lanes[6], 192u);
  EXPECT_EQ(delays.lanes[0], 0u);
}

TEST(DelayCompensation, NothingAnywhereGivesNoDelay) {
  const auto delays = compute_delays(SlotLatencies{}, LaneTable{});
  for (const auto d : delays.strips) EXPECT_EQ(d, 0u);
  for (const auto d : delays.lanes) EXPECT_EQ(d, 0u);
}

// Three scenes for three paths: a mix without layers, with out-of-range strip values; layers with
// 20 strip records, more than the 16 strips there are; and one with only a name, which counts as
// empty.
config::Config project_with_scenes() {
  config::Config c;
  c.layers = {config::LayerConfig{}};
  config::SceneConfig mix_only;
  mix_only.mixer = {config::StripMix{20.0f, -3.0f, true, false}, config::StripMix{-6.0f, 0.25f, false, true}};
  mix_only.master_db = -6.0f;
  config::SceneConfig ballad;
  ballad.name = "Ballad";
  config::LayerConfig upper;
  upper.channel = 1;
  upper.slot = 2;
  config::LayerConfig lower;
  lower.channel = 2;
  lower.slot = 3;
  ballad.layers = {upper, lower};
  config::StripMix soft;
  soft.volume_db = -10.0f;
  ballad.mixer.assign(20, soft);
  ballad.master_db = -96.0f;
  config::SceneConfig empty;
  empty.name = "Пустая";
  c.scenes = {mix_only, ballad, empty};
  return c;
}

TEST(Scenes, AMixOnlySceneKeepsTheLayersAndClampsTheStrips) {
  auto c = project_with_scenes();
  engine::audio::EngineStats stats;
  // The scene records only two strips, so the third must keep this value.
  stats.strips[2].volume = -3.0f;
  ASSERT_TRUE(put_scene(c, stats, 0).ok());
  EXPECT_EQ(c.layers.size(), 1u);
  EXPECT_EQ(stats.strips[0].volume.load(), 12.0f);
  EXPECT_EQ(stats.strips[0].pan.load(), -1.0f);
  EXPECT_EQ(stats.strips[0].mute.load(), 1);
  EXPECT_EQ(stats.strips[1].solo.load(), 1);
  EXPECT_EQ(stats.strips[2].volume.load(), -3.0f);
  EXPECT_NEAR(stats.master_gain.load(), 0.501f, 0.001f);
  EXPECT_EQ(c.master.volume_db, -6.0f);
  EXPECT_EQ(c.scene, 0u);
  EXPECT_EQ(scene_message(c.scenes[0], 0), "Сцена 1");
}

TEST(Scenes, LayersReplaceTheProjectsAndOnly16StripsAreWritten) {
  auto c = project_with_scenes();
  engine::audio::EngineStats stats;
  ASSERT_TRUE(put_scene(c, stats, 1).ok());
  EXPECT_EQ(c.layers, c.scenes[1].layers);
  for (const auto& strip : stats.strips) EXPECT_EQ(strip.volume.load(), -10.0f);
  EXPECT_EQ(stats.master_gain.load(), 0.0f);
  EXPECT_EQ(scene_message(c.scenes[1], 1), "Сцена 2: Ballad");
}

// Index 2 is the scene with only a name and index 3 lies past the end; both are refused alike, and
// the project and the master gain stay as they were.
TEST(Scenes, AnEmptyOrMissingSceneChangesNothing) {
  for (const std::size_t n : {2u, 3u}) {
    auto c = project_with_scenes();
    const auto before = c;
    engine::audio::EngineStats stats;
    const auto applied = put_scene(c, stats, n);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().chain(), fmt::format("сцена {} пустая — сначала сохраните её", n + 1));
    EXPECT_EQ(c, before);
    EXPECT_EQ(stats.master_gain.load(), 1.0f);
  }
}

// The gain is 10^(dB/20), so 6 dB gives 1.995, but -96 dB and below count as silence and give 0.
TEST(Scenes, MasterGainFollowsTheLevelUnclamped) {
  struct Case {
    float db;
    float gain;
  };
  for (const auto& c : {Case{-96.0f, 0.0f}, Case{-120.0f, 0.0f}, Case{0.0f, 1.0f}, Case{6.0f, 1.995f}}) {
    config::Config project;
    config::SceneConfig scene;
    // One default strip gives the scene content, so put_scene does not refuse it as empty.
    scene.mixer = {config::StripMix{}};
    scene.master_db = c.db;
    project.scenes = {scene};
    engine::audio::EngineStats stats;
    ASSERT_TRUE(put_scene(project, stats, 0).ok());
    EXPECT_NEAR(stats.master_gain.load(), c.gain, 0.001f) << c.db;
  }
}

}  // namespace
}  // namespace kelvane::run

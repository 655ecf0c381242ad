// The live host with real plug-ins (our test plug-ins and Debian's dpf-plugins-vst) over the engine's command
// handling.

#include "host/host.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "host/bypass.h"
#include "host/log.h"
#include "host/plugin_load.h"
#include "host/tests/host_fixture.h"
#include "tests/support/fake_processor.h"
#include "vst3host/module.h"

namespace kelvane::run {
namespace {

using namespace std::chrono_literals;
using testing::Rig;
using testing::system_plugin;
using testing::test_plugin;


// Looks for a whole message, unlike a substring search. Keeping the result in a local gives
// begin() and end() the same container even if messages() returns by value.
bool said(const std::string& text) {
  const auto all = messages();
  return std::find(all.begin(), all.end(), text) != all.end();
}

// Runs one block of 256 frames without audio input and returns the highest absolute sample on the
// left channel of output 0; silence gives 0. The processor's own state moves on with each call, so
// repeated calls hear successive blocks.
float loudest(engine::plugin::AudioProcessor& processor, std::span<const engine::event::BlockEvent> events) {
  processor.process(events, 256, std::nullopt);
  const auto out = processor.output(0);
  float peak = 0.0f;
  for (const float s : out.left) peak = std::max(peak, std::abs(s));
  return peak;
}

// Status 0x90 is a MIDI note-on for the first channel; 60 is the key and 100 the velocity. Tests
// pass it as a one-element span, which is why it is a named constant that outlives the call.
const engine::event::BlockEvent kNoteOn{0, 0x90, 60, 100};

// Gives each test its own folder. Rigs are locals of the test bodies, so they are destroyed before
// TearDown removes the folder beneath them.
class HostTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder = kelvane::testing::fresh_temp_dir("host");
};

// Follows a processor across a swap: the host sends the new one, the render side takes it during
// the cycle, and the old one travels back to be released by the host.
TEST_F(HostTest, HotSwapWhileANotePlays) {
  const std::string kars = system_plugin("Kars-vst.so");
  REQUIRE_SYSTEM_PLUGIN(kars);
  Rig rig(folder);
  Host& host = *rig.host;
  ASSERT_TRUE(host.set_instrument(0, test_plugin("test-synth"), false).ok());
  rig.cycle();
  // Kept for comparing addresses later. After the cycle that follows the swap the object is
  // released, so the pointer must not be dereferenced from then on.
  auto* first = rig.render->strip(0).instrument.get();
  ASSERT_NE(first, nullptr);
  EXPECT_GT(loudest(*first, std::span(&kNoteOn, 1)), 0.0f);

  ASSERT_TRUE(host.set_instrument(0, kars, false).ok());
  EXPECT_EQ(host.released, 0u);  // the old processor is still on the audio side
  rig.cycle();
  auto* second = rig.render->strip(0).instrument.get();
  ASSERT_NE(second, nullptr);
  // The old processor was still alive when the new one was created, so the two cannot share an
  // address and the comparison is meaningful.
  EXPECT_NE(second, first);
  EXPECT_EQ(host.released, 1u);
  EXPECT_EQ(host.slots[0].instrument->path, kars);
  EXPECT_EQ(host.config.slots.at(0).instrument, kars);
  // The render side must hold the same routes that the configuration yields, so the swap may not
  // leave them out of step.
  EXPECT_EQ(rig.render->routes(), host.config.routes({}));
  // The new instrument starts with nothing held and plays what it is given.
  EXPECT_EQ(rig.render->strip(0).held_total, 0u);
  float peak = 0.0f;
  peak = std::max(peak, loudest(*second, std::span(&kNoteOn, 1)));
  // Feeds up to nine blocks in all, 2304 frames, because a real synth may need longer than one
  // block before its note is heard.
  for (int i = 0; i < 8; ++i) peak = std::max(peak, loudest(*second, {}));
  EXPECT_GT(peak, 0.0f);
}

// An empty optional stands for unloading: the render side receives a null instrument, and the old
// processor comes back to be released like one that was swapped out.
TEST_F(HostTest, UnloadingSendsNoProcessorAndClearsTheRecord) {
  Rig rig(folder);
  Host& host = *rig.host;
  ASSERT_TRUE(host.set_instrument(2, test_plugin("test-synth"), false).ok());
  rig.cycle();
  ASSERT_TRUE(host.set_instrument(2, std::nullopt, false).ok());
  rig.cycle();
  EXPECT_EQ(rig.render->strip(2).instrument, nullptr);
  EXPECT_FALSE(host.slots[2].instrument);
  EXPECT_TRUE(host.slots[2].bus_names.empty());
  // The record is emptied and not erased, so slot index 2 keeps its place and the list keeps its
  // length of three.
  EXPECT_EQ(host.config.slots.size(), 3u);
  EXPECT_EQ(host.config.slots[2].instrument, "");
  EXPECT_EQ(host.released, 1u);
}

// A plug-in of the wrong kind is reported but still loaded, so the call succeeds and the slot is
// filled.
TEST_F(HostTest, AnEffectAsInstrumentIsUsedWithAWarning) {
  Rig rig(folder);
  ASSERT_TRUE(rig.host->set_instrument(0, test_plugin("test-gain"), false).ok());
  EXPECT_TRUE(said("Внимание: «Test Gain» — не инструмент."));
  EXPECT_TRUE(rig.host->slots[0].instrument);
}

// Loading has to succeed before the slot is touched; on failure both the live slot and the project
// record keep the earlier plug-in.
TEST_F(HostTest, ALoadErrorChangesNothing) {
  Rig rig(folder);
  Host& host = *rig.host;
  ASSERT_TRUE(host.set_instrument(0, test_plugin("test-synth"), false).ok());
  rig.cycle();
  const std::string missing = (folder / "missing.so").string();
  const auto swapped = host.set_instrument(0, missing, false);
  ASSERT_FALSE(swapped.ok());
  // message() gives the outermost text alone, while chain() also joins the causes with colons. The
  // cause here comes from the system's loader and varies, so it is left out of the comparison.
  EXPECT_EQ(swapped.error().message(), "не удалось загрузить " + missing);
  EXPECT_EQ(host.slots[0].instrument->path, test_plugin("test-synth"));
  EXPECT_EQ(host.config.slots[0].instrument, test_plugin("test-synth"));
}

TEST_F(HostTest, EffectChainEditsKeepBypassStatesWithTheirEffects) {
  Rig rig(folder);
  Host& host = *rig.host;
  const auto gain = test_plugin("test-gain");
  // Bit n of the mask belongs to effect n, so bypassing the second and fourth effects gives
  // 0b1010.
  for (const bool bypass : {false, true, false, true}) ASSERT_TRUE(host.add_effect(0, gain, bypass, false).ok());
  rig.cycle();
  EXPECT_EQ(rig.render->strip(0).effects.size(), 4u);
  EXPECT_EQ(rig.stats->strips[0].bypass_mask.load(), 0b1010u);

  // Four effects is the limit for a slot. Error texts count slots and effects from 1 while the
  // calls count from 0, so index 0 is reported as slot 1.
  const auto fifth = host.add_effect(0, gain, false, false);
  ASSERT_FALSE(fifth.ok());
  EXPECT_EQ(fifth.error().chain(), "в слоте 1 уже 4 эффекта");

  // Remembers the second effect's address to show that, after the removal, the same processor
  // object stands in first place and was neither rebuilt nor relocated.
  auto* second = &rig.render->strip(0).effects[1];
  ASSERT_TRUE(host.remove_effect(0, 0).ok());
  rig.cycle();
  // Removing effect 0 drops bit 0 and moves the others down one place: 0b1010 becomes 0b0101.
  // Without the shift, each flag would end up on its neighbour.
  EXPECT_EQ(rig.stats->strips[0].bypass_mask.load(), 0b0101u);
  EXPECT_EQ(host.slots[0].effects.size(), 3u);
  EXPECT_EQ(rig.render->strip(0).effects.size(), 3u);
  EXPECT_EQ(&rig.render->strip(0).effects[0], second);
  EXPECT_EQ(host.released, 1u);

  // Three effects are left, so index 5 is refused, and the text names it as effect 6.
  const auto missing = host.remove_effect(0, 5);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().chain(), "в слоте 1 нет эффекта 6");
}

// Loads a real effect next to a bypassed test effect, then calls the first one directly, outside
// the render loop, to check the processor that the render side received.
TEST_F(HostTest, RealEffectsProcessInTheChain) {
  const std::string reverb = system_plugin("MVerb-vst.so");
  REQUIRE_SYSTEM_PLUGIN(reverb);
  Rig rig(folder);
  ASSERT_TRUE(rig.host->add_effect(3, reverb, false, false).ok());
  ASSERT_TRUE(rig.host->add_effect(3, test_plugin("test-gain"), true, false).ok());
  rig.cycle();
  ASSERT_EQ(rig.render->strip(3).effects.size(), 2u);
  EXPECT_EQ(rig.host->slots[3].effects[0].path, reverb);
  // A constant input comes out of the chain finite.
  std::vector<float> input(256, 0.5f);
  auto& first = rig.render->strip(3).effects[0];
  // The same buffer serves as left and right input. Inputs and outputs are separate spans, so the
  // output can be read after the call.
  first.process({}, 256, engine::plugin::Stereo{input, input});
  const auto out = first.output(0);
  ASSERT_EQ(out.left.size(), 256u);
  for (const float s : out.left) ASSERT_TRUE(std::isfinite(s));
  EXPECT_EQ(rig.stats->strips[3].bypass_mask.load(), 0b10u);
}

// The master chain has the same limit of four as a slot. The test gain reports 64 samples of
// latency, yet four of them on the master leave total_latency at 0.
TEST_F(HostTest, TheMasterChainHoldsFourEffects) {
  Rig rig(folder);
  Host& host = *rig.host;
  const auto gain = test_plugin("test-gain");
  // Bypassing the first and last effects sets bits 0 and 3, hence 0b1001.
  for (const bool bypass : {true, false, false, true}) ASSERT_TRUE(host.add_master_effect(gain, bypass, false).ok());
  rig.cycle();
  EXPECT_EQ(rig.render->master_effects().size(), 4u);
  EXPECT_EQ(rig.stats->master.bypass_mask.load(), 0b1001u);
  const auto fifth = host.add_master_effect(gain, false, false);
  ASSERT_FALSE(fifth.ok());
  EXPECT_EQ(fifth.error().chain(), "на мастере уже 4 эффекта");
  // Master effects do not count for delay compensation.
  EXPECT_EQ(host.total_latency(), 0u);
}

// An instrument's first output goes to its own strip; each further output needs a lane, taken from
// a pool that all slots share. The test follows a lane's mix from the project to the live values,
// back into the project when the lanes are given up, and out again.
TEST_F(HostTest, ExtraOutputsGetLanesAndKeepTheirMix) {
  const std::string splitter = system_plugin("3BandSplitter-vst.so");
  REQUIRE_SYSTEM_PLUGIN(splitter);
  config::Config project;
  project.slots.resize(2);
  project.slots[1].multi_out = true;
  config::BusConfig second;
  second.volume_db = -6.0f;
  second.output.value = config::OutputConfig::Pair{2};
  // One stored bus for two extra outputs: lane 0 takes these values, and lane 1, which has no
  // record, starts at 0 dB.
  project.slots[1].buses = {second};
  Rig rig(folder, project);
  Host& host = *rig.host;

  ASSERT_TRUE(host.set_instrument(1, splitter, false).ok());
  rig.cycle();
  ASSERT_EQ(host.slots[1].bus_names.size(), 3u);
  EXPECT_EQ(host.slots[1].lanes, (std::vector<std::size_t>{0, 1}));
  // Lane 1 belongs to slot 1 and carries its bus 2. Bus 0 is the main output and takes no lane, so
  // extra bus n of this slot lands on lane n - 1.
  EXPECT_EQ(host.lane_owner[1], (LaneOwner{1, 2}));
  EXPECT_TRUE(rig.render->lane_in_use(0));
  EXPECT_TRUE(rig.render->lane_in_use(1));
  EXPECT_FALSE(rig.render->lane_in_use(2));
  EXPECT_EQ(rig.render->strip(1).bus_map[1], 0);
  EXPECT_EQ(rig.render->strip(1).bus_map[2], 1);
  EXPECT_EQ(rig.stats->lanes[0].volume.load(), -6.0f);
  EXPECT_EQ(rig.stats->lanes[0].output_pair.load(), 2u);
  EXPECT_EQ(rig.stats->lanes[1].volume.load(), 0.0f);

  // Switching the extra lanes off keeps their live mix in the project; switching back on restores it.
  rig.stats->lanes[1].volume = -3.0f;
  // Changing the flag in the configuration has no effect on the lanes until assign_buses is called
  // for the slot.
  host.slot_cfg(1).multi_out = false;
  ASSERT_TRUE(host.assign_buses(1).ok());
  rig.cycle();
  EXPECT_TRUE(host.slots[1].lanes.empty());
  EXPECT_FALSE(rig.render->lane_in_use(0));
  // Giving up the lanes writes both live mixes back, so the list grows from one record to two and
  // the second holds the -3 dB set above.
  ASSERT_EQ(host.config.slots[1].buses.size(), 2u);
  EXPECT_EQ(host.config.slots[1].buses[1].volume_db, -3.0f);
  // Clears the live value, so the -3 dB found after switching on again must have been read from
  // the project.
  rig.stats->lanes[1].volume = 0.0f;
  host.slot_cfg(1).multi_out = true;
  ASSERT_TRUE(host.assign_buses(1).ok());
  EXPECT_EQ(rig.stats->lanes[1].volume.load(), -3.0f);

  // Another slot's instrument takes the next free lanes.
  host.slot_cfg(0).multi_out = true;
  ASSERT_TRUE(host.set_instrument(0, splitter, false).ok());
  // Slot 1 holds lanes 0 and 1 again by now, so the first free ones are 2 and 3.
  EXPECT_EQ(host.slots[0].lanes, (std::vector<std::size_t>{2, 3}));
}

// Each strip is delayed by the longest chain latency minus its own, which brings all strips out at
// the same moment.
TEST_F(HostTest, DelayCompensationFollowsLatencyAndBypass) {
  Rig rig(folder);
  Host& host = *rig.host;
  const auto synth = test_plugin("test-synth");
  ASSERT_TRUE(host.set_instrument(0, synth, false).ok());
  rig.cycle();
  ASSERT_TRUE(host.set_instrument(1, synth, false).ok());
  rig.cycle();
  ASSERT_TRUE(host.add_effect(1, test_plugin("test-gain"), false, false).ok());  // reports 64 samples
  rig.cycle();
  EXPECT_EQ(host.total_latency(), 64u);
  // The longest chain is strip 1 with 64 samples, so strip 0 waits 64 - 0 = 64 and strip 1 waits
  // 64 - 64 = 0. Strip 15 has nothing loaded and is delayed by 64 as well.
  EXPECT_EQ(rig.stats->strips[0].delay.load(), 64u);
  EXPECT_EQ(rig.stats->strips[1].delay.load(), 0u);
  EXPECT_EQ(rig.stats->strips[15].delay.load(), 64u);

  // set_bypass changes just the mask. update_pdc has to be called afterwards, or the delays would
  // still count the 64 samples of an effect that is no longer in use.
  set_bypass(rig.stats->strips[1].bypass_mask, 0, true);
  ASSERT_TRUE(host.update_pdc().ok());
  rig.cycle();
  EXPECT_EQ(host.total_latency(), 0u);
  for (std::size_t i = 0; i < SLOTS; ++i) EXPECT_EQ(rig.stats->strips[i].delay.load(), 0u) << i;

  // With bypass lifted the effect would count its 64 samples again, so a removal that worked out
  // the delays from the old chain would show up as 64 on strip 0.
  set_bypass(rig.stats->strips[1].bypass_mask, 0, false);
  ASSERT_TRUE(host.remove_effect(1, 0).ok());
  rig.cycle();
  EXPECT_EQ(rig.stats->strips[0].delay.load(), 0u);
}

// A scene replaces the layers and the mix together, and the routes on the render side have to
// follow.
TEST_F(HostTest, ASceneSwitchesLayersMixAndRoutes) {
  config::Config project;
  project.slots.resize(2);
  project.slots[0].instrument = "a.so";
  config::SceneConfig verse;
  verse.name = "Verse";
  config::LayerConfig split;
  // Layers count slots from 1, so slot 2 turns into strip 1 in the route checked below.
  split.slot = 2;
  split.key_lo = 60;
  verse.layers = {split};
  config::StripMix quiet;
  quiet.volume_db = -12.0f;
  // One entry in the mixer list applies to the first strip, which is why strips[0] is the one
  // checked for -12 dB.
  verse.mixer = {quiet};
  verse.master_db = -6.0f;
  project.scenes = {verse};
  Rig rig(folder, project);
  Host& host = *rig.host;

  ASSERT_TRUE(host.apply_scene(0).ok());
  rig.cycle();
  EXPECT_EQ(host.config.layers, verse.layers);
  // The stored scene index counts from 0, while the message shown to the user counts from 1.
  EXPECT_EQ(host.config.scene, 0u);
  ASSERT_EQ(rig.render->routes().size(), 1u);
  EXPECT_EQ(rig.render->routes()[0].strip, 1);
  EXPECT_EQ(rig.render->routes()[0].key_low, 60);
  EXPECT_EQ(rig.stats->strips[0].volume.load(), -12.0f);
  EXPECT_TRUE(said("Сцена 1: Verse"));

  // The project has one scene, so index 1 lies past the end and is reported as empty, not as a bad
  // number.
  const auto empty = host.apply_scene(1);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().chain(), "сцена 2 пустая — сначала сохраните её");
}

// Channels count from 1 in the configuration and in error texts, but from 0 on the render strip.
TEST_F(HostTest, SoundCardInputsAreCheckedAndPaired) {
  Rig rig(folder);
  Host& host = *rig.host;
  // No input channels have been announced yet, so even channel 1 is refused with a text that
  // differs from the one for a number that is too high.
  const auto closed = host.set_input(0, {1});
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().chain(), "вход 1: входы звуковой карты не открыты (вкладка «Аудио и MIDI»)");

  rig.stats->input_channels = 4;
  struct Case {
    std::vector<std::uint8_t> channels;
    std::uint8_t left, right;
  };
  // One channel feeds both sides: {3} gives 2 and 2. An empty list gives 255 on both sides,
  // meaning no input. With more than two, the first two are used, and the order is kept: {4, 1}
  // gives left 3 and right 0.
  for (const auto& c : {Case{{3}, 2, 2}, Case{{}, 255, 255}, Case{{1, 2, 3}, 0, 1}, Case{{4, 1}, 3, 0}}) {
    ASSERT_TRUE(host.set_input(5, c.channels).ok());
    rig.cycle();
    EXPECT_EQ(rig.render->strip(5).input_left, c.left);
    EXPECT_EQ(rig.render->strip(5).input_right, c.right);
    // The record keeps the whole list, including the third channel that the strip does not use.
    EXPECT_EQ(host.config.slots.at(5).input, c.channels);
  }
  // All listed channels are checked, not just the two that would be used: 5 exceeds the device's
  // four, so the call fails and the last accepted list, {4, 1}, stays.
  const auto beyond = host.set_input(5, {1, 2, 5});
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().chain(), "вход 5: у устройства входов 4");
  EXPECT_EQ(host.config.slots[5].input, (std::vector<std::uint8_t>{4, 1}));
}

// A title is taken from the first source that exists: the slot's own name, the loaded plug-in's
// name, the input channels, and at last a dash.
TEST_F(HostTest, SlotTitles) {
  config::Config project;
  project.slots.resize(4);
  project.slots[0].name = "Пиано";
  project.slots[2].input = {1, 2};
  project.slots[3].input = {7};
  Rig rig(folder, project);
  ASSERT_TRUE(rig.host->set_instrument(1, test_plugin("test-synth"), false).ok());
  // Slot 0 has a plug-in as well as a name, so its title shows that the name wins.
  ASSERT_TRUE(rig.host->set_instrument(0, test_plugin("test-synth"), false).ok());
  EXPECT_EQ(rig.host->slot_title(0), "Пиано");
  EXPECT_EQ(rig.host->slot_title(1), "Test Synth");
  EXPECT_EQ(rig.host->slot_title(2), "Входы 1–2");
  EXPECT_EQ(rig.host->slot_title(3), "Вход 7");
  // Index 9 lies beyond the four records and still gets a title, not an error.
  EXPECT_EQ(rig.host->slot_title(9), "—");
}

// A window that only records what it was asked.
struct RecordedWindow final : platform::EditorWindow {
  // Kept apart from the window because the host owns and destroys the window. The destructor
  // writes here too, so a Log has to outlive every window that refers to it.
  struct Log {
    std::vector<std::string> titles;
    std::vector<engine::plugin::Size> sizes;
    int shows = 0;
    int destroyed = 0;
  };
  explicit RecordedWindow(Log& log) : log(log) {}
  ~RecordedWindow() override { ++log.destroyed; }
  engine::plugin::WindowHandle handle() const override { return 0x1234; }
  void show() override { ++log.shows; }
  bool visible() const override { return true; }
  void set_client_size(engine::plugin::Size size) override { log.sizes.push_back(size); }
  Log& log;
};

// Covers the three outcomes of opening an editor: nothing at that position, a plug-in without an
// editor, and a window that is made once and shown again on later calls.
TEST_F(HostTest, EditorsOpenOnceWithTheirTitles) {
  Rig rig(folder);
  Host& host = *rig.host;
  RecordedWindow::Log log;
  // Stands in for the platform's window factory. Each call adds a title and a size, so the length
  // of `titles` tells how many windows were created.
  host.editor_windows = [&](const std::string& title, engine::plugin::Size size)
      -> common::Result<std::unique_ptr<platform::EditorWindow>> {
    log.titles.push_back(title);
    log.sizes.push_back(size);
    return std::unique_ptr<platform::EditorWindow>(std::make_unique<RecordedWindow>(log));
  };
  const auto none = host.open_editor(0, std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().chain(), "в слоте 1 нет инструмента");

  ASSERT_TRUE(host.set_instrument(0, test_plugin("test-synth"), false).ok());
  ASSERT_TRUE(host.add_effect(0, test_plugin("test-gain"), false, false).ok());
  ASSERT_TRUE(host.add_master_effect(test_plugin("test-gain"), false, false).ok());
  ASSERT_TRUE(host.open_editor(0, std::nullopt).ok());
  ASSERT_TRUE(host.open_editor(0, std::nullopt).ok());
  // Two calls leave one title but two shows: the second call finds the open window and shows it
  // again instead of creating another.
  ASSERT_EQ(log.titles, (std::vector<std::string>{"Слот 1: Test Synth: Test Synth [VST2] — Kelvane"}));
  EXPECT_EQ(log.sizes.at(0), (engine::plugin::Size{200, 120}));
  EXPECT_EQ(log.shows, 2);

  const auto no_editor = host.open_editor(0, 0);
  ASSERT_FALSE(no_editor.ok());
  EXPECT_EQ(no_editor.error().chain(), "у «Test Gain» нет окна редактора");
  // Index 1 is past the slot's single effect, so the error speaks of an absent effect; index 0
  // above exists but has no editor.
  EXPECT_EQ(host.open_editor(0, 1).error().chain(), "в слоте 1 нет эффекта 2");
  EXPECT_EQ(host.open_master_editor(0).error().chain(), "у «Test Gain» нет окна редактора");
  EXPECT_EQ(host.open_master_editor(1).error().chain(), "на мастере нет эффекта 2");

  // Replacing the instrument closes its editor and destroys the window.
  ASSERT_TRUE(host.set_instrument(0, std::nullopt, false).ok());
  // No cycle has run since the unload, so the window goes at once on the host's side and does not
  // wait for the audio side to hand back the processor.
  EXPECT_EQ(log.destroyed, 1);
}

using kelvane::testing::Marker;

// A processor inside a refused command must not be destroyed by the render side, where freeing
// memory could stall audio. It goes into the garbage ring, and collect_garbage frees it on the
// control side.
TEST_F(HostTest, ARefusedCommandIsReleasedOnTheControlSide) {
  Rig rig(folder);
  bool gone = false;
  ASSERT_TRUE(rig.host->send(engine::audio::InsertEffect{17, 0, std::make_unique<Marker>(gone)}).ok());
  // Runs the render step by itself, without the collection that follows, so the state between the
  // two can be checked.
  rig.render->apply_commands();
  EXPECT_FALSE(gone);
  rig.host->collect_garbage();
  EXPECT_TRUE(gone);
  // `released` counts processors that come back from a slot, not ones that were refused and never
  // took a place.
  EXPECT_EQ(rig.host->released, 0u);
  EXPECT_TRUE(rig.rings.garbage->empty());
}

// The queue is filled to its last free place and no cycle runs to drain it, so the next send can
// only wait and give up.
TEST_F(HostTest, AStalledAudioThreadFailsTheSwapAfterTwoSecondsAndKeepsTheSlot) {
  std::chrono::steady_clock::time_point now{};
  // Waiting moves `now` forward instead of sleeping, so the two seconds pass at once. Both lambdas
  // refer to `now`, which therefore has to be declared before the rig and outlive it.
  SendClock clock{[&] { return now; }, [&](std::chrono::milliseconds d) { now += d; }};
  Rig rig(folder, {}, clock);
  Host& host = *rig.host;
  ASSERT_TRUE(host.set_instrument(0, test_plugin("test-synth"), false).ok());
  rig.cycle();
  while (rig.rings.commands->free_slots() > 0) ASSERT_TRUE(host.send(engine::audio::RemoveEffect{20, 0}).ok());

  const auto start = now;
  const auto swapped = host.set_instrument(0, test_plugin("test-synth"), false);
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(swapped.error().chain(), "аудиопоток не принимает команды (очередь заполнена)");
  // Exact equality is possible because time advances only through the waits themselves.
  EXPECT_EQ(now - start, 2s);
  // The new plug-in had already been loaded when the send failed, so the host has to drop it and
  // leave slot, record and render side as they were.
  EXPECT_EQ(host.slots[0].instrument->path, test_plugin("test-synth"));
  EXPECT_NE(rig.render->strip(0).instrument, nullptr);
}

TEST(PluginLoading, DispatchesByTheLastComponentsExtension) {
  struct Case {
    const char* path;
    bool vst3;
  };
  // The extension is compared without regard to case, and a trailing slash is ignored. The name
  // .vst3 alone is a hidden file without an extension, and a folder called p.vst3 higher up does
  // not count.
  for (const auto& c : {Case{"/p/Synth.VST3", true}, Case{"/p/Synth.vst3", true}, Case{"/p/Synth.vst3/", true},
                        Case{"/p/synth.dll", false}, Case{"/p/synth", false}, Case{"/p/.vst3", false},
                        Case{"/p.vst3/synth.so", false}, Case{"Synth.Vst3", true}}) {
    EXPECT_EQ(is_vst3_path(c.path), c.vst3) << c.path;
  }
}

// Errors are chained from the outside in: first the path the user chose, then the cause.
TEST(PluginLoading, ErrorsNameThePathFirst) {
  const auto folder = kelvane::testing::fresh_temp_dir("load");
  const std::string missing = (folder / "Missing.vst3").string();
  const auto transport = std::make_shared<engine::queue::Transport>(120.0);
  const auto vst3 = load_plugin(transport, 48000.0, missing);
  ASSERT_FALSE(vst3.ok());
  EXPECT_EQ(vst3.error().chain(), "не удалось загрузить " + missing + ": файл не найден: " + missing);

  // The bundle folder exists but is empty, which gives an error of its own, naming the binary
  // folder expected for this platform.
  const std::string empty = (folder / "Empty.vst3").string();
  std::filesystem::create_directory(empty);
  const auto present = load_plugin(transport, 48000.0, empty);
  ASSERT_FALSE(present.ok());
  EXPECT_EQ(present.error().chain(),
            "не удалось загрузить " + empty + ": в бандле " + empty + " нет бинарника для " +
                vst3host::module::kBinaryFolder);

  const auto vst2 = load_plugin(transport, 48000.0, (folder / "none.so").string());
  ASSERT_FALSE(vst2.ok());
  EXPECT_EQ(vst2.error().message(), "не удалось загрузить " + (folder / "none.so").string());
  // The system loader words its own error, so the test asks just for at least one cause below the
  // outer message.
  EXPECT_GE(vst2.error().messages().size(), 2u);
  std::filesystem::remove_all(folder);
}

#ifndef _WIN32  // the VST 3 test bundles are built for Linux only
TEST(PluginLoading, MisbehavingVst3PluginsAreReportedWithThePath) {
  struct Case {
    std::string plugin;
    std::string error;
  };
  // Each bundle misbehaves at one step of loading. The rate in the setupProcessing text is the
  // 48000.0 passed to load_plugin below, so the two must be changed together.
  const Case cases[] = {
      {"test3-no-factory", "это не VST3-модуль (нет GetPluginFactory)"},
      {"test3-null-factory", "GetPluginFactory вернул null"},
      {"test3-entry-false", "ModuleEntry вернул ошибку"},
      {"test3-controller-only", "в модуле нет аудиокомпонента"},
      {"test3-create-fails", "не удалось создать компонент «Odd 3»"},
      {"test3-init-fails", "компонент «Odd 3» не инициализировался"},
      {"test3-no-processor", "компонент не поддерживает IAudioProcessor"},
      {"test3-no-32bit", "плагин не умеет 32-битную обработку"},
      {"test3-setup-refused", "плагин отклонил setupProcessing (48000 Гц)"},
      {"test3-activate-refused", "плагин не активировался"},
      {"test3-huge-channels", "«Odd 3»: слишком много каналов (2 входов, 2000000000 выходов)"},
  };
  const auto transport = std::make_shared<engine::queue::Transport>(120.0);
  for (const auto& c : cases) {
    const std::string path = testing::test_bundle(c.plugin);
    const auto loaded = load_plugin(transport, 48000.0, path);
    ASSERT_FALSE(loaded.ok()) << c.plugin;
    // Compares the whole chain, so an extra or lost layer of explanation fails as well as a wrong
    // text.
    EXPECT_EQ(loaded.error().chain(), "не удалось загрузить " + path + ": " + c.error);
  }
}

// VST 3 bundles go through the same host calls as VST 2 files and must behave alike in slots, in
// effect chains and on the master.
TEST(PluginLoading, Vst3InstrumentsAndEffectsTakeTheirPlaces) {
  const auto folder = kelvane::testing::fresh_temp_dir("vst3-slots");
  testing::Rig rig(folder);
  Host& host = *rig.host;
  ASSERT_TRUE(host.set_instrument(0, testing::test_bundle("test-synth3"), false).ok());
  ASSERT_TRUE(host.add_effect(0, testing::test_bundle("test-gain3"), false, false).ok());
  ASSERT_TRUE(host.add_master_effect(testing::test_bundle("test-gain3"), false, false).ok());
  rig.cycle();
  EXPECT_EQ(host.slots[0].instrument->plugin().format(), "VST3");
  EXPECT_EQ(host.slots[0].effects.at(0).plugin().name(), "Test Gain 3");
  // The 64 samples come from the slot's chain; the gain on the master is left out of the sum.
  EXPECT_EQ(host.total_latency(), 64u);
  // A controller loaded without success still plays: a plug-in without editor.
  ASSERT_TRUE(host.set_instrument(1, testing::test_bundle("test3-controller-init-fails"), false).ok());
  EXPECT_FALSE(host.slots[1].instrument->plugin().has_editor());
  const auto editor = host.open_editor(1, std::nullopt);
  ASSERT_FALSE(editor.ok());
  EXPECT_EQ(editor.error().chain(), "у «Odd 3» нет окна редактора");
  std::filesystem::remove_all(folder);
}
#endif

}  // namespace
}  // namespace kelvane::run

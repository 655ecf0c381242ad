// Plug-in state files and saving the project, across hosts, with plug-ins that fail to load or to save.

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "host/bypass.h"
#include "host/host.h"
#include "host/log.h"
#include "host/state_files.h"
#include "host/tests/host_fixture.h"

namespace kelvane::run {
namespace {

using testing::Rig;
using testing::test_plugin;

// Byte offsets of a float inside the VST2 state blobs of our test plug-ins.
constexpr std::size_t kSynthLevel = 9 + 4;  // header, chunk magic, first parameter
constexpr std::size_t kGainValue = 9;       // header, first parameter

// Saves the plug-in's state, overwrites the float at `offset` in the component blob and loads the
// result back. The returned value is the edited blob, not a second save, so a later comparison
// with state_of also shows that the plug-in hands back the bytes it was given. The offset must
// leave room for a whole float inside the blob, since memcpy does not check.
engine::plugin::PluginState tweak(PluginHandle& handle, std::size_t offset, float value) {
  auto state = handle.plugin().save_state();
  EXPECT_TRUE(state.ok());
  std::memcpy(state->component.data() + offset, &value, sizeof value);
  EXPECT_TRUE(handle.plugin().load_state(*state).ok());
  return *state;
}

// Asks the live plug-in for a new save, so comparisons see what it holds now and not what the host
// or a file remembers.
engine::plugin::PluginState state_of(PluginHandle& handle) {
  auto state = handle.plugin().save_state();
  EXPECT_TRUE(state.ok());
  return *state;
}

// A file that cannot be opened reads as an empty string, so a deleted state file shows up as a
// text mismatch.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent first because the state folder need not exist yet. The temporary stream
// closes at the end of its statement, so the text is complete before the host opens the file.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Matches a substring, because the expected texts break off where parser or system detail follows.
bool said_containing(const std::string& text) {
  for (const auto& m : messages()) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

// Loads a project's plug-ins into the host as a session does: restoring each position's state.
void load_project(Rig& rig) {
  Host& host = *rig.host;
  // A copy, because set_instrument updates host.config.slots while this loop is still reading the
  // records.
  const auto records = host.config.slots;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Failures are dropped so that one absent plug-in does not stop the rest from loading; the
    // test with lost plug-ins depends on that.
    if (!records[i].instrument.empty()) (void)host.set_instrument(i, records[i].instrument, true);
    rig.cycle();
    for (const auto& effect : records[i].effects) (void)host.add_effect(i, effect.path, effect.bypass, true);
    rig.cycle();
  }
  // Loops over a copy, so adding effects may change host.config meanwhile. The range reference
  // binds to a member of the temporary Config, which keeps the whole temporary alive until the
  // loop ends.
  for (const auto& effect : config::Config(host.config).master.effects) {
    (void)host.add_master_effect(effect.path, effect.bypass, true);
  }
  rig.cycle();
}

class HostStateTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder = kelvane::testing::fresh_temp_dir("host-state");
  // Built from `folder`, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path state = folder / "state";
  std::filesystem::path project = folder / "kelvane.config.json";
  std::string synth = test_plugin("test-synth");
  std::string gain = test_plugin("test-gain");
};

// The first rig lives in an inner scope and is gone before the second starts, so what the second
// host restores has to come from the files on disk. Slot index 1 stays empty to show that files
// and records are numbered by slot position, not by a running count.
TEST_F(HostStateTest, SaveAndRestoreAcrossANewHost) {
  engine::plugin::PluginState piano, second_gain, master_gain;
  {
    Rig rig(folder);
    Host& host = *rig.host;
    ASSERT_TRUE(host.set_instrument(0, synth, false).ok());
    ASSERT_TRUE(host.add_effect(0, gain, false, false).ok());
    ASSERT_TRUE(host.add_effect(0, gain, true, false).ok());
    rig.cycle();
    ASSERT_TRUE(host.set_instrument(2, synth, false).ok());
    ASSERT_TRUE(host.add_effect(2, gain, false, false).ok());
    ASSERT_TRUE(host.add_master_effect(gain, false, false).ok());
    rig.cycle();
    piano = tweak(*host.slots[0].instrument, kSynthLevel, 0.75f);
    second_gain = tweak(host.slots[0].effects[1], kGainValue, 0.3f);
    master_gain = tweak(host.master[0], kGainValue, 0.9f);
    // These values are set on the live side and not in host.config, so the checks on the loaded
    // project below pass only if save_all collects them from there.
    rig.stats->strips[0].volume = -5.0f;
    rig.stats->strips[0].pan = 0.25f;
    rig.stats->strips[0].output_pair = 2;
    rig.stats->limiter_on = false;
    host.transport->tempo = 99.0;

    const auto saved = host.save_all();
    ASSERT_TRUE(saved.ok()) << saved.error().chain();
    // Three states from slot 0 (instrument and two effects), two from slot 2, one from the master.
    EXPECT_EQ(*saved, 6u);
  }
  // File names count from 1: slots[2] becomes slot03, and its effects[0] becomes fx1.
  for (const char* name : {"slot01-instrument.json", "slot01-fx1.json", "slot01-fx2.json", "slot03-instrument.json",
                           "slot03-fx1.json", "master-fx1.json"}) {
    EXPECT_TRUE(std::filesystem::exists(state / name)) << name;
  }
  const auto reread = config::parse_state_file(read_file(state / "slot01-instrument.json"));
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread->plugin_path, synth);
  EXPECT_EQ(reread->format, "VST2");

  const auto loaded = config::load(project);
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  const auto& c = loaded->config;
  // The highest slot in use has index 2, so three records are written, the middle one with an
  // empty instrument path.
  ASSERT_EQ(c.slots.size(), 3u);
  EXPECT_EQ(c.slots[0].instrument, synth);
  EXPECT_EQ(c.slots[0].effects, (std::vector<config::EffectConfig>{{gain, false}, {gain, true}}));
  EXPECT_EQ(c.slots[0].volume_db, -5.0f);
  EXPECT_EQ(c.slots[0].pan, 0.25f);
  EXPECT_EQ(c.slots[0].output.pair(), 2u);
  EXPECT_EQ(c.slots[1].instrument, "");
  EXPECT_EQ(c.master.effects, (std::vector<config::EffectConfig>{{gain, false}}));
  EXPECT_EQ(c.tempo_bpm, 99.0);
  EXPECT_FALSE(c.limiter);

  Rig fresh(folder, c);
  load_project(fresh);
  Host& host = *fresh.host;
  ASSERT_TRUE(host.slots[0].instrument);
  EXPECT_EQ(state_of(*host.slots[0].instrument), piano);
  EXPECT_EQ(state_of(host.slots[0].effects[1]), second_gain);
  EXPECT_EQ(state_of(host.master[0]), master_gain);
  EXPECT_TRUE(bypassed(fresh.stats->strips[0].bypass_mask, 1));
  // The same plug-in in another slot was never tweaked, so a difference here shows that states are
  // not mixed up between slots.
  EXPECT_NE(state_of(*host.slots[2].instrument), piano);
}

// Every rejected file must leave the plug-in at its defaults. The accepted file comes last, so the
// changed sound found at the end can only stem from that file.
TEST_F(HostStateTest, RestoreAppliesOnlyToTheSamePluginAndReportsBadFiles) {
  Rig rig(folder);
  Host& host = *rig.host;
  ASSERT_TRUE(host.set_instrument(0, synth, false).ok());
  PluginHandle& handle = *host.slots[0].instrument;
  const auto defaults = state_of(handle);
  auto changed = defaults;
  const float level = 0.1f;
  std::memcpy(changed.component.data() + kSynthLevel, &level, sizeof level);
  const auto file = state / "probe.json";

  // A missing file and another plug-in's file are passed over in silence.
  const auto said_before = messages().size();
  host.restore_state(handle, file);
  // The blob itself would fit this plug-in; only the different path in the file keeps it from
  // being loaded.
  write_file(file, config::serialize(config::make_state_file(synth + "64", "VST2", changed)));
  host.restore_state(handle, file);
  EXPECT_EQ(state_of(handle), defaults);
  EXPECT_EQ(messages().size(), said_before);

  struct Case {
    std::string text;
    std::string message;
  };
  const std::string p = file.string();
  // The cases fail at successive stages: broken JSON, an absent field, a component text refused as
  // damaged, and a well-formed file whose three bytes are shorter than the nine-byte header and
  // are turned down on loading.
  for (const auto& c : {
           Case{"{", p + ": ошибка в " + p + ": "},
           Case{R"({"plugin_path": )" + common::json::quoted(synth) + R"(, "format": "VST2", "component": ""})",
                "missing field `controller`"},
           Case{R"({"plugin_path": )" + common::json::quoted(synth) +
                    R"(, "format": "VST2", "component": "AQI", "controller": ""})",
                p + ": состояние повреждено: "},
           Case{config::serialize(config::make_state_file(synth, "VST2", {{1, 2, 3}, {}})),
                "«Test Synth»: сохранённый звук не восстановлен: "},
       }) {
    write_file(file, c.text);
    host.restore_state(handle, file);
    EXPECT_TRUE(said_containing(c.message)) << c.message;
    EXPECT_EQ(state_of(handle), defaults);
  }

  // A folder where the file should be cannot be read.
  const auto folder_file = state / "folder.json";
  std::filesystem::create_directories(folder_file);
  host.restore_state(handle, folder_file);
  EXPECT_TRUE(said_containing(folder_file.string() + ": не удалось прочитать " + folder_file.string() + ": "));

  // The format says VST3 although the plug-in is VST2, and the file ends in a newline. The state
  // is still applied, so the match rests on the path and not on the format.
  write_file(file, config::serialize(config::make_state_file(synth, "VST3", changed)) + "\n");
  host.restore_state(handle, file);
  EXPECT_EQ(state_of(handle), changed);
}

// The folder `gone` is never created, so these three plug-ins fail to load. Present and absent
// plug-ins share a chain, which makes an effect's live index differ from its place in the project.
TEST_F(HostStateTest, PluginsThatFailedToLoadKeepTheirPlacesAndStateFiles) {
  const std::string piano = (folder / "gone" / "piano.so").string();
  const std::string eq = (folder / "gone" / "eq.so").string();
  const std::string reverb = (folder / "gone" / "reverb.so").string();
  config::Config c;
  c.slots.resize(2);
  c.slots[0].instrument = piano;
  c.slots[0].effects = {{gain, false}, {eq, true}, {gain, false}};
  c.slots[1].instrument = synth;
  c.master.effects = {{reverb, false}, {gain, true}};
  // These texts are not valid state files, so any rewrite by save_all would change them visibly.
  write_file(state / "slot01-instrument.json", "piano's sound");
  write_file(state / "slot01-fx2.json", "eq's sound");
  write_file(state / "master-fx1.json", "reverb's sound");

  engine::plugin::PluginState third;
  {
    Rig rig(folder, c);
    load_project(rig);
    Host& host = *rig.host;
    ASSERT_FALSE(host.slots[0].instrument);
    ASSERT_EQ(host.slots[0].effects.size(), 2u);
    ASSERT_EQ(host.master.size(), 1u);
    // The mask follows live indices: the bypassed gain is second in the project but is the only
    // loaded master effect, so its flag sits in bit 0.
    EXPECT_TRUE(bypassed(rig.stats->master.bypass_mask, 0));
    // Live index 1 is project place 3, because eq.so between the two gains did not load. Its state
    // therefore belongs in slot01-fx3.json.
    third = tweak(host.slots[0].effects[1], kGainValue, 0.2f);
    const auto saved = host.save_all();
    ASSERT_TRUE(saved.ok()) << saved.error().chain();
    // Slot 0 gives two gains, slot 1 its synth and the master one gain; the three absent plug-ins
    // are not counted.
    EXPECT_EQ(*saved, 4u);
  }
  EXPECT_EQ(read_file(state / "slot01-instrument.json"), "piano's sound");
  EXPECT_EQ(read_file(state / "slot01-fx2.json"), "eq's sound");
  EXPECT_EQ(read_file(state / "master-fx1.json"), "reverb's sound");
  EXPECT_TRUE(std::filesystem::exists(state / "slot01-fx3.json"));
  EXPECT_TRUE(std::filesystem::exists(state / "master-fx2.json"));

  const auto loaded = config::load(project);
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_EQ(loaded->config.slots[0].instrument, piano);
  EXPECT_EQ(loaded->config.slots[0].effects, c.slots[0].effects);
  EXPECT_EQ(loaded->config.master.effects, c.master.effects);

  // The next time, the third effect finds its own sound again.
  Rig again(folder, loaded->config);
  load_project(again);
  ASSERT_EQ(again.host->slots[0].effects.size(), 2u);
  EXPECT_EQ(state_of(again.host->slots[0].effects[1]), third);

  // Taking the instrument out on purpose does clear it.
  ASSERT_TRUE(again.host->set_instrument(0, std::nullopt, false).ok());
  again.cycle();
  ASSERT_TRUE(again.host->save_all().ok());
  // A failed load and a deliberate unload both leave the slot without a live instrument, yet only
  // the unload may clear the path in the project.
  EXPECT_EQ(config::load(project)->config.slots[0].instrument, "");
}

TEST_F(HostStateTest, AStateThatCannotBeTakenIsReportedAndTheRestIsSaved) {
  Rig rig(folder);
  Host& host = *rig.host;
  ASSERT_TRUE(host.set_instrument(0, synth, false).ok());
  ASSERT_TRUE(host.set_instrument(1, test_plugin("test-empty-chunk"), false).ok());
  rig.cycle();
  ASSERT_TRUE(host.add_effect(1, gain, false, false).ok());
  rig.cycle();
  write_file(state / "slot02-instrument.json", "previous sound");

  const auto saved = host.save_all();
  ASSERT_TRUE(saved.ok()) << saved.error().chain();
  // The synth in slot 0 and the gain in slot 1. The refused state neither counts nor makes
  // save_all fail.
  EXPECT_EQ(*saved, 2u);
  EXPECT_TRUE(said_containing("Звук не сохранён — слот 2: "));
  // The earlier file must survive whole, so a failed save may not truncate or delete it.
  EXPECT_EQ(read_file(state / "slot02-instrument.json"), "previous sound");
  EXPECT_TRUE(std::filesystem::exists(state / "slot01-instrument.json"));
  EXPECT_TRUE(std::filesystem::exists(state / "slot02-fx1.json"));
  const auto loaded = config::load(project);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->config.slots.at(1).instrument, test_plugin("test-empty-chunk"));
}

}  // namespace
}  // namespace kelvane::run

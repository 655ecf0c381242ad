// The Slots tab's operations on a session: labels, input entries, loading and the channel picks.

#include "gui/slots.h"

#include <gtest/gtest.h>

#include "gui/app.h"
#include "host/tests/host_fixture.h"
#include "host/tests/said.h"
#include "gui/tests/app_fixture.h"

namespace kelvane::run::gui {
namespace {

using config::LayerConfig;
using run::testing::said_after;
using run::testing::test_plugin;

// Three instruments on channels 1, 2 and 3 with no layers of their own, so the routing starts out
// derived from the slots' channels.
class SlotsTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    config::Config project = base_project();
    project.slots.resize(3);
    for (std::uint8_t n = 0; n < 3; ++n) {
      project.slots[n].instrument = test_plugin("test-synth");
      project.slots[n].midi_channels = {static_cast<std::uint8_t>(n + 1)};
    }
    // A scene is marked as current so that a channel pick can be seen to clear the mark.
    project.scene = 0;
    open(project, 1);
  }
  // The slot index counts from zero, while a layer's slot number counts from one.
  std::string summary(std::size_t slot) { return channel_summary(host().config.effective_layers(), slot).label; }
};

// No inputs still gives the one "without input" entry. Three inputs give that entry, three mono
// ones and the pair 1–2; input 3 has no partner, so no second pair follows. The pair is therefore
// entry 4.
TEST(SlotTexts, InputEntriesAndLabels) {
  ASSERT_EQ(input_entries(0).size(), 1u);
  const auto three = input_entries(3);
  std::vector<std::string> texts;
  for (const auto& entry : three) texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"без входа", "Вход 1 (моно)", "Вход 2 (моно)", "Вход 3 (моно)",
                                             "Входы 1–2 (стерео)"}));
  EXPECT_EQ(three[4].channels, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(input_label({}), "вход —");
  EXPECT_EQ(input_label({3}), "вход 3");
  EXPECT_EQ(input_label({1, 2}), "входы 1–2");
}

// The layers name slot 2 and the calls ask for index 1, the same slot. A single full-range layer
// reads as a plain channel, with an arrow only when the plug-in's channel is set. A key zone, or a
// second layer, turns the text into the "слои:" form, and a disabled layer counts as none.
TEST(SlotTexts, ChannelSummaries) {
  LayerConfig on5;
  on5.slot = 2;
  on5.channel = 5;
  on5.plugin_channel = 1;
  LayerConfig on3 = on5;
  on3.channel = 3;
  on3.plugin_channel.reset();
  LayerConfig all;
  all.slot = 2;
  LayerConfig split = all;
  split.key_hi = 59;
  LayerConfig off = on5;
  off.enabled = false;
  EXPECT_EQ(channel_summary({}, 1).label, "—");
  EXPECT_EQ(channel_summary({off}, 1).label, "—");
  EXPECT_EQ(channel_summary({on5}, 1).label, "канал 5 → 1");
  EXPECT_EQ(channel_summary({on5}, 1).pick, (ChannelPick{ChannelMode::One, 5}));
  EXPECT_EQ(channel_summary({on3}, 1).label, "канал 3");
  EXPECT_EQ(channel_summary({all}, 1).label, "все 16");
  EXPECT_EQ(channel_summary({split}, 1).label, "слои: все");
  LayerConfig one = on5;
  one.channel = 1;
  EXPECT_EQ(channel_summary({one, on3}, 1).label, "слои: 1,3");
}

TEST_F(SlotsTest, ChannelPicksRewriteTheLayers) {
  EXPECT_EQ(summary(1), "канал 2");
  say("-- pick --");
  // The pick first copies the three derived layers into the project. Slot 2's layer on channel 2
  // then gives way to one on channel 5, which sits last, so index 0 still belongs to slot 1.
  pick_channels(host(), 1, {ChannelMode::One, 5});
  EXPECT_EQ(said_after("-- pick --"),
            (std::vector<std::string>{"Слот 2: MIDI-канал 5 (в плагин идёт как канал 1, поэтому играет любой VSTi)"}));
  ASSERT_EQ(host().config.layers.size(), 3u) << "the derived layers became the project's own";
  EXPECT_EQ(host().config.layers[0].slot, 1);
  EXPECT_EQ(host().config.layers[2].channel, 5);
  EXPECT_EQ(host().config.layers[2].plugin_channel, 1);
  EXPECT_EQ(host().config.scene, std::nullopt);
  EXPECT_EQ(summary(1), "канал 5 → 1");

  say("-- only --");
  // Takes MIDI away from the other slots by dropping their layers: one layer is left, for slot 3,
  // with the full key and velocity ranges.
  pick_channels(host(), 2, {ChannelMode::OnlyHere, std::nullopt});
  EXPECT_EQ(said_after("-- only --"),
            (std::vector<std::string>{"Слот 3: все 16 MIDI-каналов, другие слоты без MIDI"}));
  ASSERT_EQ(host().config.layers.size(), 1u);
  EXPECT_EQ(host().config.layers[0], (LayerConfig{true, "", std::nullopt, 3, std::nullopt, 0, 127, 1, 127, 0}));
  EXPECT_EQ(summary(0), "—");
  EXPECT_EQ(summary(2), "все 16");

  // The layer is switched off, not removed. An empty list would mean layers derived from the
  // slots' channels again, and the slot would get its MIDI back.
  pick_channels(host(), 2, {ChannelMode::None, std::nullopt});
  ASSERT_EQ(host().config.layers.size(), 1u);
  EXPECT_FALSE(host().config.layers[0].enabled);
  EXPECT_EQ(summary(2), "—");
}

TEST_F(SlotsTest, LoadingAndUnloadingAnInstrument) {
  say("-- load --");
  // Index 4 lies past the project's three slots: the host has places beyond those the project
  // lists.
  load_instrument(host(), 4, test_plugin("test-synth"));
  EXPECT_EQ(said_after("-- load --"), (std::vector<std::string>{"Слот 5: загрузка " + test_plugin("test-synth") + "…",
                                                                 "Слот 5: Test Synth"}));
  EXPECT_EQ(instrument_label(host().slots[4]), "Test Synth [VST2]");
  say("-- missing --");
  // The attempt is announced before it fails, hence two messages, and the slot stays empty.
  load_instrument(host(), 5, "/nonexistent/x.so");
  const auto failed = said_after("-- missing --");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_TRUE(failed[1].starts_with("Слот 6: ")) << failed[1];
  EXPECT_EQ(instrument_label(host().slots[5]), "— пусто —");
  say("-- restart --");
  restart_instrument(host(), 4);
  EXPECT_EQ(said_after("-- restart --"), (std::vector<std::string>{"Слот 5: плагин перезапущен"}));
  say("-- input --");
  // Without a running input stream the pick still answers with one message. Only its slot prefix
  // is compared.
  pick_input(host(), 4, {1});
  const auto input = said_after("-- input --");
  ASSERT_EQ(input.size(), 1u);
  EXPECT_TRUE(input[0].starts_with("Слот 5: ")) << "no input stream runs: " << input[0];
}

}  // namespace
}  // namespace kelvane::run::gui

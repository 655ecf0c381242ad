// The Layers tab's write-back on a session: the project's own layers and the route table the engine plays by.

#include "gui/layers.h"

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "gui/app.h"
#include "host/tests/host_fixture.h"
#include "gui/tests/app_fixture.h"
#include "look/tests/headless.h"

namespace kelvane::run::gui {
namespace {

using config::LayerConfig;

class LayersTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    config::Config project = base_project();
    project.slots.resize(2);
    for (std::uint8_t n = 0; n < 2; ++n) {
      project.slots[n].instrument = run::testing::test_plugin("test-synth");
      project.slots[n].midi_channels = {static_cast<std::uint8_t>(n + 1)};
    }
    open(project, 3);
  }
};

TEST(LayerTexts, NoteNames) {
  EXPECT_EQ(note_name(60), "C4");
  EXPECT_EQ(note_name(0), "C-1");
  EXPECT_EQ(note_name(127), "G9");
  EXPECT_EQ(note_name(61), "C#4");
}

// Measured in the window's font: each control shows its texts whole ("любой", "как есть", the widest note name
// and transpose) and keeps at least the width the tab is laid out with.
TEST(LayerTexts, EveryControlShowsItsTextsWhole) {
  look::testing::Headless toolkit;
  toolkit.begin();
  const LayerWidths widths = layer_widths();
  const float padding = 2.0f * ImGui::GetStyle().FramePadding.x;
  const float arrow = ImGui::GetFrameHeight();
  struct Case {
    const char* name;
    float width;
    float least;
    bool drop_down;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"device", widths.device, 140.0f, true, {"любое"}},
      {"channel", widths.channel, 60.0f, true, {"любой", "16"}},
      {"slot", widths.slot, 50.0f, true, {"16"}},
      {"plug-in channel", widths.plugin_channel, 70.0f, true, {"как есть", "16"}},
      {"keys", widths.keys, 56.0f, false, {note_name(1), note_name(0), note_name(121), note_name(127)}},
      {"velocity", widths.velocity, 56.0f, false, {"127"}},
      {"transpose", widths.transpose, 56.0f, false, {"-48 пт", "48 пт"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(c.width, c.least);
    for (const auto& text : c.texts)
      EXPECT_LE(ImGui::CalcTextSize(text.c_str()).x + padding + (c.drop_down ? arrow : 0.0f), c.width + 0.01f) << text;
  }
  toolkit.end();
}

TEST_F(LayersTest, AChangeTurnsTheDerivedLayersIntoOwnOnesNormalised) {
  const auto reference = host().config.effective_layers();
  ASSERT_EQ(reference.size(), 2u);
  EXPECT_FALSE(write_back_layers(host(), reference, reference)) << "nothing differs";
  EXPECT_TRUE(host().config.layers.empty());

  auto working = reference;
  working[0].enabled = false;
  working[1].key_lo = 72;
  working[1].key_hi = 60;
  working[1].vel_lo = 100;
  working[1].vel_hi = 20;
  ASSERT_TRUE(write_back_layers(host(), working, reference));
  ASSERT_EQ(host().config.layers.size(), 2u);
  EXPECT_FALSE(host().config.layers[0].enabled);
  EXPECT_EQ(host().config.layers[1].key_hi, 72);
  EXPECT_EQ(host().config.layers[1].vel_hi, 100);

  // "+ слой" on derived layers: the derived rows and the new one.
  host().config.layers.clear();
  working = host().config.effective_layers();
  working.push_back(new_layer());
  ASSERT_TRUE(write_back_layers(host(), working, host().config.effective_layers()));
  ASSERT_EQ(host().config.layers.size(), 3u);
  EXPECT_EQ(host().config.layers[2], (LayerConfig{true, "", std::nullopt, 1, std::nullopt, 0, 127, 1, 127, 0}));

  layers_from_slot_channels(host());
  EXPECT_TRUE(host().config.layers.empty());

  // Deleting the only own layer: derived again.
  host().config.layers = {new_layer()};
  ASSERT_TRUE(write_back_layers(host(), {}, host().config.layers));
  EXPECT_TRUE(host().config.layers.empty());
  EXPECT_EQ(host().config.effective_layers().size(), 2u);
}

// The route table reaches the engine: a key zone decides which slot sounds.
TEST_F(LayersTest, AKeyZoneDecidesWhichSlotSounds) {
  LayerConfig low = new_layer();
  low.key_hi = 59;
  LayerConfig high = new_layer();
  high.slot = 2;
  high.key_lo = 60;
  ASSERT_TRUE(write_back_layers(host(), {low, high}, host().config.effective_layers()));
  auto& engine = *render_.engine;
  engine.block();  // takes the route table
  auto& stats = *host().stats;
  const auto play = [&](std::uint8_t note) {
    ASSERT_TRUE(app_->session->keyboard->send({engine::clock::now_us(), {14, 0x90, note, 100}}));
    for (auto& strip : stats.strips) strip.peak_left.exchange(0.0f);
    for (int i = 0; i < 6; ++i) engine.block();
    ASSERT_TRUE(app_->session->keyboard->send({engine::clock::now_us(), {14, 0x80, note, 0}}));
  };
  // Above the accompaniment's split (54): the attached arranger reads the keys below it as chords.
  play(56);
  EXPECT_GT(stats.strips[0].peak_left.load(), 0.01f);
  EXPECT_EQ(stats.strips[1].peak_left.load(), 0.0f);
  for (int i = 0; i < 40; ++i) engine.block();
  play(72);
  EXPECT_EQ(stats.strips[0].peak_left.load(), 0.0f);
  EXPECT_GT(stats.strips[1].peak_left.load(), 0.01f);
}

}  // namespace
}  // namespace kelvane::run::gui

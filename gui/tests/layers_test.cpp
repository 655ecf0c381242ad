// The Layers tab's write-back on a session: the project's own layers and the route table the engine plays by.

#include "gui/layers.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "engine/clock.h"
#include "gui/app.h"
#include "host/tests/host_fixture.h"
#include "gui/tests/app_fixture.h"
#include "gui/tests/headless_frame.h"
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

// The tab as drawn: each row's key zone, velocity range and transpose, whole in their columns ("C-1–G9", "1–127",
// "0 пт"), the glyphs of each counted on the row's line.
TEST_F(LayersTest, RangesAndTransposeShowWholeInTheirColumns) {
  testing::Headless toolkit;
  for (int frames = 0; frames < 2; ++frames) {
    testing::HeadlessFrame frame(toolkit, Clock::now());
    app_->update(frame);
    toolkit.end();
  }
  ImGuiTable* grid = nullptr;
  for (int n = 0; n < GImGui->Tables.GetMapSize(); ++n) {
    ImGuiTable* table = GImGui->Tables.TryGetMapData(n);
    if (table && table->ColumnsCount == 9 && std::string(ImGui::TableGetColumnName(table, 6)) == "Сила") grid = table;
  }
  ASSERT_NE(grid, nullptr) << "no layer grid";
  const auto glyphs = look::testing::glyphs_of(*grid->InnerWindow->DrawList, ImGui::GetColorU32(ImGuiCol_Text));
  struct Case {
    int column;
    const char* shows;
    std::size_t glyphs;
  };
  for (const Case& c : {Case{5, "C-1–G9", 6}, Case{6, "1–127", 5}, Case{7, "0 пт", 3}}) {
    const ImGuiTableColumn& column = grid->Columns[c.column];
    // The column's glyphs by line, top to bottom: the header, then one line per layer.
    std::vector<std::vector<look::testing::Bounds>> lines;
    std::vector<look::testing::Bounds> in_column;
    for (const auto& glyph : glyphs) {
      const float x = (glyph.min.x + glyph.max.x) / 2.0f;
      if (x >= column.MinX && x < column.MaxX) in_column.push_back(glyph);
    }
    std::sort(in_column.begin(), in_column.end(), [](const auto& a, const auto& b) { return a.min.y < b.min.y; });
    for (const auto& glyph : in_column) {
      if (lines.empty() || glyph.min.y > lines.back().front().max.y) lines.emplace_back();
      lines.back().push_back(glyph);
    }
    ASSERT_EQ(lines.size(), 3u) << c.shows << ": the header and two layers";
    for (std::size_t row = 1; row < lines.size(); ++row) {
      EXPECT_EQ(lines[row].size(), c.glyphs) << c.shows << " in row " << row;
      for (const auto& glyph : lines[row]) {
        EXPECT_GE(glyph.min.x, column.MinX) << c.shows;
        EXPECT_LE(glyph.max.x, column.MaxX) << c.shows;
      }
    }
  }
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

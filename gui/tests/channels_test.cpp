// The Channels tab's geometry and texts.

#include "gui/channels.h"

#include <gtest/gtest.h>

#include "host/tests/host_fixture.h"
#include "tests/support/environment.h"
#include "tests/support/geometry.h"
#include "vst2host/tests/test_plugins.h"

namespace kelvane::run::gui {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::kDrawnTolerance;

TEST(ChannelColumns, NarrowWindowsScaleTheFixedColumnsAndKeepTheInstrumentColumn) {
  // At 0.55 the fixed columns take 868 × 0.55 = 477.4, which with 116 of margins and gaps leaves
  // 6.6 of the 600. The instrument column stays at 60 instead, so the row comes out wider than the
  // window.
  const ChannelColumns narrow = channel_columns(600.0f);
  EXPECT_NEAR(narrow.scale, 0.55f, kDrawnTolerance);
  EXPECT_NEAR(narrow.width[0], 44.0f * 0.55f, kDrawnTolerance);
  EXPECT_NEAR(narrow.width[5], 210.0f * 0.55f, kDrawnTolerance);
  EXPECT_NEAR(narrow.width[3], 60.0f, kDrawnTolerance);
  EXPECT_NEAR(narrow.start[0], 16.0f, kDrawnTolerance);
  EXPECT_NEAR(narrow.start[1], 16.0f + 44.0f * 0.55f + 12.0f, kDrawnTolerance);

  const ChannelColumns wide = channel_columns(1600.0f);
  EXPECT_NEAR(wide.scale, 1.0f, kDrawnTolerance);
  EXPECT_NEAR(wide.width[4], 190.0f, kDrawnTolerance);
  // Here 116 is two margins of 16 and seven gaps of 12, and 868 is the fixed columns at full size;
  // the instrument column, index 3, gets the remaining 616.
  EXPECT_NEAR(wide.width[3], 1600.0f - 116.0f - 868.0f, kDrawnTolerance);
  EXPECT_NEAR(wide.start[7], 16.0f + 44 + 140 + 150 + (1600.0f - 116 - 868) + 190 + 210 + 70 + 7 * 12.0f,
              kDrawnTolerance);
}

TEST(ChannelTexts, VolumeAndPan) {
  // Levels of −60 dB and below read as minus infinity, −0.4 loses its sign along with its
  // fraction, and whole numbers show no decimal.
  const std::pair<float, const char*> volumes[] = {{-60.0f, "−∞"}, {-96.0f, "−∞"}, {-0.4f, "0"},
                                                   {-6.5f, "−6.5"}, {3.0f, "+3"},   {12.0f, "+12"}};
  for (const auto& [db, text] : volumes) EXPECT_EQ(volume_text(db), text) << db;
  EXPECT_EQ(pan_text(-0.3f), "L30");
  EXPECT_EQ(pan_text(0.004f), "C");
  EXPECT_EQ(pan_text(1.0f), "R100");
  EXPECT_EQ(volume_at(0.0f), -60.0f);
  EXPECT_EQ(volume_at(1.0f), 12.0f);
  EXPECT_EQ(volume_at(2.0f), 12.0f);
  // Positions 0 to 1 cover −60 to +12 dB evenly, 72 dB in all, so 60/72 is 0 dB. The extra 0.003
  // adds 0.216 dB, which rounding to half decibels drops; 0.504 gives −23.712, which becomes
  // −23.5.
  EXPECT_EQ(volume_at(60.0f / 72.0f + 0.003f), 0.0f);
  EXPECT_EQ(volume_at(0.5f), -24.0f);
  EXPECT_EQ(volume_at(0.504f), -23.5f);
}

// The style parts as the editor binds them: those on a slot name its program column, those on the MIDI output get a
// row of their own.
TEST(ChannelTexts, StyleParts) {
  StyleParts style;
  // The first number is the slot counted from 1, with 0 for no slot and 100 for the MIDI output;
  // the second is the channel. Nine are given, one more than is kept.
  style.bindings = {{0, 10}, {16, 10}, {3, 2}, {100, 0}, {3, 4}, {100, 20}, {101, 1}, {0, 1}, {3, 1}};
  const auto entries = part_entries(style);
  ASSERT_EQ(entries.size(), 8u) << "the first eight only";
  EXPECT_EQ(entries[1].slot, 15u);
  EXPECT_FALSE(entries[0].slot.has_value());
  EXPECT_TRUE(entries[3].midi_out);
  EXPECT_EQ(entries[3].channel, 1) << "0 reads as 1";
  EXPECT_EQ(entries[5].channel, 16) << "above 16 reads as 16";
  EXPECT_FALSE(entries[6].slot.has_value() || entries[6].midi_out) << "101 is neither";
  // Entries 2 and 4 are on slot 3, index 2 here; the ninth binding names it too and would add a
  // third part if it were kept.
  EXPECT_EQ(parts_on_slot(entries, 2), (std::vector<std::string>{"Bass", "Chord 2"}));
  EXPECT_EQ(program_text(parts_on_slot(entries, 2), Slot{}), "стиль: Bass, Chord 2");
  EXPECT_EQ(program_text(parts_on_slot(entries, 4), Slot{}), "—");
  EXPECT_EQ(midi_out_text(""), "порт не выбран · MIDI Out");
  EXPECT_EQ(midi_out_text("USB MIDI 1"), "USB MIDI 1 · MIDI Out");
}

// Each file is read once: the answer stays after the file is gone.
TEST(ChannelTexts, The32BitTestReadsEachFileOnce) {
  const fs::path dir = kelvane::testing::fresh_temp_dir("gui-arch");
  const fs::path bridged = dir / (std::string("bridged") + vst2host::plugin::kPluginExtension);
  vst2host::testing::put_x86_plugin(bridged);
  std::map<std::string, bool> cache;
  EXPECT_TRUE(is_32bit(cache, bridged.string()));
  EXPECT_FALSE(is_32bit(cache, run::testing::test_plugin("test-synth")));
  EXPECT_FALSE(is_32bit(cache, (dir / "missing.so").string()));
  fs::remove(bridged);
  EXPECT_TRUE(is_32bit(cache, bridged.string()));
  // The missing file's answer is stored as well, so the map holds one entry for each path asked
  // about.
  EXPECT_EQ(cache.size(), 3u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvane::run::gui

/*
 * Compares the text of the mixer table with hosts filled by hand. The table is a header, a row for
 * each slot holding an instrument or effects, rows for that slot's separate outputs, and the
 * master line at the end. Drawing it also changes state: peaks are taken and set back to 0 while
 * RMS stays, so a second table shows just what has sounded since the first.
 */
#include "console/mixer_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/text.h"
#include "console/tests/fake_line_host.h"

namespace kelvane::run {
namespace {

using common::text::char_count;
using testing::FakeLineHost;

TEST(LevelText, SilenceAndNonFiniteAreMinusInfinity) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "−∞"}, {1.5e-5f, "−∞"}, {NAN, "−∞"}, {-1.0f, "−∞"}, {INFINITY, "−∞"},
      {1.0f, "0.0"}, {0.5f, "-6.0"}, {0.999f, "-0.0"}, {2.0f, "6.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(level_text(c.value), c.text) << c.value;
}

TEST(MixerTable, EmptyProjectIsHeaderAndMasterLine) {
  FakeLineHost host;
  // A gain of 0 prints as "-inf" in the volume figure, while peaks and RMS use "−∞".
  host.stats_block.master_gain = 0.0f;
  auto lines = mixer_table(host);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], mixer_header());
  EXPECT_EQ(lines[1],
            "Мастер: -inf дБ, пик −∞/−∞ дБ, RMS −∞/−∞ дБ, общая задержка плагинов 64 сэмплов");
}

TEST(MixerTable, HeaderColumnsCountCharacters) {
  EXPECT_EQ(mixer_header(),
            "    №  инструмент             каналы          дБ   пан M/S  выход         пик L/R       RMS L/R  нот  "
            "эффекты");
}

TEST(MixerTable, SlotRowsAlignByCharacters) {
  FakeLineHost host;
  host.slots[0].instrument = "/p/Пиано.so";
  // The project's list ends at slot 1 although slot 3 gets a row too; a slot beyond the list shows
  // "все" for its channels.
  host.config.slots.resize(1);
  host.config.slots[0].midi_channels = {1, 10};
  auto& s = host.stats_block.strips[0];
  s.volume = -6.5f;
  s.pan = 0.0f;
  s.mute = 1;
  s.output_pair = 2;
  s.peak_left = 1.0f;
  s.peak_right = 0.5f;
  s.rms_left = 0.5f;
  s.held_notes = 3;
  // Effects alone are enough for a row; the missing instrument shows as a dash. Slot 2 has neither
  // and is left out.
  host.slots[2].effects = {"Echo", "Hall"};
  // Mask 2 is bit 1, the second effect, so Hall is the one marked as bypassed.
  host.stats_block.strips[2].bypass_mask = 2;
  host.stats_block.strips[2].pan = -1.0f;
  auto lines = mixer_table(host);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "    1  Пиано                  1,10          -6.5 +0.00 M·   3–4        0.0/-6.0     -6.0/−∞        3  ");
  EXPECT_EQ(lines[2], "    3  —                      все            0.0 -1.00 ··   мастер      −∞/−∞         −∞/−∞        0  "
                      "Echo, Hall (bypass)");
  // Every row is as wide as the header in characters.
  EXPECT_EQ(char_count(lines[1]), char_count(lines[0]) - char_count("эффекты"));
  // Peaks were taken, RMS kept.
  EXPECT_EQ(s.peak_left.load(), 0.0f);
  EXPECT_EQ(s.rms_left.load(), 0.5f);
}

TEST(MixerTable, LongTitlesAreCut) {
  FakeLineHost host;
  host.slots[0].instrument = "/p/" + std::string(30, 'x') + ".so";
  auto lines = mixer_table(host);
  // A title keeps 22 characters: 22 followed by a space are found, 23 in a row are not.
  EXPECT_NE(lines[1].find(std::string(22, 'x') + " "), std::string::npos);
  EXPECT_EQ(lines[1].find(std::string(23, 'x')), std::string::npos);
}

TEST(MixerTable, SeparateOutputsFollowTheirSlot) {
  FakeLineHost host;
  host.slots[1].instrument = "/p/Drums.so";
  host.slots[1].outputs = {"Main", "Kick", "Snare", "Hats"};
  // Main plays through the slot's own strip, so four outputs need three lanes: 5 for Kick, 6 for
  // Snare, 7 for Hats.
  host.slots[1].lanes = {5, 6, 7};
  host.stats_block.lanes[6].volume = -3.0f;
  host.stats_block.lanes[6].peak_left = 0.5f;
  auto lines = mixer_table(host);
  // Header, the slot, its three outputs and the master.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[2].starts_with("  2:2    Kick" + std::string(32, ' ') + "0.0 +0.00")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("  2:3    Snare" + std::string(30, ' ') + "-3.0 +0.00 ··   мастер    -6.0/−∞ "))
      << lines[3];
  EXPECT_EQ(char_count(lines[3]), char_count(lines[0]) - char_count("эффекты"));
  EXPECT_TRUE(lines[4].starts_with("  2:4    Hats "));
  EXPECT_EQ(host.stats_block.lanes[6].peak_left.load(), 0.0f);
}

TEST(MixerTable, SecondTableShowsPeaksSinceTheFirst) {
  FakeLineHost host;
  host.stats_block.master_peak_left = 1.0f;
  host.stats_block.master_gain = 0.5f;
  EXPECT_TRUE(mixer_table(host).back().starts_with("Мастер: -6.0 дБ, пик 0.0/−∞ дБ"));
  EXPECT_TRUE(mixer_table(host).back().starts_with("Мастер: -6.0 дБ, пик −∞/−∞ дБ"));
}

}  // namespace
}  // namespace kelvane::run

// Invariants of the note transformation over every rule of the five factory styles, every key and every
// chord: what the worked examples cannot cover.

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "style-engine/style_data.h"
#include "style-engine/tests/fixtures.h"
#include "tests/support/shared_files.h"

namespace style_engine::transform {
namespace {

using chord::Chord;

std::vector<ChannelRule> fixture_rules() {
  std::vector<ChannelRule> rules;
  VoiceRouting routing;
  for (const char* file : testing::kFixtureStyles) {
    const auto style = testing::load_fixture(file);
    if (!style) continue;
    for (const Pattern& pattern : StyleData::from_style_with(*style, routing).patterns)
      for (const auto& rule : pattern.rules)
        if (rule && std::find(rules.begin(), rules.end(), *rule) == rules.end()) rules.push_back(*rule);
  }
  return rules;
}

u16 pitch_classes(const Chord& c) { return chord::pitch_class_set(chord::type_row(c.type), c.root); }

bool in_scale(int pitch_class, const Chord& c) {
  const auto& scale = chord::type_row(c.type).scale;
  return std::find(scale.begin(), scale.end(), chord::mod12(pitch_class - c.root)) != scale.end();
}

// Every root and type (cancel included) in root position, and on-bass chords of the common types.
std::vector<Chord> chords() {
  std::vector<Chord> out;
  for (u8 root = 0; root < 12; ++root) {
    for (u8 type = 0; type <= chord::CANCEL; ++type) out.push_back({root, type, root});
    for (u8 type : {0, 2, 8, 10, 19, 17, 32})
      for (u8 bass = 0; bass < 12; ++bass)
        if (bass != root) out.push_back({root, type, bass});
  }
  return out;
}

// The key comes back as it went in: Bypass on the rhythm parts or without Root Trans.
bool untouched(const ChannelRule& rule, const RangeRule& range) {
  return range.ntt == BYPASS && (range.ntr != ROOT_TRANS || rule.dest_channel < 10);
}

bool follows_bass(const ChannelRule& rule, const RangeRule& range, u8 key, const Chord& c) {
  return range.bass && chord::mod12(key - rule.source_root) == 0 && c.bass != c.root && c.type != chord::CANCEL;
}

bool has_bass_range(const ChannelRule& rule) {
  return std::any_of(rule.ranges.begin(), rule.ranges.end(), [](const RangeRule& r) { return r.bass; });
}

TEST(FixtureRuleInvariants, HoldForEveryKeyAndChord) {
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto rules = fixture_rules();
  // The styles hold enough different rules to mean something, of every NTR and NTT kind they use.
  ASSERT_GE(rules.size(), 40u);
  std::set<std::pair<int, int>> kinds;
  for (const auto& rule : rules) kinds.insert({rule.ranges[1].ntr, rule.ranges[1].ntt});
  EXPECT_EQ(kinds, (std::set<std::pair<int, int>>{{ROOT_TRANS, BYPASS}, {ROOT_FIXED, BYPASS}, {ROOT_TRANS, MELODY},
                                                  {ROOT_TRANS, CHORD}, {ROOT_FIXED, CHORD}}));

  const auto all_chords = chords();
  for (const ChannelRule& rule : rules) {
    for (const Chord& c : all_chords) {
      // On-bass chords differ from root position only where a range follows the bass.
      if (c.bass != c.root && !has_bass_range(rule)) continue;
      const Chord source{rule.source_root, rule.source_type, rule.source_root};
      int bypass_shift = -1;  // (result - key) mod 12 of a bypassed Root Trans channel
      for (int k = 0; k < 128; ++k) {
        const u8 key = u8(k);
        const RangeRule& range = rule.range_of(key);
        const int out = rule.transform(key, c);
        const auto where = [&] {
          return ::testing::Message() << "dest " << int(rule.dest_channel) << " ntr " << int(range.ntr) << " ntt "
                                      << int(range.ntt) << " bass " << range.bass << " limits "
                                      << int(range.note_low) << "-" << int(range.note_high) << " source "
                                      << source.name() << ": key " << k << " over " << c.name() << " gives " << out;
        };
        ASSERT_LE(out, 127) << where();
        if (untouched(rule, range)) {
          ASSERT_EQ(out, k) << where();
          continue;
        }
        if (range.note_low + 12 <= range.note_high) {
          ASSERT_TRUE(out >= range.note_low && out <= range.note_high) << where();
        }
        if (follows_bass(rule, range, key, c)) {
          ASSERT_EQ(out % 12, c.bass) << where();
          continue;
        }
        if (range.ntt == CHORD && (pitch_classes(source) >> (k % 12) & 1)) {
          ASSERT_TRUE(pitch_classes(c) >> (out % 12) & 1) << "a chord tone off the chord: " << where();
        }
        if (range.ntt == MELODY && in_scale(k % 12, source)) {
          ASSERT_TRUE(in_scale(out % 12, c)) << "a scale note off the scale: " << where();
        }
        if (range.ntt == BYPASS) {
          const int shift = chord::mod12(out - k);
          if (bypass_shift < 0) bypass_shift = shift;
          ASSERT_EQ(shift, bypass_shift) << "a bypassed channel moves keys by different amounts: " << where();
        }
      }
    }
  }
}

TEST(FixtureRuleInvariants, BypassedRootTransMovesEveryKeyByOneAmount) {
  KELVANE_REQUIRE_FIXTURES("styles");
  for (const ChannelRule& rule : fixture_rules()) {
    const RangeRule& range = rule.ranges[1];
    if (range.ntt != BYPASS || range.ntr != ROOT_TRANS || rule.dest_channel < 10) continue;
    for (u8 root = 0; root < 12; ++root) {
      const Chord c{root, 0, root};
      const int held = root > range.high_key ? root - 12 : root;
      const int source = rule.source_root > range.high_key ? rule.source_root - 12 : rule.source_root;
      const int shift = held - source;
      // Inside the limits, away from their edges, the shift is exact.
      for (int k = std::max(0, range.note_low + 12); k <= std::min(127, range.note_high - 12); ++k)
        ASSERT_EQ(rule.transform(u8(k), c), k + shift) << "key " << k << " root " << int(root);
    }
  }
}

}  // namespace
}  // namespace style_engine::transform

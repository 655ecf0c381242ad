// The on-screen keyboard's geometry, hit test and colours.

#include <stdexcept>

#include <gtest/gtest.h>

#include "gui/keyboard.h"
#include "tests/support/geometry.h"

namespace kelvane::run::gui {
namespace {

using kelvane::testing::kDrawnTolerance;


// The 52 white keys from note 21 to 108 share 520 pixels, 10 each, which keeps the expected
// positions below easy to work out by hand.
const Box kArea{ImVec2(16.0f, 700.0f), ImVec2(16.0f + 520.0f, 760.0f)};

ImVec2 centre(const Box& box) { return ImVec2((box.min.x + box.max.x) / 2.0f, (box.min.y + box.max.y) / 2.0f); }

// The reference points into `keys`, so the geometry must outlive it. A missing note throws, which
// fails the test at once instead of letting it go on with a wrong key.
const Key& key_of(const KeyboardGeometry& keys, std::uint8_t note) {
  for (const Key& key : keys.white)
    if (key.note == note) return key;
  for (const Key& key : keys.black)
    if (key.note == note) return key;
  throw std::out_of_range("no such key");
}

TEST(KeyboardGeometry, WhiteKeysTileTheAreaAndBlackKeysSitOnTheirLines) {
  const KeyboardGeometry keys = keyboard_geometry(kArea);
  EXPECT_EQ(keys.white.front().note, 21);
  EXPECT_EQ(keys.white.back().note, 108);
  EXPECT_EQ(keys.black.front().note, 22);
  EXPECT_EQ(keys.black.back().note, 106);
  for (const Key& key : keys.black) EXPECT_TRUE(is_black_key(key.note)) << int(key.note);
  // H = 10: one pixel of gap after each white key.
  EXPECT_NEAR(keys.white[1].box.min.x, 26.0f, kDrawnTolerance);
  // Key 1 starts at 16 + 10 = 26 and ends at 35, because the last of its 10 pixels is the gap.
  EXPECT_NEAR(keys.white[1].box.max.x, 35.0f, kDrawnTolerance);
  EXPECT_NEAR(keys.white[1].box.height(), 60.0f, kDrawnTolerance);
  // A narrow window: black keys 62 % of a white key, 66 % high, centred on the line after white key 0.
  const Box& a_sharp = keys.black[0].box;
  EXPECT_NEAR(a_sharp.width(), 6.2f, kDrawnTolerance);
  EXPECT_NEAR(a_sharp.height(), 0.66f * 60.0f, 1e-3f);
  // White key 0 ends at 25 and key 1 starts at 26, so the black key is centred at 25.5, the middle
  // of the gap.
  EXPECT_NEAR((a_sharp.min.x + a_sharp.max.x) / 2.0f, 26.0f - 0.5f, kDrawnTolerance);
  // A wide one: 15 pixels at most.
  const KeyboardGeometry wide = keyboard_geometry({ImVec2(0, 0), ImVec2(52.0f * 30.0f, 60.0f)});
  // 62 % of a 30 pixel key would be 18.6, so here the limit decides the width.
  EXPECT_NEAR(wide.black[5].box.width(), 15.0f, kDrawnTolerance);
}

TEST(KeyboardGeometry, TheHitTestGivesTheKeyAndTheVelocityByHeight) {
  const KeyboardGeometry keys = keyboard_geometry(kArea);
  const Box& c4 = key_of(keys, 60).box;
  struct Case {
    ImVec2 at;
    std::optional<std::uint8_t> note;
    std::uint8_t velocity;
  };
  // Velocity runs from 50 at the top of a key to 127 at its bottom, with the fraction cut off:
  // halfway is 50 + 38.5, giving 88. It is measured in the box of the key that was hit: 2 pixels
  // down the 39.6 pixel black key gives 53.9, so 53, where the 60 pixel white key would give 52.
  const Case cases[] = {
      {ImVec2(c4.min.x + 2.0f, c4.min.y), 60, 50},
      {ImVec2(c4.min.x + 2.0f, c4.max.y), 60, 127},
      {ImVec2(c4.min.x + 2.0f, (c4.min.y + c4.max.y) / 2.0f), 60, 88},
      // Where the black key covers the white one, the black key plays.
      {centre(key_of(keys, 61).box), 61, 88},
      {ImVec2(c4.max.x - 0.5f, c4.min.y + 2.0f), 61, 53},
      // The gap after C4, below the black keys, and outside the keys.
      {ImVec2(c4.max.x + 0.5f, c4.max.y - 2.0f), std::nullopt, 0},
      {ImVec2(kArea.max.x + 5.0f, c4.max.y - 2.0f), std::nullopt, 0},
      {ImVec2(c4.min.x + 2.0f, c4.max.y + 1.0f), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto hit = key_at(keys, c.at);
    ASSERT_EQ(hit.has_value(), c.note.has_value()) << c.at.x << "," << c.at.y;
    // A miss has no velocity to compare, so the 0 in those cases is only a filler.
    if (!hit) continue;
    EXPECT_EQ(hit->note, *c.note);
    EXPECT_EQ(hit->velocity, c.velocity) << c.at.x << "," << c.at.y;
  }
}

// The split note itself belongs to the upper part: with a split of 54, key 53 is teal and key 54
// has the accent colour. Without a split every held key takes the accent, and a key that is not
// held keeps its own colour on either side.
TEST(KeyboardGeometry, HeldKeysBelowTheSplitShowTeal) {
  const std::uint8_t split = 54;
  EXPECT_EQ(key_colours(53, true, split).lower, look::palette::teal);
  EXPECT_EQ(key_colours(53, true, split).upper, (look::Rgba{127, 240, 216}));
  EXPECT_EQ(key_colours(54, true, split).lower, look::palette::accent);
  EXPECT_EQ(key_colours(53, true, std::nullopt).lower, look::palette::accent) << "accompaniment off";
  EXPECT_EQ(key_colours(53, false, split).lower, (look::Rgba{217, 219, 227}));
  EXPECT_EQ(key_colours(49, true, split).lower, look::palette::teal);
  EXPECT_EQ(key_colours(49, false, split).lower, (look::Rgba{21, 24, 35}));
  EXPECT_EQ(key_colours(54, true, split).upper, look::palette::accent) << "a black key has one colour";
}

}  // namespace
}  // namespace kelvane::run::gui

// The Styles page as drawn: the mode row, the colours of the performance row and the section grid, and clicks
// through the toolkit reaching the settings and the style player.

#include <array>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "look/fonts.h"
#include "style-editor/view/tests/view_rig.h"
#include "tests/support/geometry.h"

namespace style_editor {
namespace {

using namespace testing;
using style_engine::learn::Action;
namespace st = style_engine::to_player;

// shapes_of compares packed colours exactly, so these four have to equal what the page paints. A
// shade off finds no shape, and a check that nothing of that colour is drawn would then pass
// without proving anything.
constexpr view::Rgba kCurrent{120, 230, 140};
constexpr view::Rgba kPending{240, 200, 90};
constexpr view::Rgba kStartFill{40, 130, 70};
constexpr view::Rgba kAcmpFill{40, 100, 150};

class PlayPage : public ::testing::Test {
 protected:
  // The answered list is the window's own and is refilled by the next frame, so shapes are taken
  // from it before anything else is drawn. The default pointer lies outside the window and hovers
  // nothing.
  const ImDrawList& draw(ImVec2 mouse = ImVec2(-1, -1), bool button = false) {
    return rig.frame([&] { rig.editor.ui(titles); }, mouse, button);
  }
  void click(ImVec2 at) {
    rig.click([&] { rig.editor.ui(titles); }, at);
  }

  std::array<std::string, 16> titles;
  ViewRig rig{ImVec2(1100.0f, 1400.0f)};
};

TEST_F(PlayPage, TheModeRowSwitchesAndSavesTheMode) {
  titles.fill("—");
  draw();
  const float play = look::text_size("Игра", 15.0f).x;
  // The row starts at the window's padding of 16; past the first label and a gap of 8, another 10
  // pixels land inside the second button.
  click(ImVec2(16.0f + play + 8.0f + 10.0f, 16.0f + 7.0f));
  EXPECT_EQ(rig.editor.mode, Mode::Editor);
  // A fresh SettingsFile reads the disk, so this fails if the mode changed only in memory.
  EXPECT_TRUE(SettingsFile(rig.folder() / "styles.json").load().edit_mode);
  click(ImVec2(16.0f + play / 2.0f, 16.0f + 7.0f));
  EXPECT_EQ(rig.editor.mode, Mode::Play);
  EXPECT_FALSE(SettingsFile(rig.folder() / "styles.json").load().edit_mode);
}

TEST_F(PlayPage, PlayingSectionAndPendingSectionInTheirColours) {
  rig.open_fixture_style();
  rig.attach();
  const auto& map = *rig.editor.section_map;
  ASSERT_TRUE(map.main[0] && map.main[1]);
  // Stopped: no section is current, ACMP is on by default.
  const ImDrawList& stopped = draw();
  EXPECT_TRUE(shapes_of(stopped, kCurrent).empty());
  EXPECT_TRUE(shapes_of(stopped, kStartFill).empty());
  EXPECT_EQ(shapes_of(rig.frame([&] { rig.editor.ui(titles); }), kAcmpFill).empty(),
            !rig.style_rings.status->accompaniment.load());

  // The test writes the status in the player's stead; the next frame shows it.
  auto& status = *rig.style_rings.status;
  status.playing = true;
  status.section = *map.main[0];
  status.pending = *map.main[1];
  const ImDrawList& playing = draw();
  const auto current = shapes_of(playing, kCurrent, 26.0f);
  const auto pending = shapes_of(playing, kPending, 26.0f);
  ASSERT_EQ(current.size(), 1u);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_GE(current[0].width(), 96.0f - kelvane::testing::kDrawnTolerance);
  EXPECT_LT(current[0].max.x, pending[0].min.x) << "Main A before Main B in the Main row";
  EXPECT_EQ(shapes_of(playing, kStartFill).size(), 1u) << "the Stop button";

  // Emptying the ring first leaves the click's message as the only one to count.
  rig.drain();
  click(pending[0].centre());
  const auto sent = rig.drain().style;
  ASSERT_EQ(sent.size(), 1u);
  // Main variations count from 0, so Main B is 1. std::get throws on another kind of message,
  // which also fails the test.
  EXPECT_EQ(std::get<st::Act>(sent[0]).action, Action::Main(1));
}

TEST_F(PlayPage, WithoutAPlayerTheAcmpButtonStillFlipsTheSetting) {
  rig.open_fixture_style();
  const bool acmp = rig.editor.settings.input.acmp;
  const auto filled = shapes_of(draw(), kAcmpFill);
  ASSERT_EQ(filled.size(), acmp ? 1u : 0u);
  // The size check above also accepts no shape at all, so this one guards filled[0] below.
  ASSERT_TRUE(acmp) << "ACMP is on by default";
  click(filled[0].centre());
  EXPECT_EQ(rig.editor.settings.input.acmp, !acmp);
  EXPECT_EQ(SettingsFile(rig.folder() / "styles.json").load().input.acmp, !acmp);
  EXPECT_TRUE(shapes_of(draw(), kAcmpFill).empty());
}

}  // namespace
}  // namespace style_editor

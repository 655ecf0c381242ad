// The frame's logic that needs neither a session nor a window.

#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/frame_times.h"
#include "gui/layout.h"
#include "gui/tempo.h"
#include "tests/support/geometry.h"

namespace kelvane::run::gui {
namespace {

using kelvane::testing::kDrawnTolerance;

using namespace std::chrono_literals;

// The match is case-sensitive, so "Slots" falls back to tab 0 just as an empty or missing name
// does.
TEST(StartTab, NamesMatchExactlyElseTheChannelsTab) {
  EXPECT_EQ(start_tab(std::nullopt), 0);
  EXPECT_EQ(start_tab("channels"), 0);
  EXPECT_EQ(start_tab("Slots"), 0);
  EXPECT_EQ(start_tab(""), 0);
  const std::pair<const char*, int> names[] = {{"slots", 1}, {"mixer", 2}, {"layers", 3}, {"scenes", 4},
                                               {"audio", 5}, {"styles", 6}, {"song", 7}};
  for (const auto& [name, tab] : names) EXPECT_EQ(start_tab(std::string(name)), tab) << name;
}

// A bare name has an empty parent path, and joining to an empty path adds no separator. The result
// stays the relative "styles.json" and does not turn into a file in the root folder.
TEST(ProjectFolder, ABareFileNameIsTheCurrentFolder) {
  EXPECT_EQ(project_folder("project.json"), std::filesystem::path());
  EXPECT_EQ(project_folder("project.json") / "styles.json", std::filesystem::path("styles.json"));
  EXPECT_EQ(project_folder("/live/show/project.json") / "styles.json",
            std::filesystem::path("/live/show/styles.json"));
}

TEST(TempoHandOver, TheSongWhilePlayingElseTheStyleClampedAndNeverNaN) {
  EXPECT_EQ(frame_tempo(130.0, 100.0), 130.0);
  EXPECT_EQ(frame_tempo(std::nullopt, 100.0), 100.0);
  // The steps below share this transport, and each answer depends on the tempo the step before it
  // left: 10 is stored as 20, then 1000 as 400, then 100 as it is.
  engine::queue::Transport transport(120.0);
  EXPECT_TRUE(hand_over_tempo(transport, 10.0));
  EXPECT_EQ(transport.tempo.load(), 20.0);
  EXPECT_TRUE(hand_over_tempo(transport, 1000.0));
  EXPECT_EQ(transport.tempo.load(), 400.0);
  EXPECT_TRUE(hand_over_tempo(transport, 100.0));
  // A difference of 0.0005 counts as no change: the answer is false and the stored tempo stays
  // exactly 100, so tiny drifts are not handed on.
  EXPECT_FALSE(hand_over_tempo(transport, 100.0005));
  EXPECT_EQ(transport.tempo.load(), 100.0);
  // NaN compares false with both limits, so clamping alone would let it through. It has to be
  // refused before the store, and the old tempo stays.
  EXPECT_FALSE(hand_over_tempo(transport, std::nan("")));
  EXPECT_EQ(transport.tempo.load(), 100.0);
}

TEST(SlotTitles, ADashForEverySlotWithoutASession) {
  const auto titles = slot_titles(nullptr);
  for (const auto& title : titles) EXPECT_EQ(title, "—");
}

// At 800 pixels high the bands meet without gaps: title 0 to 44, tools to 80, tabs to 660, closed
// log to 692, status to 726, keyboard to 800.
TEST(Layout, PanelsOfTheWindowFromTopToBottom) {
  const Layout channels = layout(ImVec2(1440, 800), 0, kLogClosedHeight);
  EXPECT_NEAR(channels.title.height(), 44.0f, kDrawnTolerance);
  EXPECT_NEAR(channels.tools.min.y, 44.0f, kDrawnTolerance);
  EXPECT_NEAR(channels.tools.height(), 36.0f, kDrawnTolerance);
  EXPECT_NEAR(channels.keyboard.min.y, 800.0f - 74.0f, kDrawnTolerance);
  ASSERT_TRUE(channels.side.has_value());
  EXPECT_NEAR(channels.side->width(), 330.0f, kDrawnTolerance);
  EXPECT_NEAR(channels.status.max.y, channels.keyboard.min.y, kDrawnTolerance);
  EXPECT_NEAR(channels.status.height(), 34.0f, kDrawnTolerance);
  EXPECT_NEAR(channels.log.max.y, channels.status.min.y, kDrawnTolerance);
  EXPECT_NEAR(channels.log.height(), 32.0f, kDrawnTolerance);
  EXPECT_NEAR(channels.tabs.min.x, 330.0f, kDrawnTolerance);
  EXPECT_NEAR(channels.tabs.min.y, 80.0f, kDrawnTolerance);
  EXPECT_NEAR(channels.tabs.max.y, channels.log.min.y, kDrawnTolerance);

  const Layout styles = layout(ImVec2(1440, 800), 6, kLogOpenHeight);
  EXPECT_FALSE(styles.side.has_value());
  EXPECT_NEAR(styles.tabs.min.x, 0.0f, kDrawnTolerance);
  EXPECT_NEAR(styles.log.height(), 110.0f, kDrawnTolerance);

  // Title, tools, status and keyboard alone want 44 + 36 + 34 + 74 = 188 of the 100 pixels, so
  // heights found by subtraction would go negative. The log and the tabs must stop at zero.
  const Layout narrow = layout(ImVec2(200, 100), 0, 500.0f);
  EXPECT_NEAR(narrow.side->width(), 200.0f, kDrawnTolerance) << "at most the width there is";
  EXPECT_GE(narrow.tabs.height(), 0.0f);
  EXPECT_GE(narrow.log.height(), 0.0f);
}

TEST(Layout, TheSidePanelIsDraggedBetween298AndHalfTheWindow) {
  EXPECT_NEAR(side_width(200.0f, 1440.0f), 298.0f, kDrawnTolerance);
  EXPECT_NEAR(side_width(400.0f, 1440.0f), 400.0f, kDrawnTolerance);
  EXPECT_NEAR(side_width(900.0f, 1440.0f), 720.0f, kDrawnTolerance);
  // Half of 500 is 250, below the least width of 298, so the lower limit has to win. A plain
  // std::clamp is undefined once its limits cross like this.
  EXPECT_NEAR(side_width(400.0f, 500.0f), 298.0f, kDrawnTolerance) << "a narrow window keeps the least width";
  const Layout wide = layout(ImVec2(1440, 800), 0, kLogClosedHeight, 400.0f);
  EXPECT_NEAR(wide.side->width(), 400.0f, kDrawnTolerance);
  EXPECT_NEAR(wide.tabs.min.x, 400.0f, kDrawnTolerance);
  EXPECT_NEAR(wide.status.min.x, 400.0f, kDrawnTolerance);
}

TEST(FrameTimes, MedianPercentileAndFramesOverBudget) {
  FrameTimes times;
  EXPECT_EQ(times.summary().frames, 0u);
  // In order, the 50th and 51st of the 100 times are 1 ms and the 99th is 20 ms, so the single 2 s
  // frame does not reach the percentile. It still counts as over budget, together with the 20 ms
  // one.
  for (int i = 0; i < 98; ++i) times.add(1ms);
  times.add(20ms);
  times.add(2s);
  const auto summary = times.summary();
  EXPECT_EQ(summary.frames, 100u);
  EXPECT_NEAR(summary.median_ms, 1.0, 0.011);
  EXPECT_NEAR(summary.p99_ms, 20.0, 0.011);
  EXPECT_EQ(summary.over_budget, 2u);
}

}  // namespace
}  // namespace kelvane::run::gui

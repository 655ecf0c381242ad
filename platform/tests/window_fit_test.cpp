// The main window's first size on screens smaller and larger than the size asked for.

#include "platform/window_fit.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// One screen and the fit expected for it. The expected values run width, height, least width,
// least height, placed, x, y.
struct Case {
  const char* name;
  // Left empty when the work area is unknown. The position counts too, since a panel may shift it.
  ScreenArea work;
  FrameExtents frame;
  WindowFit fit;
};

// With the panel, 1366 - 2 - 2 = 1362 and 741 - 30 - 2 = 709 remain inside the frame, placed at 0
// + 2 and 27 + 30 = 57. In the centred case 1000 - 800 leaves 200 spare, so y is 100.
TEST(WindowFit, TheSizeAskedForShrinksToTheWorkAreaWithItsFrame) {
  // 1440 × 800 asked for, at least 1100 × 640.
  const Case cases[] = {
      {"a large screen keeps it", {0, 0, 1920, 1080}, {}, {1440, 800, 1100, 640, false, 0, 0}},
      {"no work area known keeps it", {}, {}, {1440, 800, 1100, 640, false, 0, 0}},
      {"exactly the size keeps it", {0, 0, 1440, 800}, {}, {1440, 800, 1100, 640, false, 0, 0}},
      {"1366 × 768 without a frame", {0, 0, 1366, 768}, {}, {1366, 768, 1100, 640, true, 0, 0}},
      {"1366 × 768 below a panel, with a frame",
       {0, 27, 1366, 741},
       {2, 30, 2, 2},
       {1362, 709, 1100, 640, true, 2, 57}},
      {"only too narrow: the height stays, centred",
       {100, 0, 1200, 1000},
       {}, {1200, 800, 1100, 640, true, 100, 100}},
      {"smaller than the least size lowers it", {0, 0, 1024, 600}, {}, {1024, 600, 1024, 600, true, 0, 0}},
      {"a frame larger than the screen leaves a pixel", {0, 0, 10, 10}, {8, 8, 8, 8}, {1, 1, 1, 1, true, 8, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowFit fit = fit_window(1440, 800, 1100, 640, c.work, c.frame);
    EXPECT_EQ(fit.width, c.fit.width);
    EXPECT_EQ(fit.height, c.fit.height);
    EXPECT_EQ(fit.min_width, c.fit.min_width);
    EXPECT_EQ(fit.min_height, c.fit.min_height);
    EXPECT_EQ(fit.placed, c.fit.placed);
    // Without a placement x and y carry no meaning, so they are not compared.
    if (c.fit.placed) {
      EXPECT_EQ(fit.x, c.fit.x);
      EXPECT_EQ(fit.y, c.fit.y);
    }
    // The window with its frame must fit the work area. The one-pixel case is left out, since 8 +
    // 1 + 8 is already more than 10.
    if (c.work.width > 0 && fit.width > 1 && fit.height > 1) {
      EXPECT_LE(fit.width + c.frame.left + c.frame.right, c.work.width);
      EXPECT_LE(fit.height + c.frame.top + c.frame.bottom, c.work.height);
    }
  }
}

}  // namespace
}  // namespace platform

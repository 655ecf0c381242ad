// The window on a small screen of its own (1366 × 768, as many laptops have): the window fits the screen, its bottom
// (the keyboard) shows, and the Channels, Layers and Mixer tabs are there to be looked at in the screenshots.

#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;

class SmallScreen : public Window {
 protected:
  std::pair<int, int> screen() const override { return {kScreenWidth, kScreenHeight}; }
};

TEST_F(SmallScreen, TheWindowFitsTheScreenOnEveryTab) {
  KELVANE_REQUIRE_WINDOW();
  // A layer from any channel to the plug-in's channel as it is: Layers shows "любой" and "как есть".
  auto loaded = config::load(project(peer_->name()));
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  config::LayerConfig layer;
  layer.slot = 1;
  loaded->config.layers = {layer};
  const auto path = write(loaded->config);
  for (const std::string tab : {"channels", "layers", "mixer"}) {
    SCOPED_TRACE(tab);
    const auto window = start({"gui", "--config", path.string(), "--tab", tab});
    const auto geometry = x_->geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_GE(geometry->x, 0);
    EXPECT_GE(geometry->y, 0);
    EXPECT_LE(geometry->x + geometry->width, kScreenWidth);
    EXPECT_LE(geometry->y + geometry->height, kScreenHeight);
    const Image image = shot(window, "small-screen-" + tab);
    EXPECT_EQ(image.width, kScreenWidth);
    EXPECT_EQ(image.height, kScreenHeight);
    // The keyboard panel at the bottom with its separator 74 above the window's end: the window's bottom is shown.
    EXPECT_TRUE(near(image.at(5, image.height - 3), kKeyboardFill));
    EXPECT_TRUE(near(image.at(5, image.height - 74), kOutline));
    if (tab == "channels") {
      // Slot 1's program cell (the style's parts bound to it) ends with "…" at this width; over it, a hover shows
      // the whole text next to the pointer.
      const int x = 840, y = 132;
      const auto changed = [&](const Image& now) {
        int n = 0;
        for (int py = y; py < y + 60; ++py)
          for (int px = x; px < x + 240; ++px) n += now.at(px, py) == image.at(px, py) ? 0 : 1;
        return n;
      };
      x_->move(window, x, y);
      std::optional<Image> hovered;
      x_eventually([&] {
        hovered = x_->screenshot(window);
        return hovered && changed(*hovered) > 200;
      });
      ASSERT_TRUE(hovered);
      hovered->save_png(build_dir() / "tests" / "window" / "shots" / "small-screen-channels-hover.png");
      EXPECT_GT(changed(*hovered), 200) << "no hover text";
    }
    x_->close_box(window);
    EXPECT_EQ(kelvane_->wait_exit(20s), 0) << kelvane_->out();
    kelvane_.reset();
  }
}

}  // namespace
}  // namespace kelvane::testing

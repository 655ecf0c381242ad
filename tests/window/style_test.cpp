// The arranger in the real window: the style reopened from "styles.json" beside the project, started and stopped
// with Space as a player does, heard on the JACK server.

#include <fstream>

#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

// Root mean square of what the peer's first input recorded over a while, from now on.
float level_over(JackPeer& peer, std::chrono::milliseconds span) {
  peer.restart_recording();
  std::this_thread::sleep_for(span);
  return rms(peer.recorded(0));
}

TEST_F(Window, SpaceStartsTheReopenedStyleAndSpaceAgainStopsIt) {
  KELVANE_REQUIRE(x_, "needs an X display with XTest");
  KELVANE_REQUIRE(peer_, "needs a running JACK server");
  KELVANE_REQUIRE_FIXTURES("styles");
  const auto style = dir_ / "LingusFunk.S066.sty";
  fs::copy_file(fixture("styles/LingusFunk.S066.sty"), style);
  std::ofstream(dir_ / "styles.json") << "{\"last_file\": \"" << style.string() << "\"}";

  const auto window = start({"gui", "--config", project(peer_->name()).string()});
  ASSERT_TRUE(kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s)) << kelvane_->out();
  x_->focus(window);
  std::this_thread::sleep_for(300ms);
  const float before = level_over(*peer_, 800ms);
  shot(window, "style-loaded");

  x_->key("space");
  std::this_thread::sleep_for(300ms);
  const float playing = level_over(*peer_, 2000ms);
  shot(window, "style-playing");
  EXPECT_GT(playing, 0.002f) << "the accompaniment is silent";
  EXPECT_GT(playing, 10.0f * before) << before << " then " << playing;

  x_->key("space");
  std::this_thread::sleep_for(1500ms);
  const float stopped = level_over(*peer_, 800ms);
  shot(window, "style-stopped");
  EXPECT_LT(stopped, playing / 10.0f) << playing << " then " << stopped;
  EXPECT_EQ(kelvane_->out().find("Модуль стилей не подключён"), std::string::npos) << kelvane_->out();
}

}  // namespace
}  // namespace kelvane::testing

// The arranger in the real window: the style reopened from "styles.json" beside the project, started and stopped
// with Space as a player does, heard on the JACK server; ACMP switched by its button and a learned pedal.

#include <fstream>
#include <iterator>
#include <optional>

#include "midi/tests/jack_midi_client.h"
#include "tests/window/edit_page_fixture.h"
#include "tests/support/shared_files.h"

namespace kelvane::testing {
namespace {

TEST_F(Window, SpaceStartsTheReopenedStyleAndSpaceAgainStopsIt) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto style = reopened_style();

  const auto window = start({"gui", "--config", project(peer_->name()).string()});
  ASSERT_TRUE(kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s)) << kelvane_->out();
  x_->focus(window);
  std::this_thread::sleep_for(300ms);
  const float before = level_over(*peer_, 800ms);
  shot(window, "style-loaded");

  x_->key("space");
  const float playing = level_until(*peer_, [&](float level) { return level > 0.002f && level > 10.0f * before; });
  shot(window, "style-playing");
  EXPECT_GT(playing, 0.002f) << "the accompaniment is silent";
  EXPECT_GT(playing, 10.0f * before) << before << " then " << playing;

  x_->key("space");
  const float stopped = level_until(*peer_, [&](float level) { return level < playing / 10.0f; });
  shot(window, "style-stopped");
  EXPECT_LT(stopped, playing / 10.0f) << playing << " then " << stopped;
  EXPECT_EQ(kelvane_->out().find("Модуль стилей не подключён"), std::string::npos) << kelvane_->out();
}

// The bounds of a colour's pixels in a region, when there are any.
struct Bounds {
  int x0, y0, x1, y1;
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
};
std::optional<Bounds> bounds_of(const Image& image, Rgb colour, int x0, int y0, int x1, int y1) {
  std::optional<Bounds> out;
  for (int y = y0; y < std::min(y1, image.height); ++y)
    for (int x = x0; x < std::min(x1, image.width); ++x) {
      if (!near(image.at(x, y), colour, 2)) continue;
      if (!out) out = Bounds{x, y, x, y};
      out->x0 = std::min(out->x0, x);
      out->x1 = std::max(out->x1, x);
      out->y0 = std::min(out->y0, y);
      out->y1 = std::max(out->y1, y);
    }
  return out;
}

constexpr Rgb kTeal{34, 195, 166};
constexpr int kSideRight = 330;

class SidePanelWindow : public Window {
 protected:
  // The program with a copy of a fixture style reopened from "styles.json"; the side panel shows it.
  XDisplay::WindowId start_with_style(const std::vector<std::string>& extra = {}) {
    const auto style = reopened_style();
    std::vector<std::string> args{"gui", "--config", project(peer_->name()).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto window = start(args);
    EXPECT_TRUE(kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s)) << kelvane_->out();
    std::this_thread::sleep_for(300ms);
    return window;
  }
};

TEST_F(SidePanelWindow, StartAChipAndStopFromTheSidePanel) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = start_with_style();
  const Image loaded = shot(window, "side-panel-loaded");
  // The start button is teal while stopped; main A's chip lights violet above it.
  const auto start_button = bounds_of(loaded, kTeal, 0, 80, kSideRight, 726);
  ASSERT_TRUE(start_button) << "no start button in the side panel";
  const auto main_a = bounds_of(loaded, kAccent, 0, 80, kSideRight, start_button->y0);
  ASSERT_TRUE(main_a) << "no lit section chip";
  EXPECT_NEAR(main_a->y1 - main_a->y0 + 1, 34, 2);
  const float before = level_over(*peer_, 800ms);

  x_->click(window, start_button->cx(), start_button->cy());
  const float playing = level_until(*peer_, [&](float level) { return level > 0.002f && level > 10.0f * before; });
  const auto violet = [&](const Image& image) {
    const auto fill = image.at(start_button->x0 + 4, start_button->y0 + 4);
    return near(fill, kAccent, 4) || near(fill, Rgb{143, 106, 255}, 4);
  };
  const Image started = shot_when(window, "side-panel-playing", violet);
  EXPECT_GT(playing, 0.002f) << "the accompaniment is silent";
  EXPECT_GT(playing, 10.0f * before) << before << " then " << playing;
  // Playing: the button turns violet ("■ Стоп"), a little lighter under the pointer.
  EXPECT_TRUE(violet(started)) << "the start button does not show the playing style";

  // Main B's chip is the next one to the right: the player queues it and switches at the bar.
  const int step = main_a->x1 - main_a->x0 + 1 + 6;
  const int b_x = main_a->cx() + step;
  x_->click(window, b_x, main_a->cy());
  bool switched = false;
  for (int i = 0; i < 60 && !switched; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto image = x_->screenshot(window);
    switched = image && near(image->at(b_x - step / 2 + 8, main_a->y0 + 3), kAccent, 4) &&
               !near(image->at(main_a->x0 + 3, main_a->y0 + 3), kAccent, 4);
  }
  shot(window, "side-panel-main-b");
  EXPECT_TRUE(switched) << "main B never lit";

  x_->click(window, start_button->cx(), start_button->cy());
  const float stopped = level_until(*peer_, [&](float level) { return level < playing / 10.0f; });
  EXPECT_LT(stopped, playing / 10.0f) << playing << " then " << stopped;
  EXPECT_EQ(kelvane_->out().find("Модуль стилей не подключён"), std::string::npos) << kelvane_->out();
}

TEST_F(SidePanelWindow, TheStylesTabShowsThePlayPageInsteadOfTheSidePanel) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto window = start_with_style({"--tab", "styles"});
  const Image page = shot(window, "styles-play-page");
  // No side panel: the page starts at the left edge; ACMP is on, so its button is filled (40, 100, 150).
  EXPECT_FALSE(bounds_of(page, kTeal, 0, 80, kSideRight, 726)) << "the side panel's start button is drawn";
  const auto acmp = bounds_of(page, Rgb{40, 100, 150}, 0, 80, 1440, 400);
  ASSERT_TRUE(acmp) << "no ACMP button";
  EXPECT_LT(acmp->x0, kSideRight) << "the page begins at the left";

  // "▶ Start" leads the row: the playing section's chip turns green and the button becomes the filled "■ Stop".
  x_->click(window, 40, acmp->cy());
  std::this_thread::sleep_for(300ms);
  x_->click(window, 900, 600);  // away from the button, on the empty page
  bool playing = false;
  for (int i = 0; i < 50 && !playing; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto image = x_->screenshot(window);
    playing = image && bounds_of(*image, Rgb{120, 230, 140}, 0, acmp->y1, 1440, 500) &&
              bounds_of(*image, Rgb{40, 130, 70}, 0, acmp->y0 - 4, acmp->x0, acmp->y1 + 4);
  }
  shot(window, "styles-playing");
  EXPECT_TRUE(playing) << "the page never showed the style playing";
  x_->click(window, 40, acmp->cy());
  std::this_thread::sleep_for(500ms);
  // Clicking it switches ACMP off and saves it.
  x_->click(window, acmp->cx(), acmp->cy());
  bool off = false;
  for (int i = 0; i < 50 && !off; ++i) {
    std::this_thread::sleep_for(100ms);
    std::ifstream in(dir_ / "styles.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    off = text.find("\"acmp\": false") != std::string::npos;
  }
  shot(window, "styles-acmp-off");
  EXPECT_TRUE(off) << "ACMP off was not saved";

  // The collapsed controls panel opens to the table of the 17 buttons: its columns fill the empty page below.
  const Image closed = shot(window, "styles-controls-closed");
  // The header is a bar across the page; the selected main chip in the same colour lies left of x = 600.
  const auto header = bounds_of(closed, kAccent, 600, acmp->y1 + 40, 1440, 700);
  ASSERT_TRUE(header) << "no controls panel header";
  // Right below the header, left of the page's scroll bar: empty while closed (the bindings panel follows further
  // down), the table's text once open.
  const auto text_below = [below = header->y1 + 4](const Image& image) {
    auto runs = drawn_runs(image, kPanelFill, below, below + 10, 20);
    std::erase_if(runs, [](const auto& run) { return run.first > 1400; });
    return !runs.empty();
  };
  EXPECT_FALSE(text_below(closed)) << "rows below while closed";
  x_->click(window, header->x0 + 100, header->cy());
  bool open = false;
  for (int i = 0; i < 50 && !open; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto image = x_->screenshot(window);
    open = image && text_below(*image);
  }
  shot(window, "styles-controls-open");
  EXPECT_TRUE(open) << "the controls panel did not open";
}

// The sustain pedal bound to ACMP switches it as the page's button does, and the switch is saved: the button, the
// saved setting and the player agree whichever switched it last.
TEST_F(SidePanelWindow, ALearnedPedalSwitchesAcmpAsItsButtonDoesAndTheSwitchIsSaved) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto keys = midi::testing::JackMidiClient::open("kvwinacmp");
  ASSERT_TRUE(keys);
  const auto style = reopened_style(R"("midi": {"acmp": {"type": "cc", "channel": 1, "number": 64}})");
  const auto window = start({"gui", "--config", write(keys_project(peer_->name(), keys->output_port())).string(),
                             "--tab", "styles"});
  ASSERT_TRUE(kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s)) << kelvane_->out();
  ASSERT_TRUE(kelvane_->wait_for("MIDI-вход открыт: " + keys->output_port(), 20s)) << kelvane_->out();
  constexpr Rgb kAcmpFill{40, 100, 150};
  const auto acmp = bounds_of(shot(window, "acmp-on"), kAcmpFill, 0, 80, 1440, 400);
  ASSERT_TRUE(acmp) << "no ACMP button lit";

  const auto lit = [&](const Image& image) {
    return bounds_of(image, kAcmpFill, acmp->x0, acmp->y0, acmp->x1 + 1, acmp->y1 + 1).has_value();
  };
  const auto saved = [&](bool on) {
    std::ifstream in(dir_ / "styles.json");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.find(on ? "\"acmp\": true" : "\"acmp\": false") != std::string::npos;
  };
  // Switched one way, the button and the file follow; the picture is kept under the name.
  const auto expect_switched = [&](bool on, const std::string& name) {
    const Image image = shot_when(window, name, [&](const Image& now) { return lit(now) == on && saved(on); });
    EXPECT_EQ(lit(image), on) << name << ": the button";
    EXPECT_TRUE(saved(on)) << name << ": styles.json";
  };
  const auto pedal = [&] {
    keys->send({0xB0, 64, 127});
    std::this_thread::sleep_for(100ms);
    keys->send({0xB0, 64, 0});
  };

  pedal();
  expect_switched(false, "acmp-pedal-off");
  pedal();
  expect_switched(true, "acmp-pedal-on");
  // The pointer leaves the button once a frame has seen the release there (a hovered button is drawn in another
  // colour); a click that a busy window missed is made again.
  for (int tries = 0; tries < 3 && saved(true); ++tries) {
    x_->click(window, acmp->cx(), acmp->cy());
    std::this_thread::sleep_for(500ms);
    x_->move(window, 900, 600);
    shot_when(window, "acmp-click", [&](const Image& now) { return !lit(now) && saved(false); }, 3s);
  }
  expect_switched(false, "acmp-click-off");
  pedal();
  expect_switched(true, "acmp-click-then-pedal-on");
  EXPECT_EQ(kelvane_->out().find("Модуль стилей не подключён"), std::string::npos) << kelvane_->out();
}

}  // namespace
}  // namespace kelvane::testing

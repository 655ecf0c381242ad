// The Song tab's loop during a take in the real window: "Цикл" ticked while "● Запись" records is greyed out and
// stays unticked, its hover text says why, the player plays on past the loop's end, and after the take the box ticks
// again.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "tests/window/window_fixture.h"

namespace kelvane::testing {
namespace {

constexpr Rgb kRecording{230, 70, 70};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kWindowFill{26, 30, 43};

constexpr int kBars = 48;
constexpr int kSliderWidth = 160;

// A format 0 song of kBars bars in 4/4 at 240 beats a minute (a bar a second), a short note at each bar's start.
void write_song(const fs::path& file) {
  std::vector<std::uint8_t> track;
  const auto delta = [&](std::uint32_t ticks) {
    std::vector<std::uint8_t> bytes{std::uint8_t(ticks & 0x7F)};
    for (ticks >>= 7; ticks > 0; ticks >>= 7) bytes.insert(bytes.begin(), std::uint8_t(0x80 | (ticks & 0x7F)));
    track.insert(track.end(), bytes.begin(), bytes.end());
  };
  const auto put = [&](std::uint32_t ticks, std::initializer_list<std::uint8_t> bytes) {
    delta(ticks);
    track.insert(track.end(), bytes);
  };
  put(0, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90});
  put(0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
  for (int bar = 0; bar < kBars; ++bar) {
    put(bar == 0 ? 0 : 1920 - 240, {0x90, 60, 80});
    put(240, {0x80, 60, 0});
  }
  put(1920 - 240, {0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const auto size = std::uint32_t(track.size());
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(size >> shift));
  bytes.insert(bytes.end(), track.begin(), track.end());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The length of the run of a colour through a pixel on its row, and where it starts; 0 when the pixel is not of it.
std::pair<int, int> run_at(const Image& image, Rgb colour, int x, int y) {
  if (!near(image.at(x, y), colour, 1)) return {x, 0};
  int left = x, right = x;
  while (left > 0 && near(image.at(left - 1, y), colour, 1)) --left;
  while (right + 1 < image.width && near(image.at(right + 1, y), colour, 1)) ++right;
  return {left, right - left + 1};
}

// The position slider of the transport's first row as the standing song shows it.
struct Slider {
  Box frame;
  int grab = 0;  // the grab's middle at bar 1
  int grab_width = 0;
};

// Right of the play button, the first frame: its grab in the accent at its left end. The frames stand at the row's
// top, 24 high; the buttons are taller.
std::optional<Slider> slider_of(const Image& image, const Box& play) {
  const int y = play.y0 + 12;
  std::vector<int> accent;
  for (int x = play.x1 + 2; x < image.width - 4; ++x)
    if (near(image.at(x, y), kAccent, 8)) accent.push_back(x);
  if (accent.empty() || accent.back() - accent.front() > 30) return std::nullopt;
  Slider slider;
  slider.grab = (accent.front() + accent.back()) / 2;
  slider.grab_width = accent.back() - accent.front() + 1;
  slider.frame = {accent.front() - 2, y - 12, accent.front() - 2 + kSliderWidth - 1, y + 11};
  return slider;
}

// "Цикл" right of the slider (the playing song's tempo label comes before it): a square of the frame fill 16 to 26
// wide, as wide in its top and bottom rows as in its middle (a field's text splits its fill in the middle rows only).
// Greyed out, its fill is the frame fill at 0.6 over the tab.
std::optional<Box> loop_box(const Image& image, const Slider& slider, Rgb fill = kFrameFill) {
  const int y = slider.frame.y0 + 12;
  for (int x = slider.frame.x1 + 2; x < image.width - 30; ++x) {
    const auto [left, width] = run_at(image, fill, x, y);
    if (width == 0) continue;
    x = left + width;
    if (width < 16 || width > 26) continue;
    const int middle = left + width / 2;
    int top = y, bottom = y;
    while (top > 0 && near(image.at(middle, top - 1), fill, 1)) --top;
    while (bottom + 1 < image.height && near(image.at(middle, bottom + 1), fill, 1)) ++bottom;
    if (std::abs(bottom - top + 1 - width) > 2) continue;
    const auto same = [&](int at) {
      const auto [l, w] = run_at(image, fill, middle, at);
      return std::abs(l - left) <= 2 && std::abs(w - width) <= 4;
    };
    if (same(top + 3) && same(bottom - 3)) return Box{left, top, left + width - 1, bottom};
  }
  return std::nullopt;
}

// The bar the slider's grab stands in, from where it stood at bar 1.
double grab_bar(const Image& image, const Slider& slider) {
  std::vector<int> accent;
  const int y = slider.frame.y0 + 12;
  for (int x = slider.frame.x0; x <= slider.frame.x1; ++x)
    if (near(image.at(x, y), kAccent, 8)) accent.push_back(x);
  if (accent.empty()) return 0.0;
  const double middle = (accent.front() + accent.back()) / 2.0;
  const double travel = kSliderWidth - 4 - slider.grab_width;
  return 1.0 + (middle - slider.grab) / travel * (kBars - 1);
}

bool ticked(const Image& image, const Box& box) {
  return !xs_of(image, kWhite, box.x0, box.y0, box.x1 + 1, box.y1 + 1, 40).empty();
}

// The hover text beside the pointer: the pop-up's fill, and its letters' brightest pixels, which a faded text (at 0.6
// over the fill) does not reach.
struct Hover {
  int fill = 0, letters = 0;
};
Hover hover_near(const Image& image, int x, int y) {
  Hover hover;
  for (int py = y; py < std::min(y + 90, image.height); ++py)
    for (int px = x; px < std::min(x + 480, image.width); ++px) {
      const auto p = image.at(px, py);
      hover.fill += near(p, kWindowFill, 1);
      hover.letters += text_pixel(p) && std::min({p.r, p.g, p.b}) >= 170;
    }
  return hover;
}

TEST_F(Window, TheLoopTickedDuringATakeWaitsAndThePlayerPlaysOn) {
  KELVANE_REQUIRE_WINDOW();
  const auto song = dir_ / "bars.mid";
  write_song(song);
  std::ofstream(dir_ / "styles.json") << "{\"song\": {\"last_file\": \"" << song.string()
                                      << "\", \"count_in\": 0, \"metronome\": false}}";
  const auto window = start({"gui", "--config", project(peer_->name()).string(), "--tab", "song"});
  ASSERT_TRUE(kelvane_->wait_for("Песня " + song.string() + " открыта", 10s)) << kelvane_->out();

  const Box play = play_button(window, "song-loop-top");
  ASSERT_GT(play.x1, 0) << "no play button";
  std::optional<Slider> slider;
  std::optional<Box> loop;
  const Image standing = shot_when(window, "song-loop-standing", [&](const Image& image) {
    slider = slider_of(image, play);
    loop = slider ? loop_box(image, *slider) : std::nullopt;
    return loop.has_value();
  });
  ASSERT_TRUE(slider && loop) << "no position slider or check box \"Цикл\" beside the play button";
  ASSERT_FALSE(ticked(standing, *loop)) << "the loop is on before the take";

  // "● Запись": the button with the red text below the transport.
  std::optional<Box> record;
  for (int y = play.y1 + 40; !record && y < standing.height; ++y)
    for (int x = kTabsLeft; x < kTabsLeft + 120 && !record; ++x)
      if (near(standing.at(x, y), kRecording, 10)) record = control_at(standing, kControlFill, kTabsLeft, y - 8);
  ASSERT_TRUE(record) << "no record button";
  std::optional<Box> stop;
  // The box greyed out, or as it was (not greyed out).
  const Rgb greyed = over(kFrameFill, 153, kPanelFill);
  const auto recording = [&](const Image& image) {
    stop = control_at(image, kRecording, kTabsLeft, kTabsTop);
    loop = loop_box(image, *slider, greyed);
    if (!loop) loop = loop_box(image, *slider);
    return stop && loop;
  };
  for (int tries = 0; tries < 3 && !stop; ++tries) {
    x_->click(window, record->cx(), record->cy());
    std::this_thread::sleep_for(300ms);
    x_->move(window, 900, 40);
    shot_when(window, "song-loop-recording", recording, 5s);
  }
  ASSERT_TRUE(stop && loop) << "the take did not start: " << kelvane_->out();

  // "Цикл" (moved right by the playing song's tempo) clicked during the take, the pointer left on it: greyed,
  // unticked, and its hover text shows unfaded.
  const Hover before = hover_near(standing, loop->cx(), loop->cy());
  x_->click(window, loop->cx(), loop->cy());
  std::this_thread::sleep_for(300ms);
  x_->move(window, loop->cx() + 1, loop->cy());
  const Image kept = shot_when(window, "song-loop-kept", [&](const Image& image) {
    return hover_near(image, loop->cx(), loop->cy()).fill > before.fill + 3000;
  });
  EXPECT_FALSE(ticked(kept, *loop)) << "Цикл was ticked during the take";
  // Greyed: its fill at the toolkit's opacity of disabled controls (0.6) over the tab, and not drawn hovered.
  const auto fill = kept.at(loop->cx(), loop->cy());
  EXPECT_TRUE(near(fill, greyed, 1))
      << "Цикл is not greyed out: " << int(fill.r) << " " << int(fill.g) << " " << int(fill.b);
  const Hover shown = hover_near(kept, loop->cx(), loop->cy());
  EXPECT_GT(shown.fill, before.fill + 3000) << "no hover text";
  EXPECT_GT(shown.letters, before.letters + 100) << "the hover text is faded";

  // The song plays on past the loop's end at bar 5, as the take records it.
  double bar = 0.0;
  shot_when(
      window, "song-loop-past-bar-5",
      [&](const Image& image) {
        bar = std::max(bar, grab_bar(image, *slider));
        return bar >= 8.0;
      },
      30s);
  EXPECT_GE(bar, 8.0) << "the player wrapped at the start of bar 5";

  // After the take, the box (back in its place) ticks again.
  x_->click(window, stop->cx(), stop->cy());
  ASSERT_TRUE(kelvane_->wait_for("Запись: ничего не сыграно", 10s)) << kelvane_->out();
  x_->move(window, 900, 40);
  const Image stopped = shot_when(window, "song-loop-stopped", [&](const Image& image) {
    return (loop = loop_box(image, *slider)).has_value();
  });
  ASSERT_TRUE(loop) << "no check box \"Цикл\" after the take";
  Image after = stopped;
  for (int tries = 0; tries < 3 && !ticked(after, *loop); ++tries) {
    x_->click(window, loop->cx(), loop->cy());
    std::this_thread::sleep_for(300ms);
    x_->move(window, 900, 40);
    after = shot_when(window, "song-loop-after", [&](const Image& image) { return ticked(image, *loop); }, 5s);
  }
  EXPECT_TRUE(ticked(after, *loop)) << "Цикл does not tick after the take";
}

}  // namespace
}  // namespace kelvane::testing

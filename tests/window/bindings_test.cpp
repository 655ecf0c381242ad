// The part bindings in the real window: on the Styles tab a part's playback target is chosen with the pointer, and
// "styles.json" and the sound follow: silent while every part is off, heard through slot 1, then sent as notes to
// the MIDI output port.

#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "common/json_value.h"
#include "midi/tests/jack_midi_client.h"
#include "tests/window/midi_received.h"
#include "tests/support/files.h"
#include "tests/window/window_fixture.h"
#include "tests/support/shared_files.h"

namespace kelvane::testing {
namespace {

// Every control filled with `fill` in a region, top to bottom: runs of the colour at least 30 wide and 10 high,
// measured just below their top edge, above any text.
std::vector<Box> controls(const Image& image, Rgb fill, int x0, int y0, int x1, int y1) {
  std::vector<Box> found;
  for (int y = y0; y < std::min(y1, image.height); ++y) {
    for (int x = x0; x < std::min(x1, image.width); ++x) {
      const bool known = std::any_of(found.begin(), found.end(), [&](const Box& r) {
        return x >= r.x0 - 20 && x <= r.x1 + 8 && y >= r.y0 - 8 && y <= r.y1 + 8;
      });
      if (known || !near(image.at(x, y), fill, 1)) continue;
      Box r{x, y, x, y};
      while (r.x1 + 1 < image.width && near(image.at(r.x1 + 1, y + 2), fill, 1)) ++r.x1;
      while (r.y1 + 1 < image.height && near(image.at(x + 4, r.y1 + 1), fill, 1)) ++r.y1;
      if (r.x1 - r.x0 > 30 && r.y1 - r.y0 > 10) found.push_back(r);
    }
  }
  return found;
}

// The slot combos of the bindings grid, part by part: the wide controls after the MIDI output's port combo, the
// first of them (the channel combos are 90 wide, the right hand's 170, the slot combos 220 like the port's).
std::vector<Box> slot_combos(const Image& image) {
  std::vector<Box> wide;
  for (const auto& control : controls(image, kFrameFill, 0, 80, 1440, 700)) {
    if (control.width() > 150) wide.push_back(control);
  }
  if (!wide.empty()) wide.erase(wide.begin());
  return wide;
}

// Whether the rows below a combo differ from a picture taken before it was clicked: its list has opened.
bool opened_below(const Image& before, const Image& now, const Box& combo) {
  int changed = 0;
  for (int y = combo.y1 + 2; y < std::min(combo.y1 + 60, now.height); ++y)
    for (int x = combo.x0; x <= combo.x1; ++x)
      if (!near(now.at(x, y), {before.at(x, y).r, before.at(x, y).g, before.at(x, y).b}, 2)) ++changed;
  return changed > 50;
}

// The first combo narrower than 70 in a list of fields: its arrow, in the control fill, follows its frame.
std::optional<Box> narrow_combo(const Image& image, const std::vector<Box>& fields) {
  for (const auto& field : fields)
    if (field.width() < 70 && near(image.at(field.x1 + 3, field.cy()), kControlFill, 1)) return field;
  return std::nullopt;
}

// The binding of a part as "styles.json" holds it: (slot, channel), or (-1, -1) when the file does not say.
std::pair<int, int> stored_binding(const fs::path& settings, std::size_t part) {
  const auto document = common::json::parse(read_text(settings));
  if (!document.ok()) return {-1, -1};
  const auto* bindings = document.value().find("bindings");
  if (!bindings || bindings->items().size() <= part) return {-1, -1};
  const auto number = [&](const char* key) {
    const auto* value = bindings->items()[part].find(key);
    return value && value->is_number() ? int(value->as_double()) : -1;
  };
  return {number("slot"), number("channel")};
}

TEST_F(Window, APartsTargetChosenWithThePointerIsSavedAndHeard) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  auto listener = midi::testing::JackMidiClient::open("kvwinout");
  ASSERT_TRUE(listener);
  // Every part off; the MIDI output is the listener's port. The bindings panel ends the edit page, scrolled to.
  std::string bindings;
  for (int channel = 9; channel <= 16; ++channel) {
    bindings += fmt::format("{}{{\"slot\": 0, \"channel\": {}}}", channel == 9 ? "" : ", ", channel);
  }
  const auto style = reopened_style(fmt::format(R"("edit_mode": true, "bindings": [{}], "midi_out": {{"port": "{}"}})",
                                                bindings, listener->input_port()));

  const auto window = start({"gui", "--config", project(peer_->name()).string(), "--tab", "styles"});
  ASSERT_TRUE(kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s)) << kelvane_->out();
  const bool connected = listener->wait_input_connected(true);
  x_->focus(window);
  std::this_thread::sleep_for(300ms);
  // The page scrolled to its end, where the bindings panel is, with the wheel over its scroll bar (the roll keeps
  // the wheel to itself). The MIDI output's status line shows why a port did not open.
  x_->wheel(window, 1420, 400, 40);
  const Image page =
      shot_when(window, "bindings-all-off", [](const Image& image) { return slot_combos(image).size() == 8; });
  ASSERT_TRUE(connected) << "the MIDI output did not open the listener's port" << listener->missed();
  const auto combos = slot_combos(page);
  ASSERT_EQ(combos.size(), 8u) << "one slot combo per part";

  x_->key("space");
  std::this_thread::sleep_for(500ms);
  const float off = level_over(*peer_, 1000ms);
  EXPECT_LT(off, 0.0005f) << "every part is off";

  // Rhythm (part 1, channel 10): its list opens below it; its second row is slot 1.
  const Box rhythm = combos[1];
  const auto choose = [&](int row, const std::string& name, std::pair<int, int> stored) {
    const Image closed = shot(window, name + "-closed");
    x_->click(window, rhythm.cx(), rhythm.cy());
    shot_when(window, name + "-list", [&](const Image& image) { return opened_below(closed, image, rhythm); });
    // The whole list shows; its rows lie 19 apart (13 of text, 6 of spacing) below its padding of 8.
    x_->click(window, rhythm.x0 + 40, rhythm.y1 + 1 + 8 + row * 19 + 6);
    for (int tries = 0; tries < 100 && stored_binding(dir_ / "styles.json", 1) != stored; ++tries)
      std::this_thread::sleep_for(100ms);
    shot(window, name);
    EXPECT_EQ(stored_binding(dir_ / "styles.json", 1), stored);
  };
  choose(1, "bindings-rhythm-slot-1", {1, 10});
  const float heard = level_until(*peer_, [](float level) { return level > 0.002f; });
  EXPECT_GT(heard, 0.002f) << "the rhythm part is not heard through slot 1";

  // Then to the MIDI output, the list's last row after off and the 16 slots.
  (void)listener->take();
  choose(17, "bindings-rhythm-midi-out", {100, 10});
  const auto arrived = received_until(*listener, 0x99);
  EXPECT_GT(messages(arrived, 0x99), 0) << "the rhythm part's notes do not reach the MIDI output" << listener->missed();
  const float moved = level_until(*peer_, [&](float level) { return level < heard / 10.0f; });
  EXPECT_LT(moved, heard / 10.0f) << "slot 1 still plays the rhythm part";
  x_->key("space");
}

TEST_F(Window, EditorModeShowsTheFileAndRecordingBarsAboveTheBindings) {
  KELVANE_REQUIRE_WINDOW_WITH("styles");
  const auto style = reopened_style(R"("edit_mode": true)");

  const auto window = start({"gui", "--config", project(peer_->name()).string(), "--tab", "styles"});
  ASSERT_TRUE(kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s)) << kelvane_->out();
  x_->focus(window);
  std::this_thread::sleep_for(300ms);
  // The file bar's first button on top; the recording bar's auto-quantize combo (64 wide) below it.
  const Image page = shot(window, "bindings-editor-mode");
  const auto buttons = controls(page, kControlFill, 0, 80, 1440, 700);
  ASSERT_FALSE(buttons.empty()) << "no file bar";
  const auto grid = narrow_combo(page, controls(page, kFrameFill, 0, 80, 1440, 700));
  ASSERT_TRUE(grid.has_value()) << "no auto-quantize combo";
  EXPECT_GT(grid->y0, buttons.front().y1);

  // At the page's end, the bindings panel: the MIDI output row and the eight slot combos.
  x_->wheel(window, 1420, 400, 40);
  const Image end =
      shot_when(window, "bindings-editor-mode-end", [](const Image& image) { return slot_combos(image).size() == 8; });
  const auto fields = controls(end, kFrameFill, 0, 80, 1440, 700);
  const auto port = std::find_if(fields.begin(), fields.end(), [](const Box& r) { return r.width() > 150; });
  ASSERT_NE(port, fields.end()) << "no MIDI output row";
  EXPECT_EQ(slot_combos(end).size(), 8u);
  x_->wheel(window, 1420, 400, -40);
  const Image top = shot_when(window, "bindings-editor-mode-top", [&](const Image& image) {
    const auto again = narrow_combo(image, controls(image, kFrameFill, 0, 80, 1440, 700));
    return again && again->y0 == grid->y0;
  });

  // The auto-quantize grid chosen with the pointer: the list's second row is 1/8, saved at once.
  x_->click(window, grid->cx(), grid->cy());
  shot_when(window, "bindings-editor-mode-grid-list",
            [&](const Image& image) { return opened_below(top, image, *grid); });
  x_->click(window, grid->x0 + 20, grid->y1 + 1 + 8 + 1 * 19 + 6);
  const auto eighth = [&] { return read_text(dir_ / "styles.json").find("\"grid\": \"Eighth\"") != std::string::npos; };
  for (int tries = 0; tries < 100 && !eighth(); ++tries) std::this_thread::sleep_for(100ms);
  shot(window, "bindings-editor-mode-grid-eighth");
  EXPECT_TRUE(eighth()) << read_text(dir_ / "styles.json");
}

}  // namespace
}  // namespace kelvane::testing

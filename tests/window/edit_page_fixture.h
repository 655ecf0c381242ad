#pragma once
// The Styles tab's edit page in the real window, as its tests meet it: the page's bars, fields and piano roll
// found in screenshots, a new style made from the form, the bass part chosen, a style saved through the dialog and
// read back from its file.

#include <optional>
#include <span>
#include <vector>

#include "sty-format/style.h"
#include "tests/support/files.h"
#include "tests/window/window_fixture.h"

namespace kelvane::testing {

inline constexpr Rgb kHintGrey{160, 160, 160};
inline constexpr Rgb kFieldFill{16, 18, 26};
// The Styles tab has no side panel: it fills the width from the margin of 12.
inline constexpr int kTabLeft = 12;

// The roll's colours in the dark theme; a note's inside is its colour at opacity 0.45 + 0.55 × velocity / 127 over
// the grid.
inline constexpr Rgb kRollBackground{28, 28, 28};
inline constexpr Rgb kRollGrid{48, 48, 48};
inline constexpr Rgb kRollBar{120, 120, 120};
inline constexpr Rgb kWhiteKey{225, 225, 225};
inline constexpr Rgb kNoteColour{80, 160, 230};
inline constexpr Rgb kSelectedColour{250, 170, 60};
// How far below the roll's keyboard its velocity lane ends (its scroll bar, the 64 of the lane).
inline constexpr int kLaneReach = 100;
// A note the roll adds has velocity 100.
inline constexpr int kNewNoteAlpha = 225;

// The first row in a region holding a pixel of the colour.
inline std::optional<int> first_row_of(const Image& image, Rgb colour, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < std::min(y1, image.height); ++y)
    for (int x = x0; x < std::min(x1, image.width); ++x)
      if (near(image.at(x, y), colour, 1)) return y;
  return std::nullopt;
}

// The controls filled with `fill` whose top edge lies in the band [y0, y1), left to right.
inline std::vector<Box> controls_in_band(const Image& image, Rgb fill, int y0, int y1) {
  std::vector<Box> found;
  for (auto b = control_at(image, fill, kTabLeft, y0); b && b->y0 < y1;
       b = control_at(image, fill, b->x1 + 2, b->y0)) {
    found.push_back(*b);
    if (found.size() > 40) break;
  }
  return found;
}

// A combo box's field: its arrow, in the control fill, follows it.
inline bool is_combo(const Image& image, const Box& field) {
  return field.x1 + 3 < image.width && near(image.at(field.x1 + 3, field.cy()), kControlFill, 1);
}

// Bars of a colour across most of the tab, top to bottom.
inline std::vector<Box> wide_bars(const Image& image, Rgb colour) {
  std::vector<Box> found;
  const int x = image.width / 2;
  for (int y = kTabsTop; y < image.height; ++y) {
    if (!near(image.at(x, y), colour, 1)) continue;
    Box b{x, y, x, y};
    while (b.x0 > 0 && near(image.at(b.x0 - 1, y + 3), colour, 1)) --b.x0;
    while (b.x1 + 1 < image.width && near(image.at(b.x1 + 1, y + 3), colour, 1)) ++b.x1;
    while (b.y1 + 1 < image.height && near(image.at(x, b.y1 + 1), colour, 1)) ++b.y1;
    if (b.x1 - b.x0 > image.width / 2 && b.y1 - b.y0 >= 10) found.push_back(b);
    y = b.y1;
  }
  return found;
}

// The fields (frame fill, check boxes too) of a region, in reading order.
inline std::vector<Box> fields_in(const Image& image, int y0, int y1) {
  std::vector<Box> found;
  for (int y = y0; y < std::min(y1, image.height - 12); ++y) {
    for (int x = kTabLeft; x < image.width - 30; ++x) {
      const bool known = std::any_of(found.begin(), found.end(), [&](const Box& b) {
        return x >= b.x0 - 4 && x <= b.x1 + 4 && y >= b.y0 - 4 && y <= b.y1 + 4;
      });
      if (known || !near(image.at(x, y), kFieldFill, 1)) continue;
      Box b{x, y, x, y};
      while (b.x1 + 1 < image.width && near(image.at(b.x1 + 1, y + 2), kFieldFill, 1)) ++b.x1;
      while (b.y1 + 1 < image.height && near(image.at(x + 4, b.y1 + 1), kFieldFill, 1)) ++b.y1;
      if (b.x1 - b.x0 > 12 && b.y1 - b.y0 > 10) found.push_back(b);
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Box& a, const Box& b) { return std::abs(a.y0 - b.y0) > 4 ? a.y0 < b.y0 : a.x0 < b.x0; });
  return found;
}

// Where the piano roll shows ticks and keys, measured in a screenshot: the keyboard's rows, the bar lines and the
// line under the C rows. A roll first shown for an empty track scrolls key 60's row 150 px below its top.
struct RollView {
  int top = 0, bottom = 0;  // the keyboard's first and last row
  int grid_left = 0;        // x of tick 0
  double px_per_bar = 0.0;
  int key_height = 0;
  int c60_bottom = 0;  // the line under key 60's row

  int x_of_beat(double beat, int beats_per_bar) const {
    return grid_left + int(std::lround(beat * px_per_bar / beats_per_bar));
  }
  int y_of_key(int key) const { return c60_bottom - (key - 60) * key_height - key_height / 2 - 1; }
};

inline std::optional<RollView> roll_in(const Image& image) {
  const int bottom_limit = image.height - 150;
  // Keyboard rows: a run of at least 30 white-key pixels from the tab's left.
  std::optional<int> left, top, bottom;
  for (int y = kTabsTop; y < bottom_limit; ++y) {
    int run = 0;
    for (int x = 0; x < 100 && run < 30; ++x) {
      run = near(image.at(x, y), kWhiteKey, 2) ? run + 1 : 0;
      if (run == 30) {
        if (!top) top = y;
        bottom = y;
        left = left ? std::min(*left, x - 29) : x - 29;
      }
    }
  }
  if (!top || *bottom - *top < 150) return std::nullopt;
  RollView roll;
  roll.top = *top;
  roll.bottom = *bottom;
  // Bar lines right of the keyboard (44 wide), in the middle row: the first two are bars 2 and 3.
  const int y = (*top + *bottom) / 2;
  std::vector<int> bars;
  for (int x = *left + 50; x < image.width - 30 && bars.size() < 2; ++x) {
    if (!near(image.at(x, y), kRollBar, 25)) continue;
    int end = x;
    while (end + 1 < image.width && near(image.at(end + 1, y), kRollBar, 25)) ++end;
    bars.push_back((x + end) / 2);
    x = end;
  }
  if (bars.size() < 2) return std::nullopt;
  roll.px_per_bar = bars[1] - bars[0];
  roll.grid_left = int(std::lround(bars[0] - roll.px_per_bar));
  // Lines under C rows: rows of the first bar mostly in the grid colour.
  std::vector<int> c_lines;
  for (int row = *top; row <= *bottom; ++row) {
    int grid = 0;
    for (int x = roll.grid_left + 4; x < bars[0] - 4; ++x) grid += near(image.at(x, row), kRollGrid, 6);
    if (grid > 0.8 * (bars[0] - roll.grid_left - 8)) c_lines.push_back(row);
  }
  if (c_lines.size() < 2) return std::nullopt;
  roll.key_height = int(std::lround((c_lines.back() - c_lines.front()) / (12.0 * double(c_lines.size() - 1))));
  const int expected = *top + 150 + roll.key_height;
  roll.c60_bottom = *std::min_element(c_lines.begin(), c_lines.end(),
                                      [&](int a, int b) { return std::abs(a - expected) < std::abs(b - expected); });
  return roll;
}

// Whether a note of the colour is drawn with its left end near x in the key's row.
inline bool note_drawn(const Image& image, const RollView& roll, int x, int key, Rgb colour) {
  return near(image.at(x + 10, roll.y_of_key(key)), over(colour, kNewNoteAlpha, kRollBackground), 8);
}

inline bool grid_empty(const Image& image, const RollView& roll, int x, int key) {
  return near(image.at(x + 10, roll.y_of_key(key)), kRollBackground, 3);
}

// Whether the velocity lane below the roll holds a stem of the colour at x. The lane shows the notes as they are,
// not a drag's preview.
inline bool stem_at(const Image& image, const RollView& roll, int x, Rgb colour) {
  for (int y = roll.bottom + 1; y < std::min(roll.bottom + kLaneReach, image.height); ++y)
    for (int dx = -1; dx <= 1; ++dx)
      if (near(image.at(x + dx, y), colour, 6)) return true;
  return false;
}

// The saved file as the project's reader sees it, after checking that it validates and rewrites to the same bytes.
inline std::optional<sty_format::Style> read_back(const fs::path& file) {
  const auto bytes = read_bytes(file);
  auto parsed = sty_format::Style::parse(std::span<const std::uint8_t>(bytes));
  EXPECT_TRUE(parsed.ok()) << file;
  if (!parsed.ok()) return std::nullopt;
  EXPECT_EQ(parsed.value().validate(), std::vector<std::string>{});
  EXPECT_TRUE(parsed.value().write() == bytes) << "the saved bytes do not rewrite the same";
  return std::move(parsed).value();
}

// What a style made from the form holds: the setup sections "SFF2" and "SInt" first, then the chosen sections, each
// at a whole bar and with a CSEG of its own holding an SFF2 rule (47 bytes) for each of the eight parts; End of Track
// at the whole bar that ends the last.
inline void expect_new_style_layout(const sty_format::Style& style) {
  ASSERT_GE(style.sections.size(), 3u);
  EXPECT_EQ(style.sections[0].name, "SFF2");
  EXPECT_EQ(style.sections[1].name, "SInt");
  const auto* casm = style.casm();
  ASSERT_NE(casm, nullptr) << "no CASM";
  for (std::size_t s = 2; s < style.sections.size(); ++s) {
    const auto& section = style.sections[s];
    EXPECT_EQ(section.start % style.bar_ticks(), 0u) << section.name;
    EXPECT_GT(section.start, style.sections[s - 1].start) << section.name;
    const auto* cseg = casm->group_of(section.name);
    ASSERT_NE(cseg, nullptr) << section.name;
    EXPECT_EQ(cseg->parts(), std::vector<std::string>{section.name});
    std::vector<int> sources;
    for (const auto& item : cseg->items) {
      if (const auto* rule = std::get_if<sty_format::casm::Ctb2>(&item)) {
        sources.push_back(rule->common.source_channel);
        EXPECT_EQ(sty_format::casm::Ctb2::kMinSize + rule->rest.size(), 47u) << section.name;
      }
    }
    EXPECT_EQ(sources, (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15})) << section.name;
  }
  ASSERT_TRUE(style.end_of_track.has_value());
  EXPECT_EQ(style.end_of_track->tick % style.bar_ticks(), 0u) << "the last section ends at a whole bar";
  EXPECT_GT(style.end_of_track->tick, style.sections.back().start);
}

inline std::optional<std::size_t> section_named(const sty_format::Style& style, const std::string& name) {
  for (std::size_t i = 0; i < style.sections.size(); ++i)
    if (style.sections[i].name == name) return i;
  return std::nullopt;
}

// The SFF2 channel item for a source channel in the CSEG of a section.
inline std::optional<sty_format::casm::Ctb2> rule_of(const sty_format::Style& style, const std::string& section,
                                                     std::uint8_t source) {
  const auto* casm = style.casm();
  const auto* cseg = casm ? casm->group_of(section) : nullptr;
  if (!cseg) return std::nullopt;
  for (const auto& item : cseg->items)
    if (const auto* ctb2 = std::get_if<sty_format::casm::Ctb2>(&item); ctb2 && ctb2->common.source_channel == source)
      return *ctb2;
  return std::nullopt;
}

// The red of the record buttons' letters ("● Запись").
inline constexpr Rgb kRecordText{230, 70, 70};

// The recording bar: "▶ Играть секцию" (or "■ Стоп") at the row's start, then "● Запись" written in red. The play
// button's box (enabled, not hovered) and the red letters' extent.
struct RecordingBar {
  Box play;
  Box red;  // the record button's letters
};

inline std::optional<RecordingBar> recording_bar(const Image& page) {
  std::optional<Box> red;
  for (int y = kTabsTop; y < page.height - 150 && (!red || y <= red->y0 + 16); ++y)
    for (int x = kTabLeft; x < page.width / 2; ++x) {
      if (!near(page.at(x, y), kRecordText, 2)) continue;
      if (!red) red = Box{x, y, x, y};
      red->x0 = std::min(red->x0, x);
      red->x1 = std::max(red->x1, x);
      red->y1 = std::max(red->y1, y);
    }
  if (!red) return std::nullopt;
  const auto play = control_at(page, kControlFill, kTabLeft, red->y0 - 10);
  if (!play || play->x1 >= red->x0 || play->y0 > red->y0) return std::nullopt;
  return RecordingBar{*play, *red};
}

// Slot 1 plays the test synth for the style's parts; the test client's keys come in, but no layer plays them: what
// slot 1 sounds comes from the style player.
inline config::Config keys_project(const std::string& device, const std::string& keys_port) {
  config::Config project;
  project.audio.host = "JACK";
  project.audio.device = device;
  project.audio.input = false;
  project.midi.inputs = {keys_port};
  project.slots.resize(1);
  project.slots[0].instrument = (build_dir() / "tests" / "plugins" / "test-synth.so").string();
  config::LayerConfig unplayed;
  unplayed.enabled = false;
  project.layers = {unplayed};
  return project;
}

class EditPageWindow : public Window {
 protected:
  // The program on the Styles tab in editor mode with the reopened style (a copy of the fixture style named, else
  // LingusFunk), the further "styles.json" members given as JSON text, on the given project or the test synth's; its
  // window.
  std::optional<XDisplay::WindowId> open_edit_page(std::optional<fs::path> config = std::nullopt,
                                                   const std::string& more = "",
                                                   const std::string& file = "LingusFunk.S066.sty") {
    const auto style = reopened_style("\"edit_mode\": true" + (more.empty() ? "" : ", " + more), file);
    const auto project_file = config ? *config : project(peer_->name());
    const auto window = start({"gui", "--config", project_file.string(), "--tab", "styles"});
    if (!kelvane_->wait_for("Стиль " + style.string() + " открыт", 10s)) {
      ADD_FAILURE() << "the style did not open: " << kelvane_->out();
      return std::nullopt;
    }
    x_->focus(window);
    return window;
  }

  // The edit page as open_edit_page opens it, with a copy of the fixture song WalkingBassMidiDB.mid ("bass.mid" in
  // the test's folder) reopened on the Song tab too; the window.
  std::optional<XDisplay::WindowId> open_edit_page_and_song() {
    const auto song = dir_ / "bass.mid";
    fs::copy_file(fixture("midi/WalkingBassMidiDB.mid"), song);
    const auto window = open_edit_page(std::nullopt, "\"song\": {\"last_file\": \"" + song.string() + "\"}");
    if (!window || !kelvane_->wait_for("Песня " + song.string() + " открыта", 10s)) {
      ADD_FAILURE() << "the song did not open: " << kelvane_->out();
      return std::nullopt;
    }
    return window;
  }

  // The file bar's enabled buttons, left to right (none hovered).
  std::vector<Box> file_bar(const Image& page) {
    const auto first = control_at(page, kControlFill, kTabLeft, kTabsTop);
    if (!first || first->y0 > kTabsTop + 50) return {};
    return controls_in_band(page, kControlFill, first->y0, first->y0 + 1);
  }

  // The page scrolled to its top with the wheel over its scroll bar, its file bar holding `buttons` enabled buttons.
  Image page_top(XDisplay::WindowId window, const std::string& name, std::size_t buttons) {
    x_->wheel(window, kScrollBarX, 400, -40);
    return shot_when(window, name, [&](const Image& page) { return file_bar(page).size() == buttons; }, 20s);
  }

  // "Новый стиль…", `typed` added to the proposed name "MyStyle" in the form, "Создать": the style's name once the
  // program says the style was made and the page shows its section bar again.
  std::optional<std::string> make_new_style(XDisplay::WindowId window, const std::string& typed) {
    const Image page = page_top(window, "edit-page-style", 4);
    const auto bar = file_bar(page);
    EXPECT_EQ(bar.size(), 4u) << "«Новый стиль…», «Открыть…», «Сохранить», «Сохранить как…»";
    if (bar.empty()) return std::nullopt;
    const auto section_row = first_row_of(page, kAccent, kTabLeft, bar[0].y1 + 1, page.width, page.height);
    EXPECT_TRUE(section_row.has_value()) << "no section selected";
    if (!section_row) return std::nullopt;
    EXPECT_LT(bar[0].y0, kTabsTop + 50) << "the file bar follows the mode row";
    EXPECT_LT(*section_row - bar[0].y1, 100) << "the section bar follows the file bar";

    x_->click(window, bar[0].cx(), bar[0].cy());
    // The form stands between the file bar and the section bar, its grey hint just above its buttons.
    std::optional<int> pushed_row, hint;
    const Image form = shot_when(window, "edit-page-new-form", [&](const Image& shot) {
      pushed_row = first_row_of(shot, kAccent, kTabLeft, bar[0].y1 + 1, shot.width, shot.height);
      hint = pushed_row ? first_row_of(shot, kHintGrey, kTabLeft, bar[0].y1 + 1, shot.width, *pushed_row) : std::nullopt;
      return pushed_row && *pushed_row > *section_row + 150 && hint;
    });
    EXPECT_TRUE(pushed_row && *pushed_row > *section_row + 150) << "the form did not open above the section bar";
    EXPECT_TRUE(hint.has_value()) << "no hint in the form";
    if (!hint) return std::nullopt;
    // The name field is the form's first field; "Создать" the first button below the hint.
    const auto fields = fields_in(form, bar[0].y1 + 1, *hint);
    EXPECT_FALSE(fields.empty()) << "no name field";
    const auto create = control_at(form, kControlFill, kTabLeft, *hint + 8);
    EXPECT_TRUE(create.has_value() && create->y1 < *pushed_row) << "no button below the form's hint";
    if (fields.empty() || !create) return std::nullopt;
    // A click right of the proposed name puts the cursor at its end; the typed letters follow it. The field's letters
    // change once a frame has taken the click: only then may the pointer go on.
    const Box name_field = fields[0];
    const auto letters = letters_in(form, name_field);
    x_->click(window, name_field.x1 - 6, name_field.cy());
    x_->type(typed);
    const Image typed_shot = shot_when(window, "edit-page-new-form-name", [&](const Image& shot) {
      return letters_in(shot, name_field) != letters;
    });
    EXPECT_NE(letters_in(typed_shot, name_field), letters) << "the name field shows no typing";
    x_->click(window, create->cx(), create->cy());
    const std::string name = "MyStyle" + typed;
    const bool made = kelvane_->wait_for("Новый стиль «" + name + "» создан (SFF2)", 10s);
    EXPECT_TRUE(made) << kelvane_->out();
    if (!made) return std::nullopt;
    // Back to the page: the section bar where it stood, Main A selected.
    const Image created = shot_when(window, "edit-page-new-style", [&](const Image& shot) {
      const auto row = first_row_of(shot, kAccent, kTabLeft, bar[0].y1 + 1, shot.width, shot.height);
      return row && std::abs(*row - *section_row) <= 4;
    });
    const auto back_row = first_row_of(created, kAccent, kTabLeft, bar[0].y1 + 1, created.width, created.height);
    EXPECT_TRUE(back_row && std::abs(*back_row - *section_row) <= 4) << "the form did not close";
    return name;
  }

  // The bass part (channel 11) chosen on the page at its top, unless it is already: the lit channel button goes
  // dark once a frame has taken the click (the pointer stays over the bass button, drawn hovered).
  bool choose_bass(XDisplay::WindowId window, const std::string& name) {
    const Image page = page_top(window, name, 3);
    std::vector<Box> channels;
    for (int part = 0; part < 8; ++part)
      if (const auto b = channel_button(page, part)) channels.push_back(*b);
    EXPECT_EQ(channels.size(), 8u) << "no channel row";
    if (channels.size() != 8) return false;
    const auto lit = [&](const Image& shot, const Box& b) { return near(shot.at(b.x0 + 4, b.cy()), kAccent, 1); };
    const auto chosen = std::find_if(channels.begin(), channels.end(), [&](const Box& b) { return lit(page, b); });
    EXPECT_NE(chosen, channels.end()) << "no part chosen";
    if (chosen == channels.end()) return false;
    if (chosen - channels.begin() == 2) return true;
    x_->click(window, channels[2].cx(), channels[2].cy());
    const Image after = shot_when(window, name + "-bass", [&](const Image& shot) { return !lit(shot, *chosen); });
    EXPECT_FALSE(lit(after, *chosen)) << "the bass part is not chosen";
    return true;
  }

  // The channel button of a part (0 for channel 9) in the row below the section bar; the page at its top.
  std::optional<Box> channel_button(const Image& page, int part) {
    const auto bar = file_bar(page);
    if (bar.empty()) return std::nullopt;
    const auto section_row = first_row_of(page, kAccent, kTabLeft, bar[0].y1 + 1, page.width, page.height);
    if (!section_row) return std::nullopt;
    // The channel row: the first row of buttons below the section buttons (which may wrap); each channel button
    // is followed by its M and S, which have no fill while off.
    std::optional<Box> row_start;
    for (int y = *section_row + 24; y < page.height - 200 && !row_start; y += 2) {
      const auto b = control_at(page, kControlFill, kTabLeft, y);
      const auto lit = control_at(page, kAccent, kTabLeft, y);
      const auto first = b && lit ? (b->y0 < lit->y0 ? b : lit) : (b ? b : lit);
      if (!first) return std::nullopt;
      y = first->y0;
      // A section row ends with Ending A (2); the channel row has eight buttons over the width.
      auto row = controls_in_band(page, kControlFill, y, y + 1);
      auto lit_row = controls_in_band(page, kAccent, y, y + 1);
      row.insert(row.end(), lit_row.begin(), lit_row.end());
      std::sort(row.begin(), row.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
      if (row.size() == 8) return row[std::size_t(part)];
      y = first->y1;
    }
    return std::nullopt;
  }

  // The page scrolled a notch at a time until the roll and its velocity lane show whole; the roll's view.
  std::optional<RollView> roll_shown(XDisplay::WindowId window, const std::string& name) {
    Image page = shot(window, name);
    for (int notch = 0; notch < 15; ++notch) {
      const auto roll = roll_in(page);
      if (roll && roll->bottom - roll->top > 290 && roll->top > kTabsTop + 40 &&
          roll->bottom + kLaneReach < page.height - 150)
        return roll;
      x_->wheel(window, kScrollBarX, 400, 1);
      const Image before = page;
      page = shot_when(window, name, [&](const Image& shot) { return shot.rgb != before.rgb; }, 5s);
    }
    ADD_FAILURE() << "the roll does not show whole";
    return std::nullopt;
  }

  // "Сохранить как…", the file bar's enabled button `save_as` of `buttons` (by default of a style without a file and
  // with a step to undo: "Сохранить" is disabled), the path typed into the dialog's name field; true when the program
  // says the style was saved there.
  bool save_new_style_as(XDisplay::WindowId window, const fs::path& path, std::size_t buttons = 4,
                         std::size_t save_as = 2) {
    const Image top = page_top(window, "edit-page-save-" + path.stem().string(), buttons);
    const auto bar = file_bar(top);
    EXPECT_EQ(bar.size(), buttons) << "by default «Новый стиль…», «Открыть…», «Сохранить как…», «Отменить»";
    if (bar.size() <= save_as) return false;
    x_->click(window, bar[save_as].cx(), bar[save_as].cy());
    const auto dialog = x_->wait_for_window("Zenity", 30s);
    EXPECT_TRUE(dialog.has_value()) << "no file dialog";
    if (!dialog) return false;
    EXPECT_TRUE(wait_until_drawn(*dialog, 30s)) << "the file dialog shows nothing";
    shot(*dialog, "edit-page-save-dialog");
    const std::string saved = "Стиль сохранён: " + path.string();
    for (int tries = 0; tries < 3 && x_->exists(*dialog); ++tries) {
      x_->focus(*dialog);
      x_->key("a", true);
      x_->type(path.string());
      x_->key("Return");
      if (kelvane_->wait_for(saved, 20s)) break;
    }
    const bool done = kelvane_->out().find(saved) != std::string::npos;
    EXPECT_TRUE(done) << kelvane_->out();
    close_left_open(*dialog);
    x_->focus(window);
    return done;
  }

  // The page on a project whose MIDI input is `keys_port` and whose layers play none of it, once the program has
  // opened the port, with a new style made (`typed` added to its name) and its bass part chosen; the window.
  std::optional<XDisplay::WindowId> new_bass_style_keyed(const std::string& keys_port, const std::string& typed) {
    const auto window = open_edit_page(write(keys_project(peer_->name(), keys_port)));
    if (!window) return std::nullopt;
    const bool opened = kelvane_->wait_for("MIDI-вход открыт: " + keys_port, 20s);
    EXPECT_TRUE(opened) << kelvane_->out();
    if (!opened || !make_new_style(*window, typed) || !choose_bass(*window, "edit-page-" + typed + "-channels"))
      return std::nullopt;
    return window;
  }

  // A new style saved with "Сохранить как…" to the path and read back from it; the index of its "Main A" beside it.
  std::optional<std::pair<sty_format::Style, std::size_t>> saved_with_main_a(XDisplay::WindowId window,
                                                                               const fs::path& path) {
    if (!save_new_style_as(window, path)) return std::nullopt;
    auto saved = read_back(path);
    if (!saved) return std::nullopt;
    const auto main_a = section_named(*saved, "Main A");
    EXPECT_TRUE(main_a.has_value()) << "no Main A in the saved style";
    if (!main_a) return std::nullopt;
    return std::pair{std::move(*saved), *main_a};
  }

  // A dialog still open is closed as its close box does: the next test must not find it.
  void close_left_open(XDisplay::WindowId dialog) {
    if (!x_->exists(dialog)) return;
    shot(dialog, "edit-page-dialog-left-open");
    x_->close_box(dialog);
    x_eventually([&] { return !x_->exists(dialog); }, 1000);
  }

  // A drag field given a value typed after Ctrl+click. Its letters move once a frame has taken the click (typed
  // entry shows them left-aligned and selected): only then may the pointer go on.
  bool type_into(XDisplay::WindowId window, const Box& field, const std::string& value, const std::string& name) {
    const auto letters = letters_in(shot(window, name), field);
    x_->click(window, field.cx(), field.cy(), true);
    const Image typing = shot_when(window, name + "-typing", [&](const Image& s) { return letters_in(s, field) != letters; });
    EXPECT_NE(letters_in(typing, field), letters) << "no typed entry in the field";
    x_->type(value);
    x_->key("Return");
    return letters_in(typing, field) != letters;
  }
};

}  // namespace kelvane::testing

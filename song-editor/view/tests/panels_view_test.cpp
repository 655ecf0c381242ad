// The Song tab's tracks table, recording panel and step panel in the toolkit without a window: what the pointer does
// on them reaches the settings and the players' real rings, a running take shows on red, typed bars stay in range,
// and a long song's bar strips paint no more than a short one's.

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "look/fonts.h"
#include "look/tests/headless.h"
#include "song-editor/document.h"
#include "song-editor/routes.h"
#include "song-editor/bar_strip.h"
#include "song-editor/step_panel.h"
#include "song-editor/view/bar_field.h"
#include "song-editor/view/panel_colours.h"
#include "song-editor/view/recording_view.h"
#include "song-editor/view/routes_view.h"
#include "song-editor/view/step_view.h"
#include "style-editor/view/tests/view_rig.h"
#include "tests/support/shared_files.h"

namespace style_editor::song {
namespace {

namespace sp = song_engine::to_player;
using style_editor::testing::EditorRig;
using style_editor::testing::messages_of;
using style_editor::testing::shapes_of;

using style_editor::testing::ViewRig;

const std::vector<std::string> kTitles(16, "Piano");

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A song of `bars` 4/4 bars at PPQ 480 in which track 1 sounds in every other bar.
song_format::Song alternate_bars(std::uint64_t bars) {
  song_format::Song song = empty_song(120.0, 4, 4);
  std::vector<sty_format::edit::Note> notes;
  for (std::uint64_t bar = 0; bar < bars; bar += 2) notes.push_back({bar * 1920, 480, 60, 100, 0});
  notes.push_back({(bars - 1) * 1920, 1920, 62, 100, 0});
  song.set_notes(0, notes);
  return song;
}

TEST(SongRoutesView, ArmedTracksShowRedRButtonsAndAClickDisarmsAndSaves) {
  ViewRig rig(ImVec2(1440, 1200), ImVec2(1440, 1200));
  rig.attach();
  new_song(rig.editor);
  const auto draw = [&] { song_routes_ui(rig.editor, kTitles, true); };
  const auto armed = shapes_of(rig.frame(draw), colour::armed);
  ASSERT_EQ(armed.size(), std::size_t(std::popcount(rig.editor.settings.song.armed)));
  // Rows top to bottom: tracks 1 and 3 first.
  EXPECT_LT(armed[0].centre().y, armed[1].centre().y);

  rig.click(draw, armed[0].centre());
  EXPECT_EQ(rig.editor.settings.song.armed, 0xFF04);
  EXPECT_NE(file_text(rig.folder() / "styles.json").find("65284"), std::string::npos);
  EXPECT_EQ(shapes_of(rig.frame(draw), colour::armed).size(), armed.size() - 1);
}

TEST(SongRoutesView, ThePresetsRouteEveryTrackAndTheCompactTableSendsNoSetup) {
  ViewRig rig(ImVec2(1440, 1200), ImVec2(1440, 1200));
  rig.attach();
  ImVec2 preset_row;
  float reset_width = 0;
  const auto draw = [&] {
    song_routes_ui(rig.editor, kTitles, false);
    // The last item is the third preset; the second stands left of it.
    preset_row = ImGui::GetItemRectMin();
    reset_width = ImGui::GetItemRectSize().x;
  };
  rig.frame(draw);
  const float second_width =
      ImGui::CalcTextSize(ROUTE_PRESETS[1].label).x + 2 * ImGui::GetStyle().FramePadding.x;
  const ImVec2 second(preset_row.x - ImGui::GetStyle().ItemSpacing.x - second_width / 2, preset_row.y + 8);
  ASSERT_GT(reset_width, 0.0f);
  rig.drain();
  rig.click(draw, second);
  const auto routes = messages_of<sp::Route>(rig.drain().song);
  ASSERT_EQ(routes.size(), 16u);
  for (std::uint8_t t = 0; t < 16; ++t) {
    EXPECT_EQ(routes[t].track, t);
    EXPECT_EQ(routes[t].slot, song_engine::MIDI_OUT_PORT);
    EXPECT_EQ(routes[t].channel, t);
  }
  EXPECT_TRUE(messages_of<sp::Send>(rig.drain().song).empty());
  EXPECT_EQ(rig.editor.settings.song.bindings[3].slot, 100);
}

TEST(SongRoutesView, ALongSongsBarStripsPaintNoMoreThanAShortOnes) {
  // The whole frame's vertices, and those of the selected track's bars.
  const auto vertices = [](std::uint64_t bars) {
    ViewRig rig(ImVec2(1440, 1200), ImVec2(1440, 1200));
    rig.editor.song.install(alternate_bars(bars));
    const ImDrawList& list = rig.frame([&] { song_routes_ui(rig.editor, kTitles, true); });
    return std::pair{std::size_t(list.VtxBuffer.Size),
                     look::testing::points_of(list, 0, colour::strip_bar_selected.u32()).size()};
  };
  const auto [short_song, short_bars] = vertices(120);
  const auto [long_song, long_bars] = vertices(200'000);
  EXPECT_GT(short_bars, 0u);
  // At most a rectangle per pixel column of the strip, of a few dozen vertices each.
  EXPECT_LE(long_bars, 240u * 40u);
  EXPECT_LT(long_song, short_song * 2) << short_song << " vertices for 120 bars, " << long_song << " for 200000";
}

// The Song tab's width in the 1440-pixel window: less the side panel (330), the tab's margins (2 × 12) and its
// scroll bar (14).
constexpr float kTabWidth = 1440.0f - 330.0f - 2 * 12.0f - 14.0f;

// A format 0 song whose track 1 is named `name` and holds a note.
song_format::Song named_track(const std::string& name) {
  std::vector<std::uint8_t> track = {0x00, 0xFF, 0x03, std::uint8_t(name.size())};
  track.insert(track.end(), name.begin(), name.end());
  track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                    std::uint8_t(track.size())};
  file.insert(file.end(), track.begin(), track.end());
  auto song = song_format::Song::parse(file);
  EXPECT_TRUE(song.ok());
  return song.ok() ? std::move(*song) : song_format::Song{};
}

// A format 1 song whose second MTrk, named `name`, holds a note of channel 1: track 1's name.
song_format::Song named_channel(const std::string& name) {
  std::vector<std::uint8_t> track = {0x00, 0xFF, 0x03, std::uint8_t(name.size())};
  track.insert(track.end(), name.begin(), name.end());
  track.insert(track.end(), {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,
                                    'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00,
                                    'M', 'T', 'r', 'k', 0, 0, 0, std::uint8_t(track.size())};
  file.insert(file.end(), track.begin(), track.end());
  auto song = song_format::Song::parse(file);
  EXPECT_TRUE(song.ok());
  return song.ok() ? std::move(*song) : song_format::Song{};
}

TEST(SongPanelsView, TheFullTableAndThePanelsFitTheTabOfTheWindow) {
  KELVANE_REQUIRE_FIXTURES("styles");
  struct Case {
    const char* name;
    bool chords;
  };
  for (const Case& c : {Case{"Walking", true}, Case{"Acoustic Grand Piano, upper manual, layered with strings", false}}) {
    SCOPED_TRACE(c.name);
    ViewRig rig(ImVec2(kTabWidth + 32.0f, 1400.0f), ImVec2(1440.0f, 1400.0f));
    rig.open_fixture_style("LingusFunk.S066.sty");
    rig.attach();
    rig.editor.song.install(named_track(c.name));
    step_toggle_click(rig.editor);
    std::optional<std::uint64_t> cursor;
    set_step_chords(rig.editor, c.chords, cursor);
    if (c.chords) set_step_section(rig.editor, "Main B");
    rig.editor.song.take.emplace();  // the status text beside the record button
    rig.drain();
    const float right = 16.0f + kTabWidth;
    const auto draw = [&] {
      song_record_ui(rig.editor);
      song_step_ui(rig.editor);
      song_routes_ui(rig.editor, kTitles, true);
    };
    rig.frame(draw);  // the table measures its columns in its first frame
    const ImDrawList& list = rig.frame(draw);
    // Everything drawn between the top and bottom margins, but the window's own fill, lies within the tab.
    const ImU32 window_fill = IM_COL32(19, 22, 32, 255);
    float widest = 0.0f;
    for (const ImDrawVert& v : list.VtxBuffer)
      if (v.col != window_fill && v.pos.y > 16.0f && v.pos.y < 1400.0f - 16.0f) widest = std::max(widest, v.pos.x);
    EXPECT_LE(widest, right + 1.0f);
    // The strips stand at the table's right end, whole.
    const auto strips = shapes_of(list, colour::strip_fill, STRIP_HEIGHT);
    ASSERT_EQ(strips.size(), 16u);
    for (const auto& strip : strips) {
      EXPECT_NEAR(strip.width(), STRIP_WIDTH, 1.0f);
      EXPECT_NEAR(strip.max.x, right, 8.0f);
    }
    // The step cursor shows in blue.
    EXPECT_FALSE(look::testing::points_of(list, 0, colour::cursor.u32()).empty());
    rig.editor.song.take.reset();
  }
}

TEST(SongPanelsView, TheTracksNamesAreWholeInTheTabOfTheWindow) {
  // Only the names' column grows with the window: a table that draws as much in the tab as in a wider window
  // clips none of its names.
  const auto vertices = [](float width) {
    ViewRig rig(ImVec2(width + 32.0f, 1200.0f), ImVec2(1800.0f, 1200.0f));
    rig.editor.song.install(named_track("Walking"));
    const auto draw = [&] { song_routes_ui(rig.editor, kTitles, true); };
    rig.frame(draw);
    return rig.frame(draw).VtxBuffer.Size;
  };
  EXPECT_EQ(vertices(kTabWidth), vertices(1700.0f));
}

TEST(SongPanelsView, ANameTooLongForItsColumnEndsWithAnEllipsisInTheSmallWindow) {
  // In the 1366-pixel window the names' column is narrow: a long name is cut at a whole character before "…".
  constexpr float kSmallTab = 1366.0f - 330.0f - 2 * 12.0f - 14.0f;
  ViewRig rig(ImVec2(kSmallTab + 32.0f, 1200.0f), ImVec2(1366.0f, 1200.0f));
  rig.editor.song.install(named_track("Acoustic Grand Piano, upper manual, layered with strings"));
  const auto draw = [&] { song_routes_ui(rig.editor, kTitles, true); };
  rig.frame(draw);
  const ImDrawList& list = rig.frame(draw);
  const ImFontGlyph* dots = look::font(ImGui::GetFontSize())->FindGlyphNoFallback(0x2026);
  ASSERT_NE(dots, nullptr);
  int ellipses = 0;
  for (const ImDrawVert& v : list.VtxBuffer) ellipses += v.uv.x == dots->U0 && v.uv.y == dots->V0;
  EXPECT_GE(ellipses, 1) << "the long name is not cut with \"…\"";
}

// The drawn lines with the blanks of a text taken out, as look::testing::drawn_lines gives them.
std::string unblanked(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ') out += c;
  return out;
}

bool has_line_with(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(SongPanelsView, TheEmptySongsTableDrawsItsTextsWholeAfterANarrowFirstFrame) {
  // The table's columns are as wide as what they drew: a first frame in a narrow area (a window still opening) must
  // not keep them narrow.
  ViewRig rig(ImVec2(kTabWidth + 32.0f, 1200.0f), ImVec2(1440.0f, 1200.0f));
  float area = 260.0f;
  const ImDrawList* table = nullptr;
  const auto draw = [&] {
    ImGui::BeginChild("tab", ImVec2(area, 0.0f));
    song_routes_ui(rig.editor, kTitles, false);
    table = ImGui::GetWindowDrawList();
    ImGui::EndChild();
  };
  rig.frame(draw);
  area = 0.0f;  // the whole width
  for (int i = 0; i < 3; ++i) rig.frame(draw);
  const auto lines = look::testing::drawn_lines(*table);
  for (const auto& line : lines) EXPECT_EQ(line.find("…"), std::string::npos) << line;
  for (std::size_t i = 1; i + 1 < ROUTE_HEADERS.size(); ++i)
    EXPECT_TRUE(has_line_with(lines, unblanked(ROUTE_HEADERS[i]))) << ROUTE_HEADERS[i];
  SongState none;
  for (std::uint8_t t = 0; t < 16; ++t)
    EXPECT_TRUE(has_line_with(lines, "RMS" + unblanked(track_label(none, t)))) << track_label(none, t);
}

TEST(SongPanelsView, InTheSmallWindowANameShowsItsFirstWordsAndTheDropDownsGiveWay) {
  // In the 1366-pixel window the voice picker and the target drop-down narrow so that a long name shows its first
  // words before "…"; in the 1440-pixel one they stay as wide as they were.
  struct Case {
    float window;
    float least_drop_down, most_drop_down;
  };
  for (const Case& c : {Case{1366.0f, ROUTE_COMBO_LEAST, 190.0f}, Case{1440.0f, VOICE_PICKER_WIDTH, VOICE_PICKER_WIDTH}}) {
    SCOPED_TRACE(c.window);
    const float tab = c.window - 330.0f - 2 * 12.0f - 14.0f;
    ViewRig rig(ImVec2(tab + 32.0f, 1200.0f), ImVec2(c.window, 1200.0f));
    rig.editor.song.install(named_channel("Acoustic Grand Piano, upper manual, layered with strings"));
    ASSERT_EQ(track_label(rig.editor.song, 0), " 1  Acoustic Grand Piano, upper manual, layered with strings");
    const auto draw = [&] { song_routes_ui(rig.editor, kTitles, true); };
    for (int i = 0; i < 3; ++i) rig.frame(draw);
    const ImDrawList& list = rig.frame(draw);
    const auto lines = look::testing::drawn_lines(list);
    EXPECT_TRUE(has_line_with(lines, "RMS1AcousticGrand")) << "the name's first words are cut";
    // The voice pickers: the first 16 buttons in the control fill 100 pixels wide or more, one a row (the drop-downs'
    // arrows and the R, M and S buttons are narrower; the preset row's buttons come after).
    std::vector<style_editor::testing::Shape> pickers;
    for (const auto& shape : shapes_of(list, look::palette::control_fill, ImGui::GetFrameHeight()))
      if (shape.width() >= 100.0f && pickers.size() < 16) pickers.push_back(shape);
    ASSERT_EQ(pickers.size(), 16u);
    for (const auto& picker : pickers) {
      EXPECT_GE(picker.width(), c.least_drop_down - 1.0f);
      EXPECT_LE(picker.width(), c.most_drop_down + 1.0f);
    }
  }
}

TEST(SongRecordView, TheRecordButtonStartsATakeThatThenShowsStopOnRed) {
  ViewRig rig(ImVec2(1440, 300), ImVec2(1440, 300));
  rig.attach();
  new_song(rig.editor);
  rig.drain();
  const auto draw = [&] { song_record_ui(rig.editor); };
  EXPECT_TRUE(shapes_of(rig.frame(draw), colour::recording, 30.0f).empty()) << "no red fill before the take";
  const ImVec2 button(16 + 60, 16 + 15);
  rig.click(draw, button);
  ASSERT_TRUE(rig.editor.song.take.has_value());
  EXPECT_EQ(messages_of<sp::RecordWhole>(rig.drain().song).size(), 1u);
  const auto stop = shapes_of(rig.frame(draw), colour::recording, 30.0f);
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_NEAR(stop[0].width(), 120.0f, 1.0f);

  rig.click(draw, button);
  EXPECT_EQ(messages_of<sp::RecordStop>(rig.drain().song).size(), 1u);
  EXPECT_TRUE(rig.editor.song.take.has_value()) << "the take waits for the player's end";
}

TEST(SongRecordView, TypedBarsAreKeptInRangeAndATextThatIsNoNumberIsIgnored) {
  struct Case {
    const char* typed;
    std::uint64_t kept;
  };
  for (const Case& c : {Case{"7", 7}, Case{"100000000000000000", 74}, Case{"0", 1}, Case{"-5", 1},
                        Case{"nan", 4}, Case{"1e300*1e300", 74}, Case{"abc", 4}}) {
    look::testing::Headless toolkit;
    std::uint64_t bar = 4;
    ImVec2 centre;
    const look::testing::ViewFrame frame = [&](ImVec2 mouse, bool button) {
      toolkit.begin(mouse, button);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 100));
      ImGui::Begin("##bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      bar_field("##in", bar, 1, 74);
      centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                      (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
      ImGui::End();
      toolkit.end();
    };
    frame(ImVec2(-1, -1), false);
    look::testing::type_into(toolkit, frame, centre, c.typed);
    EXPECT_EQ(bar, c.kept) << c.typed;
  }
}

TEST(SongStepView, TheToggleStartsASessionWhoseCursorShowsInBlue) {
  ViewRig rig(ImVec2(1440, 400), ImVec2(1440, 400));
  rig.attach();
  new_song(rig.editor);
  rig.drain();
  const auto draw = [&] { song_step_ui(rig.editor); };
  // The cursor's blue text on the toggle's row, right of it (the toggle itself may be blue).
  const auto blue = [&](const ImDrawList& list) {
    for (const ImVec2& p : look::testing::points_of(list, 0, colour::cursor.u32()))
      if (p.x > 16 + 130 && p.y < 16 + 30) return true;
    return false;
  };
  EXPECT_FALSE(blue(rig.frame(draw)));
  EXPECT_TRUE(rig.editor.song_step_shown);

  const ImVec2 toggle(16 + 40, 16 + 12);
  rig.click(draw, toggle);
  ASSERT_TRUE(rig.editor.song.step.has_value());
  const auto modes = messages_of<sp::StepMode>(rig.drain().song);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].on, 1);
  EXPECT_TRUE(blue(rig.frame(draw)));

  rig.click(draw, toggle);
  EXPECT_FALSE(rig.editor.song.step.has_value());
  EXPECT_FALSE(blue(rig.frame(draw)));
}

}  // namespace
}  // namespace style_editor::song

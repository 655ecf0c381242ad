// The Song tab's transport drawn without a window: values typed into its tempo field and its position slider through
// the toolkit's own Ctrl+click entry, arithmetic included, stay in the fields' ranges and finite; the loop's controls
// wait while a take records and say so.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "look/tests/headless.h"
#include "look/draw.h"
#include "song-editor/document.h"
#include "song-editor/recording.h"
#include "song-editor/transport.h"
#include "song-editor/view/song_tab.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor::song {
namespace {

namespace sp = song_engine::to_player;
using style_editor::testing::messages_of;

constexpr std::uint64_t kBars = 8;
const ImVec2 kView(1400.0f, 200.0f);

class SongTab : public ::testing::Test {
 protected:
  SongTab() {
    rig.attach();
    new_song(rig.editor);
    rig.editor.song.song->set_notes(0, {{(kBars - 1) * 1920, 1920, 60, 100, 0}});
    rig.editor.song.recount();
    rig.drain();
  }

  // One frame of the transport with the pointer at a point; notes the item the pointer is over.
  void frame(ImVec2 mouse, bool button) {
    toolkit.begin(mouse, button);
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(kView);
    ImGui::Begin("##song", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    song_transport(rig.editor);
    hovered = GImGui->HoveredId;
    if (!wanted.empty()) wanted_id = ImGui::GetID(wanted.c_str());
    ImGui::End();
    toolkit.end();
  }

  // Where the item of that label lies: the pointer sweeps along the transport's first row until it is over it.
  std::optional<ImVec2> find(const std::string& label) {
    wanted = label;
    const float y = ImGui::GetStyle().WindowPadding.y + 12.0f;
    for (float x = 0.0f; x < kView.x; x += 4.0f) {
      frame(ImVec2(x, y), false);
      if (hovered != 0 && hovered == wanted_id) return ImVec2(x + 8.0f, y);
    }
    return std::nullopt;
  }

  void click(ImVec2 at) {
    frame(at, false);
    frame(at, true);
    frame(at, false);
  }

  void type(ImVec2 at, const char* text) {
    look::testing::type_into(toolkit, [this](ImVec2 mouse, bool button) { frame(mouse, button); }, at, text);
  }

  style_editor::testing::EditorRig rig;
  look::testing::Headless toolkit;
  ImGuiID hovered = 0;
  std::string wanted;
  ImGuiID wanted_id = 0;
};

struct Typed {
  const char* text;
  double expected;
};

TEST_F(SongTab, TypedTempoStaysInItsRangeAndFinite) {
  const auto field = find("##song-tempo");
  ASSERT_TRUE(field) << "the tempo field is drawn";
  const double file = file_tempo(song_facts(rig.editor.song));
  for (const Typed c : {Typed{"250", 250.0}, Typed{"1000", 400.0}, Typed{"-5", 20.0}, Typed{"1e40", 400.0},
                        Typed{"*1e40", 400.0}, Typed{"1e400", file}, Typed{"nan", file}}) {
    reset_tempo(rig.editor.song);
    rig.drain();
    type(*field, c.text);
    const double tempo = playback_tempo(rig.editor.song);
    EXPECT_TRUE(std::isfinite(tempo)) << c.text;
    EXPECT_NEAR(tempo, c.expected, 1e-6) << c.text;
    for (const auto& sent : messages_of<sp::TempoFactor>(rig.drain().song)) {
      EXPECT_TRUE(std::isfinite(sent.factor)) << c.text;
      EXPECT_GE(sent.factor * file, 20.0 - 1e-9) << c.text;
      EXPECT_LE(sent.factor * file, 400.0 + 1e-9) << c.text;
    }
  }
}

TEST_F(SongTab, TypedPositionLocatesInsideTheSong) {
  const auto slider = find("такт");
  ASSERT_TRUE(slider) << "the position slider is drawn";
  const song_format::Song& song = *rig.editor.song.song;
  ASSERT_EQ(bar_count(song), kBars);
  for (const Typed c : {Typed{"3", 3}, Typed{"1000", kBars}, Typed{"-5", 1}, Typed{"1e40", kBars},
                        Typed{"*1e40", kBars}}) {
    // The song stands in bar 4.
    rig.song_rings.status->position.store(song.bar_tick(3));
    type(*slider, c.text);
    const auto located = messages_of<sp::Locate>(rig.drain().song);
    ASSERT_FALSE(located.empty()) << c.text << ": the typed bar is located when the entry ends";
    EXPECT_EQ(located.back().tick, song.bar_tick(std::uint64_t(c.expected) - 1)) << c.text;
    EXPECT_FALSE(rig.editor.song.seek_bar) << c.text;
  }
}

// The lines of the hover text the last frame drew, without their blanks; none without one.
std::string drawn_hover_text() {
  std::string text;
  const ImDrawData& drawn = *ImGui::GetDrawData();
  for (int i = 0; i < drawn.CmdListsCount; ++i) {
    const ImDrawList& list = *drawn.CmdLists[i];
    if (std::string_view(list._OwnerName).find("##Tooltip") != 0) continue;
    for (const auto& line : look::testing::drawn_lines(list)) text += line;
  }
  return text;
}

// The letters of a text: its UTF-8 sequences.
std::size_t letters(std::string_view text) {
  return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (std::uint8_t(c) & 0xC0) != 0x80; }));
}

// Glyphs of the hover text drawn in the full text colour, not faded as a greyed control's own text is.
std::size_t unfaded_hover_glyphs() {
  std::size_t glyphs = 0;
  const ImDrawData& drawn = *ImGui::GetDrawData();
  for (int i = 0; i < drawn.CmdListsCount; ++i) {
    const ImDrawList& list = *drawn.CmdLists[i];
    if (std::string_view(list._OwnerName).find("##Tooltip") == 0)
      glyphs += look::testing::glyphs_of(list, ImGui::GetColorU32(ImGuiCol_Text)).size();
  }
  return glyphs;
}

TEST_F(SongTab, TheLoopsControlsWaitWhileATakeRecordsAndSaySo) {
  const auto loop = find("Цикл");
  const auto from = find("##song-loop-a");
  const auto to = find("##song-loop-b");
  ASSERT_TRUE(loop && from && to) << "the loop's check box and fields are drawn";
  SongState& state = rig.editor.song;
  state.loop_on = false;
  click(*loop);
  EXPECT_TRUE(state.loop_on) << "a click ticks Цикл while no take records";
  click(*loop);
  ASSERT_FALSE(state.loop_on);

  record_click(rig.editor);
  ASSERT_TRUE(state.take);
  const std::uint64_t a = state.loop_from, b = state.loop_to;
  click(*loop);
  EXPECT_FALSE(state.loop_on) << "Цикл was ticked during the take";
  type(*from, "3");
  type(*to, "7");
  EXPECT_EQ(state.loop_from, a) << "A was typed during the take";
  EXPECT_EQ(state.loop_to, b) << "B was typed during the take";

  const std::string said = "Идётзапись:циклостаётсятаким,какимбылпри«●Запись»,доеёостановки";
  for (const ImVec2 at : {*loop, *from, *to}) {
    frame(ImVec2(at.x + 1.0f, at.y), false);
    EXPECT_EQ(drawn_hover_text(), said) << "over x " << at.x;
    EXPECT_EQ(unfaded_hover_glyphs(), letters(said)) << "over x " << at.x;
  }
}

}  // namespace
}  // namespace style_editor::song

// The Song tab's transport drawn without a window: values typed into its tempo field and its position slider through
// the toolkit's own Ctrl+click entry, arithmetic included, stay in the fields' ranges and finite.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "look/tests/headless.h"
#include "song-editor/document.h"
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

}  // namespace
}  // namespace style_editor::song

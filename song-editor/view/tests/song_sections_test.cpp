// The Song tab's editing sections drawn without a window: values typed into their fields through the toolkit's own
// Ctrl+click entry, arithmetic included, end in the fields' ranges, and entries that are no finite number change
// nothing.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "look/tests/headless.h"
#include "song-editor/document.h"
#include "song-editor/view/song_sections.h"
#include "style-editor/tests/editor_rig.h"

namespace style_editor::song {
namespace {

const ImVec2 kSectionsView(1200.0f, 500.0f);

// One section drawn in a window of the view's size; the pointer finds a field by its id, and text is typed into it.
class Section {
 public:
  // `id` answers the field's id at the end of a frame, inside the section's window.
  Section(std::function<void()> draw, std::function<ImGuiID()> id) : draw_(std::move(draw)), id_(std::move(id)) {}

  void frame(ImVec2 mouse, bool button) {
    toolkit_.begin(mouse, button);
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(kSectionsView);
    ImGui::Begin("##section", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    draw_();
    hovered_ = GImGui->HoveredId;
    wanted_ = id_();
    ImGui::End();
    toolkit_.end();
  }

  // A point over the field: the pointer sweeps the view row by row until it is over it.
  std::optional<ImVec2> find() {
    for (float y = 4.0f; y < kSectionsView.y; y += 6.0f)
      for (float x = 4.0f; x < kSectionsView.x; x += 8.0f) {
        frame(ImVec2(x, y), false);
        if (hovered_ != 0 && hovered_ == wanted_) return ImVec2(x, y);
      }
    return std::nullopt;
  }

  void type(ImVec2 at, std::string_view text) {
    look::testing::type_into(toolkit_, [this](ImVec2 mouse, bool button) { frame(mouse, button); }, at, text);
  }

 private:
  std::function<void()> draw_;
  std::function<ImGuiID()> id_;
  look::testing::Headless toolkit_{kSectionsView};
  ImGuiID hovered_ = 0;
  ImGuiID wanted_ = 0;
};

template <typename T>
struct TypedBar {
  const char* text;
  T kept;
};

TEST(SongSectionsView, TypedSemitonesStayWithinFourOctaves) {
  style_editor::testing::EditorRig rig;
  new_song(rig.editor);
  SongState& state = rig.editor.song;
  Section section([&] { song_bars_ui(rig.editor); }, [] { return ImGui::GetID("##bar_semitones"); });
  const auto field = section.find();
  ASSERT_TRUE(field) << "the semitones field is drawn";
  for (const auto& c : {TypedBar<std::int32_t>{"7", 7}, TypedBar<std::int32_t>{"1000000000", 48},
                        TypedBar<std::int32_t>{"-1000000000", -48}, TypedBar<std::int32_t>{"1e300*1e300", 48},
                        TypedBar<std::int32_t>{"nan", 5}, TypedBar<std::int32_t>{"abc", 5}}) {
    state.bar_semitones = 5;
    section.type(*field, c.text);
    EXPECT_EQ(state.bar_semitones, c.kept) << c.text;
  }
}

// The id of a field in the first row of the event list: the list's child window, the row's id, the field's.
ImGuiID event_field(std::string_view row, const char* field) {
  for (ImGuiWindow* window : GImGui->Windows)
    if (std::string_view(window->Name).find("/song_ev_list") != std::string_view::npos)
      return ImHashStr(field, 0, ImHashStr(row.data(), row.size(), window->ID));
  return 0;
}

TEST(SongSectionsView, ATypedEventTickStaysWithinThirtyTwoBits) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
  for (const auto& c : {TypedBar<std::uint64_t>{"3000", 3000}, TypedBar<std::uint64_t>{"5000000000", kMost},
                        TypedBar<std::uint64_t>{"1e300*1e300", kMost}, TypedBar<std::uint64_t>{"-7", 0},
                        TypedBar<std::uint64_t>{"nan", 1920}}) {
    style_editor::testing::EditorRig rig;
    new_song(rig.editor);
    SongState& state = rig.editor.song;
    state.song->add_channel_events(0, std::vector<song_format::ChannelMessage>{{1920, 0xB0, 7, 99}});
    state.recount();
    state.history.emplace();
    state.track = 0;
    const auto id = state.song->channel_events_ids(0).front();
    const std::string row = std::to_string(id.home) + "." + std::to_string(id.seq);
    Section section([&] { song_events_ui(rig.editor); }, [&] { return event_field(row, "##tick"); });
    const auto field = section.find();
    ASSERT_TRUE(field) << "the volume event's tick field is drawn";
    section.type(*field, c.text);
    const auto events = state.song->channel_events(0);
    ASSERT_EQ(events.size(), 1u) << c.text;
    EXPECT_EQ(events.front().tick, c.kept) << c.text;
  }
}

}  // namespace
}  // namespace style_editor::song

// The Style tab's step bar drawn without a window over an attached editor: its toggle, cursor buttons and the
// velocity field's saving of the settings file.

#include <cstdint>

#include <gtest/gtest.h>

#include "editing/view/tests/kit_rig.h"
#include "style-editor/tests/editor_rig.h"
#include "tests/support/file_identity.h"

namespace style_editor {
namespace {

using testing::Input;
using testing::KitRig;

class StepBarView : public ::testing::Test, public testing::EditorRig {
 protected:
  void SetUp() override {
    KELVANE_REQUIRE_FIXTURES("styles");
    // Channels are shown from 9, so index 2 is channel 11, as in the caption.
    open_attached("Main A", 2);
    const auto& style = editor.doc->style;
    bar.caption = "→ Main A, канал 11";
    bar.meter = stepui::Meter::of(style.ppq, 4, 4);
    bar.step = stepui::step_length(editor.settings.song.step, style.ppq);
    // The length is the distance in ticks from the section's start to its end, not its end
    // position.
    bar.section_length = style.section_end(editor.section) - style.sections[editor.section].start;
  }
  std::function<void()> draw() {
    return [this] {
      // The flag is raised inside the closure, so each frame draws with it set, whatever the frame
      // before left.
      editor.step_bar_shown = true;
      editor.style_step_ui(bar);
    };
  }
  ImGuiID id(const char* label, bool in_panel) {
    return kit.id_of([&] {
      // The toolkit hashes a label together with the IDs pushed around it. A field inside the
      // panel is found only if the same ID is pushed here, and popped again to keep the stack
      // balanced.
      if (in_panel) ImGui::PushID("step_controls");
      const ImGuiID made = ImGui::GetID(label);
      if (in_panel) ImGui::PopID();
      return made;
    });
  }
  // A save puts a new file in the old one's place, so a changed identity means a save even if the
  // contents are the same.
  std::uint64_t settings_inode() const { return kelvane::testing::file_identity(folder() / "styles.json"); }

  stepui::StepBar bar;
  KitRig kit;
};

TEST_F(StepBarView, TheToggleOpensTheSessionAndTheButtonsMoveTheCursor) {
  kit.frame(draw());
  const auto toggle = kit.find(draw(), id(stepui::TOGGLE_OFF, false), 0.0f, 80.0f);
  ASSERT_TRUE(toggle);
  kit.click(draw(), *toggle);
  ASSERT_TRUE(editor.style_step);
  EXPECT_EQ(testing::messages_of<song_engine::to_player::StepMode>(drain().song).size(), 1u);

  const auto forward = kit.find(draw(), id("▶", false), 0.0f, 80.0f);
  ASSERT_TRUE(forward);
  kit.click(draw(), *forward);
  EXPECT_EQ(editor.style_step->recorder.cursor, bar.step);
  // A frame without the key comes first, so the press is seen as new.
  kit.frame(draw(), Input::at(*forward));
  kit.frame(draw(), Input::at(*forward).press(platform::Key::Right));
  EXPECT_EQ(editor.style_step->recorder.cursor, 2 * bar.step) << "the panel's arrow key";
  const auto start = kit.find(draw(), id("в начало", false), 0.0f, 80.0f);
  ASSERT_TRUE(start);
  kit.click(draw(), *start);
  EXPECT_EQ(editor.style_step->recorder.cursor, 0u);

  // The toggle's label changes with the session and so does its ID, which is why it is looked up
  // again under the other label.
  const auto off = kit.find(draw(), id(stepui::TOGGLE_ON, false), 0.0f, 80.0f);
  ASSERT_TRUE(off);
  kit.click(draw(), *off);
  EXPECT_FALSE(editor.style_step);
}

TEST_F(StepBarView, AVelocityDragSavesTheSettingsOnce) {
  editor.settings.song.step.vel_fixed = true;
  // Saving now makes sure the file exists, as its identity is read before the drag.
  editor.save_settings();
  editor.style_step_switch(false, bar.section_length);
  kit.frame(draw());
  const auto field = kit.find(draw(), id("##vel", true), 0.0f, 200.0f);
  ASSERT_TRUE(field);
  const std::uint64_t before = settings_inode();
  ASSERT_NE(before, 0u);
  int replaced = 0;
  std::uint64_t last = before;
  // Comparing two identities shows at most one replacement, so this runs after each frame that
  // could save.
  const auto count = [&] {
    const std::uint64_t now = settings_inode();
    if (now != last) ++replaced;
    last = now;
  };
  kit.frame(draw(), Input::at(*field));
  kit.frame(draw(), Input::at(*field).down());
  for (int i = 1; i <= 20; ++i) {
    // Twenty moves of 3 pixels, 60 in all, with the button held throughout.
    kit.frame(draw(), Input::at(ImVec2(field->x + 3.0f * float(i), field->y)).down());
    count();
    // The recorder follows the live value.
    ASSERT_TRUE(editor.style_step_follow());
    // The setting is clamped to 1–127 because a MIDI note-on at velocity 0 means note-off.
    EXPECT_EQ(editor.style_step->recorder.velocity, std::clamp<std::uint8_t>(editor.settings.song.step.vel, 1, 127));
  }
  EXPECT_EQ(replaced, 0) << "not while dragging";
  // Proves that the drag moved the value; otherwise the count of no saves would say nothing.
  EXPECT_GT(editor.settings.song.step.vel, 100);
  kit.frame(draw(), Input::at(ImVec2(field->x + 60.0f, field->y)));
  count();
  // One more idle frame would catch a second save after the release.
  kit.frame(draw(), Input::at(ImVec2(field->x + 60.0f, field->y)));
  count();
  EXPECT_EQ(replaced, 1) << "styles.json is replaced once, at the release";
}

}  // namespace
}  // namespace style_editor

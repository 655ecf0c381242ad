// The step panel and its toggle in the toolkit without a window: buttons, PC keys and the velocity field through the
// toolkit's real input path.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "editing/view/step_panel.h"
#include "editing/view/tests/kit_rig.h"

namespace style_editor::stepui {
namespace {

using platform::Key;
using testing::Input;
using testing::KitRig;

// The panel's arguments as plain fields: a test changes one and the next frame draws with it. Each
// frame appends its result, and take() merges and empties them, so an assertion covers just the
// frames since the previous take().
struct Panel {
  std::function<void()> draw() {
    return [this] {
      // Drawn before the controls, the field sits at the window's top left, where the keys test
      // clicks it.
      if (with_field) {
        ImGui::InputText("##other", &other);
      }
      results.push_back(step_controls_ui(config, with_session ? &session : nullptr, 1920, learning, attached,
                                         [](std::uint64_t tick) { return std::to_string(tick); }));
    };
  }
  // What the frames since the last look returned, merged: the last action, learn request and move, and how many
  // frames reported a change of the settings.
  struct Merged {
    std::uint8_t action = StepPanelResult::NO_ACTION;
    std::uint8_t learn = StepPanelResult::NO_LEARN;
    std::int64_t move = 0;
    int changes = 0;
  };
  // Actions, learn requests and moves keep the last one reported, not a sum: two moves of 1 give
  // 1. Only the changes are counted.
  Merged take() {
    Merged m;
    for (const auto& r : results) {
      if (r.action != StepPanelResult::NO_ACTION) m.action = r.action;
      if (r.learn != StepPanelResult::NO_LEARN) m.learn = r.learn;
      if (r.cursor_move != 0) m.move = r.cursor_move;
      m.changes += r.settings_changed ? 1 : 0;
    }
    results.clear();
    return m;
  }
  // The identity is built from "step_controls", the action's number and the label. A negative
  // action skips the middle level, as the velocity field needs.
  ImGuiID id(KitRig& rig, int action, const char* label) {
    return rig.id_of([&] {
      ImGui::PushID("step_controls");
      if (action >= 0) ImGui::PushID(action);
      const ImGuiID made = ImGui::GetID(label);
      if (action >= 0) ImGui::PopID();
      ImGui::PopID();
      return made;
    });
  }

  StepConfig config;
  StepSession session;
  bool with_session = true;
  // The action waiting for its MIDI message, -1 for none.
  int learning = -1;
  bool attached = true;
  bool with_field = false;
  std::string other;
  std::vector<StepPanelResult> results;
};

TEST(StepPanelInput, ButtonsReturnTheirResults) {
  KitRig rig;
  Panel p;
  rig.frame(p.draw());
  struct Case {
    int action;
    const char* label;
    std::uint8_t want_action, want_learn;
  };
  // An expected 255 as action or 254 as learn means nothing was reported. "Лига" and "Learn" share
  // action 1 and differ by label alone.
  for (const auto& c : std::vector<Case>{{0, "Пауза", 0, 254}, {1, "Лига", 1, 254}, {2, "← Удалить", 2, 254},
                                         {1, "Learn", 255, 1}}) {
    const auto at = rig.find(p.draw(), p.id(rig, c.action, c.label), 0.0f, 200.0f);
    ASSERT_TRUE(at) << c.label;
    // The search has drawn many frames; dropping their results leaves only the click's.
    p.take();
    rig.click(p.draw(), *at);
    const auto got = p.take();
    EXPECT_EQ(got.action, c.want_action) << c.label;
    EXPECT_EQ(got.learn, c.want_learn) << c.label;
  }
  // Learning that action: the button cancels.
  p.learning = 1;
  // The button's text is part of its identity, so the waiting button is searched for anew.
  const auto learn = rig.find(p.draw(), p.id(rig, 1, "ждёт MIDI…"), 0.0f, 200.0f);
  ASSERT_TRUE(learn);
  p.take();
  rig.click(p.draw(), *learn);
  // 255 asks to cancel, distinct from the 254 of no request.
  EXPECT_EQ(p.take().learn, 255);
}

TEST(StepPanelInput, KeysOnlyWithASessionAndNoTextField) {
  KitRig rig;
  Panel p;
  rig.frame(p.draw());
  rig.frame(p.draw(), Input().press(Key::Backspace));
  EXPECT_EQ(p.take().action, 2);
  // One key a frame, each released in the next. Num2 and Period change settings, Right only moves
  // the cursor, hence two changes and one move.
  rig.frame(p.draw(), Input().press(Key::Num2));
  rig.frame(p.draw(), Input().press(Key::Period));
  rig.frame(p.draw(), Input().press(Key::Right));
  const auto keyed = p.take();
  EXPECT_EQ(p.config.base, 1);
  EXPECT_TRUE(p.config.dotted);
  EXPECT_EQ(keyed.changes, 2);
  EXPECT_EQ(keyed.move, 1);
  rig.frame(p.draw(), Input().press(Key::R).with_ctrl());
  EXPECT_EQ(p.take().action, StepPanelResult::NO_ACTION) << "with Ctrl";

  // A text field holding the keyboard keeps the keys.
  p.with_field = true;
  rig.frame(p.draw());
  // Clicks inside the text field by position, just past the window's padding, to give it the
  // keyboard.
  rig.click(p.draw(), ImVec2(ImGui::GetStyle().WindowPadding.x + 10.0f, ImGui::GetStyle().WindowPadding.y + 6.0f));
  rig.frame(p.draw(), Input().press(Key::R));
  rig.frame(p.draw(), Input().press(Key::Num5));
  EXPECT_EQ(p.take().action, StepPanelResult::NO_ACTION);
  // Still the 1 from Num2: Num5 did not reach the panel.
  EXPECT_EQ(p.config.base, 1);

  // And without a session they do nothing.
  p.with_field = false;
  // The field is gone too, so only the missing session can hold the keys back.
  p.with_session = false;
  rig.frame(p.draw());
  rig.frame(p.draw(), Input().press(Key::L));
  rig.frame(p.draw(), Input().press(Key::T));
  EXPECT_EQ(p.take().action, StepPanelResult::NO_ACTION);
  EXPECT_FALSE(p.config.triplet);
}

TEST(StepPanelInput, TheVelocityFieldReportsOneChangeADrag) {
  KitRig rig;
  Panel p;
  p.config.vel_fixed = true;
  rig.frame(p.draw());
  const auto field = rig.find(p.draw(), p.id(rig, -1, "##vel"), 0.0f, 200.0f);
  ASSERT_TRUE(field);
  p.take();
  rig.frame(p.draw(), Input::at(*field));
  rig.frame(p.draw(), Input::at(*field).down());
  std::vector<int> live;
  // Twenty steps of 2 px end 40 px to the right, and the release below happens at that same point,
  // so it adds no movement of its own.
  for (int i = 1; i <= 20; ++i) {
    rig.frame(p.draw(), Input::at(ImVec2(field->x + 2.0f * float(i), field->y)).down());
    live.push_back(p.config.vel);
  }
  // Taking the results here also leaves the release alone to be counted below.
  EXPECT_EQ(p.take().changes, 0) << "not while dragging";
  EXPECT_GT(p.config.vel, 100) << "the value follows the drag";
  EXPECT_NE(live.front(), live.back());
  rig.frame(p.draw(), Input::at(ImVec2(field->x + 40.0f, field->y)));
  EXPECT_EQ(p.take().changes, 1) << "once, at the release";
}

TEST(StepPanelInput, TypedVelocitiesStayInRange) {
  struct Case {
    const char* typed;
    std::uint8_t from, to;
  };
  for (const auto& c : std::vector<Case>{{"300", 100, 127}, {"-5", 100, 1}, {"1e40", 100, 127}, {"*1e40", 64, 127},
                                         {"nan", 64, 64}}) {
    // A fresh rig for each case, so no text entry or focus carries over.
    KitRig rig;
    Panel p;
    p.config.vel_fixed = true;
    p.config.vel = c.from;
    rig.frame(p.draw());
    const auto field = rig.find(p.draw(), p.id(rig, -1, "##vel"), 0.0f, 200.0f);
    ASSERT_TRUE(field) << c.typed;
    p.take();
    rig.type_into(p.draw(), *field, c.typed);
    EXPECT_EQ(p.config.vel, c.to) << c.typed;
    // At most one, since an entry that leaves the value as it was, like "nan", need not report a
    // change.
    EXPECT_LE(p.take().changes, 1) << c.typed;
  }
}

TEST(StepToggleInput, ClickedWhenEnabled) {
  KitRig rig;
  bool enabled = true;
  int clicks = 0;
  ImVec2 size;
  const auto draw = [&] {
    if (step_toggle(false, enabled, "hover")) ++clicks;
    // ImGui reports the size of the last item, so this has to follow the toggle directly.
    size = ImGui::GetItemRectSize();
  };
  // No search needed: 30 by 10 past the padding lies within the minimum size of 120 by 28 checked
  // at the end.
  const ImVec2 at(ImGui::GetStyle().WindowPadding.x + 30.0f, ImGui::GetStyle().WindowPadding.y + 10.0f);
  rig.frame(draw);
  rig.click(draw, at);
  EXPECT_EQ(clicks, 1);
  // The lambda holds `enabled` by reference, so the next frame already draws the toggle disabled.
  enabled = false;
  rig.click(draw, at);
  EXPECT_EQ(clicks, 1);
  EXPECT_GE(size.x, 120.0f);
  EXPECT_GE(size.y, 28.0f);
}

}  // namespace
}  // namespace style_editor::stepui

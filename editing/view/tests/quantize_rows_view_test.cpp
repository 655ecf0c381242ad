// The quantize and velocity rows in the toolkit without a window: values typed through the toolkit's Ctrl+click
// entry stay finite and in range, the presets and the "к значению" choice.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/view/quantize_rows.h"
#include "editing/view/tests/kit_rig.h"

namespace style_editor::widgets {
namespace {

using quantize::Quantize;
using quantize::VelocityLevel;
using testing::KitRig;
using Target = decltype(VelocityLevel{}.target);

// Holds the state both rows edit, so a test sets fields between frames and reads them after. The
// drawing function captures `this`: the object has to outlive each frame drawn with it.
struct Rows {
  std::function<void()> draw() {
    return [this] {
      quantize_settings(settings, "q_grid");
      if (vel_level_settings(level)) ++presets;
    };
  }
  // Hashes `item` under the row's name inside a frame, because ImGui seeds an identity with the
  // window's stack. `row` has to match what the view pushes: "q_grid" is handed over in draw(),
  // "vel_level" is not.
  ImGuiID id(KitRig& rig, const char* row, const char* item) {
    return rig.id_of([&] {
      ImGui::PushID(row);
      const ImGuiID made = ImGui::GetID(item);
      ImGui::PopID();
      return made;
    });
  }

  Quantize settings;
  VelocityLevel level;
  // Frames in which the velocity row answered true; a click on "к значению" leaves it alone, one
  // on "mf 96" adds 1.
  int presets = 0;
};

TEST(QuantizeRowsInput, TypedValuesStayFiniteAndInRange) {
  struct Case {
    const char* slider;
    double from;
    const char* typed;
    double to;
  };
  // 1e40 exceeds the largest float, about 3.4e38, and a leading * multiplies the current value, so
  // 0 times an infinity would give NaN. Finite entries are clamped instead: -5 ends at 0, 300 at
  // 1, or at 0.75 for swing.
  for (const auto& c : std::vector<Case>{{"##strength", 0.0, "*1e40", 0.0},
                                         {"##strength", 0.5, "1e40", 0.5},  // past a float: left as it was
                                         {"##strength", 0.5, "-5", 0.0},
                                         {"##strength", 0.5, "300", 1.0},
                                         {"##swing", 0.1, "300", 0.75},
                                         {"##swing", 0.1, "*1e40", 0.1},
                                         {"##window", 0.0, "*1e40", 0.0},
                                         {"##window", 0.5, "nan", 0.5}}) {
    KitRig rig;
    Rows r;
    // All three start alike, so the case need not pick a field until the result is read back.
    r.settings.strength = r.settings.swing = r.settings.window = c.from;
    rig.frame(r.draw());
    const auto at = rig.find(r.draw(), r.id(rig, "q_grid", c.slider), 0.0f, 120.0f);
    ASSERT_TRUE(at) << c.slider;
    rig.type_into(r.draw(), *at, c.typed);
    const double value = std::string(c.slider) == "##strength" ? r.settings.strength
                         : std::string(c.slider) == "##swing"  ? r.settings.swing
                                                               : r.settings.window;
    EXPECT_TRUE(std::isfinite(value)) << c.slider << " " << c.typed;
    // The tolerance admits a trip through a float, where 0.1 becomes about 0.1000000015.
    EXPECT_NEAR(value, c.to, 1e-6) << c.slider << " " << c.typed;
  }
}

// Carries the typed overflow on into the edit: a NaN strength would spoil the notes, while 0 has
// to return them equal in every compared field.
TEST(QuantizeRowsInput, AQuantizeAtStrengthZeroAfterAnOverflowMovesNothing) {
  KitRig rig;
  Rows r;
  r.settings.strength = 0.0;
  rig.frame(r.draw());
  const auto at = rig.find(r.draw(), r.id(rig, "q_grid", "##strength"), 0.0f, 120.0f);
  ASSERT_TRUE(at);
  rig.type_into(r.draw(), *at, "*1e40");
  std::vector<sty_format::edit::Note> notes{{250, 100, 60, 100, 9, 0}, {721, 700, 62, 100, 9, 0}};
  // apply() works on the vector in place, hence the copy.
  const auto before = notes;
  r.settings.apply(notes, 1920, 0);
  EXPECT_EQ(notes, before);
}

// Unlike the sliders above, an overflow here ends at the top, 127, and the lowest value is 1, not
// 0. Only "nan" keeps the old 90.
TEST(QuantizeRowsInput, TheVelocityValue) {
  struct Case {
    const char* typed;
    std::uint8_t to;
  };
  for (const auto& c : std::vector<Case>{{"300", 127}, {"-5", 1}, {"*1e40", 127}, {"nan", 90}}) {
    KitRig rig;
    Rows r;
    r.level.target = VelocityLevel::Value{90};
    rig.frame(r.draw());
    const auto at = rig.find(r.draw(), r.id(rig, "vel_level", "##value"), 0.0f, 160.0f);
    ASSERT_TRUE(at) << c.typed;
    rig.type_into(r.draw(), *at, c.typed);
    // std::get throws if the target has become another alternative, so the test stops here first.
    ASSERT_TRUE(std::holds_alternative<VelocityLevel::Value>(r.level.target));
    EXPECT_EQ(std::get<VelocityLevel::Value>(r.level.target).velocity, c.to) << c.typed;
  }
}

TEST(QuantizeRowsInput, PresetsAndTheFixedValue) {
  KitRig rig;
  Rows r;
  // Off 1.0 on purpose: the preset's reset of the strength shows below.
  r.level.strength = 0.3;
  rig.frame(r.draw());
  // "к значению" while levelling to the mean starts at 100.
  const auto to_value = rig.find(r.draw(), r.id(rig, "vel_level", "к значению"), 0.0f, 160.0f);
  ASSERT_TRUE(to_value);
  rig.click(r.draw(), *to_value);
  EXPECT_EQ(r.level.target, (Target(VelocityLevel::Value{100})));
  EXPECT_EQ(r.presets, 0);
  const auto mf = rig.find(r.draw(), r.id(rig, "vel_level", "mf 96"), 0.0f, 160.0f);
  ASSERT_TRUE(mf);
  rig.click(r.draw(), *mf);
  EXPECT_EQ(r.presets, 1);
  // A preset sets two things at once, the full strength and its own value.
  EXPECT_EQ(r.level.strength, 1.0);
  EXPECT_EQ(r.level.target, (Target(VelocityLevel::Value{96})));
  const auto mean = rig.find(r.draw(), r.id(rig, "vel_level", "к среднему"), 0.0f, 160.0f);
  ASSERT_TRUE(mean);
  rig.click(r.draw(), *mean);
  EXPECT_EQ(r.level.target, (Target(VelocityLevel::Mean{})));
}

}  // namespace
}  // namespace style_editor::widgets

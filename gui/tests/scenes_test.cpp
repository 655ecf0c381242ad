// The Scenes tab's operations on a session: eight scenes, storing the live mix, switching back to it.

#include "gui/scenes.h"

#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/mixer.h"
#include "gui/tests/app_fixture.h"
#include "gui/tests/headless_frame.h"
#include "host/tests/host_fixture.h"
#include "host/tests/said.h"

namespace kelvane::run::gui {
namespace {


// Two slots with the same instrument on channels 1 and 2, and neither layers nor scenes in the
// project, so both have to come from the code under test.
class ScenesTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    config::Config project = base_project();
    project.slots.resize(2);
    project.slots[0].instrument = run::testing::test_plugin("test-synth");
    project.slots[0].midi_channels = {1};
    project.slots[1].instrument = run::testing::test_plugin("test-synth");
    project.slots[1].midi_channels = {2};
    open(project, 4);
  }
};

// The project opens with no scenes, and drawing the window is what fills the list up to eight.
// This is a change to the project's data, not just to the display.
TEST_F(ScenesTest, ShowingTheTabGivesEightEmptyScenes) {
  EXPECT_TRUE(host().config.scenes.empty());
  testing::Headless toolkit;
  testing::HeadlessFrame frame(toolkit, Clock::now());
  app_->update(frame);
  toolkit.end();
  ASSERT_EQ(host().config.scenes.size(), 8u);
  for (const auto& scene : host().config.scenes) EXPECT_EQ(scene_status(scene), "пусто");
  EXPECT_EQ(scene_channel_text(std::nullopt), "выкл");
  EXPECT_EQ(scene_channel_text(16), "16");
}

TEST_F(ScenesTest, AStoredSceneRestoresTheMixAndTheMaster) {
  // Needed before index 2 is touched, since the list starts empty here and no frame is drawn.
  lengthen_scenes(host().config, 8);
  host().config.scenes[2].name = "Ballad";
  auto& strip = host().stats->strips[0];
  // −12.5 and −0.25 are exact in binary, so the comparisons below can ask for equality.
  strip.volume.store(-12.5f);
  strip.pan.store(-0.25f);
  strip.mute.store(1);
  set_master_volume(host(), -6.0f);
  say("-- store --");
  store_scene(host(), 2);
  EXPECT_EQ(run::testing::said_after("-- store --"), (std::vector<std::string>{"Сцена 3 сохранена"}));
  const config::SceneConfig& scene = host().config.scenes[2];
  EXPECT_EQ(scene.name, "Ballad");
  EXPECT_EQ(host().config.scene, 2u);
  // A scene stores all 16 strips, not just the project's two slots.
  ASSERT_EQ(scene.mixer.size(), 16u);
  EXPECT_EQ(scene.mixer[0], (config::StripMix{-12.5f, -0.25f, true, false}));
  EXPECT_EQ(scene.master_db, -6.0f);
  // The project has no layers of its own: one full-range layer per slot channel.
  ASSERT_EQ(scene.layers.size(), 2u);
  EXPECT_EQ(scene_status(scene), "слоёв 2");

  // Move every live value away from the stored one; otherwise the checks after the switch would
  // pass even if nothing were restored.
  strip.volume.store(0.0f);
  strip.pan.store(0.0f);
  strip.mute.store(0);
  set_master_volume(host(), 0.0f);
  say("-- apply --");
  // Scenes are indexed from zero but announced from one, so index 2 is "Сцена 3". The switch
  // writes the master volume to the project and the engine's gain alike.
  ASSERT_TRUE(host().apply_scene(2).ok());
  EXPECT_EQ(run::testing::said_after("-- apply --"), (std::vector<std::string>{"Сцена 3: Ballad"}));
  EXPECT_EQ(strip.volume.load(), -12.5f);
  EXPECT_EQ(strip.pan.load(), -0.25f);
  EXPECT_EQ(strip.mute.load(), 1);
  EXPECT_EQ(host().config.master.volume_db, -6.0f);
  EXPECT_NEAR(host().stats->master_gain.load(), 0.501f, 0.001f);
}

}  // namespace
}  // namespace kelvane::run::gui

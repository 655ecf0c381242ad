// The Mixer tab's rows, texts and writes on a session over the engine's render.

#include <cmath>

#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/mixer.h"
#include "gui/widgets.h"
#include "host/bypass.h"
#include "host/tests/host_fixture.h"
#include "host/tests/said.h"
#include "gui/tests/app_fixture.h"

namespace kelvane::run::gui {
namespace {

using run::testing::test_plugin;

class MixerTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    config::Config project = base_project();
    project.slots.resize(4);
    project.slots[0].instrument = test_plugin("test-synth");
    project.slots[2].effects = {{test_plugin("test-gain"), false}};
    project.slots[3].input = {1};
    open(project, 2);
  }
};

TEST_F(MixerTest, SlotsInUseGetARow) {
  const auto rows = mixer_rows(host());
  EXPECT_TRUE(rows[0]) << "instrument";
  EXPECT_FALSE(rows[1]) << "empty";
  EXPECT_TRUE(rows[2]) << "effect only";
  EXPECT_TRUE(rows[3]) << "sound-card input only";
  EXPECT_FALSE(rows[15]);
}

TEST_F(MixerTest, TheMasterVolumeSetsTheGainAndTheProject) {
  set_master_volume(host(), -96.0f);
  EXPECT_EQ(host().stats->master_gain.load(), 0.0f);
  set_master_volume(host(), -6.0f);
  EXPECT_NEAR(host().stats->master_gain.load(), 0.501f, 0.001f);
  EXPECT_EQ(host().config.master.volume_db, -6.0f);
  set_limiter(host(), false);
  EXPECT_FALSE(host().stats->limiter_on.load());
  EXPECT_FALSE(host().config.limiter);
}

TEST(MixerTexts, LimiterAndStripState) {
  EXPECT_EQ(limiter_text(1.0f), "0 дБ");
  EXPECT_EQ(limiter_text(0.995f), "0 дБ");
  EXPECT_EQ(limiter_text(0.501f), "−6.0 дБ");
  EXPECT_EQ(limiter_text(0.0f), "−inf дБ");
  EXPECT_EQ(strip_state_text(1, 0.0f).text, "сон");
  EXPECT_EQ(strip_state_text(2, 0.0f).text, "выкл");
  EXPECT_EQ(strip_state_text(0, 123.4f).text, "123 мкс");
}

// Dragged or typed (Ctrl+click, where the toolkit's arithmetic can give infinities and NaN): always in range.
TEST(MixerTexts, EnteredValuesAreKeptInRange) {
  struct Case {
    float entered;
    float kept;
  };
  const Case cases[] = {{-20.0f, -20.0f}, {40.0f, 12.0f}, {-1e9f, -96.0f}, {INFINITY, -3.0f}, {-INFINITY, -3.0f},
                        {NAN, -3.0f}};
  for (const Case& c : cases) EXPECT_EQ(kept_in_range(-3.0f, c.entered, -96.0f, 12.0f), c.kept) << c.entered;
}

TEST_F(MixerTest, MasterEffectsAreAddedAndRemovedWithTheirBypassBits) {
  say("-- master --");
  app_->add_master_effect(test_plugin("test-gain"));
  EXPECT_EQ(run::testing::said_after("-- master --"),
            (std::vector<std::string>{"Мастер: загрузка " + test_plugin("test-gain") + "…",
                                      "Мастер: эффект 1 — Test Gain", "у «Test Gain» нет окна редактора"}));
  say("-- missing --");
  app_->add_master_effect("/nonexistent/x.so");
  const auto failed = run::testing::said_after("-- missing --");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_TRUE(failed[1].starts_with("Мастер: ")) << failed[1];
  EXPECT_EQ(host().master.size(), 1u);

  app_->add_master_effect(test_plugin("test-gain"));
  app_->add_master_effect(test_plugin("test-gain"));
  auto& mask = host().stats->master.bypass_mask;
  set_bypass(mask, 1, true);
  set_bypass(mask, 2, true);
  ASSERT_TRUE(host().remove_master_effect(0).ok());
  EXPECT_EQ(host().master.size(), 2u);
  EXPECT_EQ(mask.load(), 0b011u) << "both still bypassed, bits 2 and 3 clear";
  EXPECT_EQ(host().remove_master_effect(2).error().chain(), "на мастере нет эффекта 3");
}

}  // namespace
}  // namespace kelvane::run::gui

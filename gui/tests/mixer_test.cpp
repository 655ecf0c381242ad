// The Mixer tab's rows, texts and writes on a session over the engine's render.

#include <cmath>

#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/mixer.h"
#include "gui/tests/app_fixture.h"
#include "gui/widgets.h"
#include "host/bypass.h"
#include "host/tests/host_fixture.h"
#include "host/tests/said.h"

namespace kelvane::run::gui {
namespace {

using run::testing::test_plugin;

// Four slots, each in a different state of use: an instrument, nothing, one effect, and sound-card
// input 1. Slot 1 holds the only instrument, so a played key is heard through strip 0. The limiter
// is off in the project.
class MixerTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    config::Config project = base_project();
    project.slots.resize(4);
    project.slots[0].instrument = test_plugin("test-synth");
    project.slots[2].effects = {{test_plugin("test-gain"), false}};
    project.slots[3].input = {1};
    project.limiter = false;
    open(project, 2);
  }
};

// The result is indexed by strip, not by the project's slots: index 15 can be read although the
// project lists four, and it counts as unused.
TEST_F(MixerTest, SlotsInUseGetARow) {
  const auto rows = mixer_rows(host());
  EXPECT_TRUE(rows[0]) << "instrument";
  EXPECT_FALSE(rows[1]) << "empty";
  EXPECT_TRUE(rows[2]) << "effect only";
  EXPECT_TRUE(rows[3]) << "sound-card input only";
  EXPECT_FALSE(rows[15]);
}

// The bottom of the range is a true zero: −96 dB by formula would be about 0.000016, yet the gain
// must equal 0. At −6 dB the formula gives 10^(−6/20) ≈ 0.501. The project keeps the decibels, the
// engine gets the factor.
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

// A note held on the keyboard: the strip at −20 dB plays 20 dB lower, and muted it is silent.
TEST_F(MixerTest, TheStripLevelAndMuteReachTheSound) {
  ASSERT_NE(render_.engine, nullptr);
  // The peak of a few blocks, after the gain has had 40 blocks to glide to its new value.
  const auto level = [&] {
    for (int i = 0; i < 40; ++i) render_.engine->block();
    float peak = 0.0f;
    for (int i = 0; i < 8; ++i) peak = std::max(peak, render_.engine->block());
    return peak;
  };
  // The key is never released, so the three measurements below hear one held note and differ only
  // by the strip's settings.
  app_->keyboard_note_on({69, 100});
  const float full = level();
  // This level is the divisor below, so silence here has to stop the test.
  ASSERT_GT(full, 0.01f);
  host().stats->strips[0].volume.store(-20.0f);
  // A strip at −20 dB passes a tenth of the amplitude, and 20·log10(0.1) = −20. The 1 dB of slack
  // leaves room for the note's own level to drift.
  EXPECT_NEAR(20.0f * std::log10(level() / full), -20.0f, 1.0f);
  host().stats->strips[0].mute.store(1);
  EXPECT_LT(level(), 1e-5f);
}

// The limiter's text is the gain in decibels: 0.995 is about −0.04 dB and reads as 0, 0.501 is
// −6.0, and 0 has no finite value. For a strip, states 1 and 2 replace the time, which state 0
// shows in whole microseconds.
TEST(MixerTexts, LimiterAndStripState) {
  EXPECT_EQ(limiter_text(1.0f), "0 дБ");
  EXPECT_EQ(limiter_text(0.995f), "0 дБ");
  EXPECT_EQ(limiter_text(0.501f), "−6.0 дБ");
  EXPECT_EQ(limiter_text(0.0f), "−inf дБ");
  EXPECT_EQ(strip_state_text(1, 0.0f).text, "сон");
  EXPECT_EQ(strip_state_text(2, 0.0f).text, "выкл");
  EXPECT_EQ(strip_state_text(0, 123.4f).text, "123 мкс");
}

TEST_F(MixerTest, MasterEffectsAreAddedAndRemovedWithTheirBypassBits) {
  say("-- master --");
  app_->add_master_effect(test_plugin("test-gain"));
  EXPECT_EQ(run::testing::said_after("-- master --"),
            (std::vector<std::string>{"Мастер: загрузка " + test_plugin("test-gain") + "…",
                                      "Мастер: эффект 1 — Test Gain", "у «Test Gain» нет окна редактора"}));
  say("-- missing --");
  // A failed load still announces itself first, so two messages follow the marker, and the chain
  // keeps its one effect.
  app_->add_master_effect("/nonexistent/x.so");
  const auto failed = run::testing::said_after("-- missing --");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_TRUE(failed[1].starts_with("Мастер: ")) << failed[1];
  EXPECT_EQ(host().master.size(), 1u);

  app_->add_master_effect(test_plugin("test-gain"));
  app_->add_master_effect(test_plugin("test-gain"));
  auto& mask = host().stats->master.bypass_mask;
  // With three effects loaded, these two calls make the mask 0b110. Removing effect 0 moves the
  // later effects down one place, and their bits must move with them, or the bypass would land on
  // the wrong effect.
  set_bypass(mask, 1, true);
  set_bypass(mask, 2, true);
  ASSERT_TRUE(host().remove_master_effect(0).ok());
  EXPECT_EQ(host().master.size(), 2u);
  EXPECT_EQ(mask.load(), 0b011u) << "both still bypassed, bits 2 and 3 clear";
  // Two effects remain, at indices 0 and 1, so 2 is out of range. The message counts from one and
  // says 3.
  EXPECT_EQ(host().remove_master_effect(2).error().chain(), "на мастере нет эффекта 3");
}

}  // namespace
}  // namespace kelvane::run::gui

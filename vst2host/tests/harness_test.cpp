// VST2 plug-ins played through the engine's real block render (offline harness): routed notes in, mixed
// device buffers out.

#include <cmath>

#include <gtest/gtest.h>

#include "engine/offline.h"
#include "vst2host/load.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::plugin {
namespace {

using engine::offline::OfflineRender;

// Plays VST2 plug-ins through the offline engine and judges the mixed device buffers. Rig routes
// notes to strip 0, loads a plug-in as the strip's instrument or as one of its effects, and splits
// what load() returns: the processor moves into the engine, while the instance stays in the rig
// for control such as load_state(). A test sets up the plug-ins, queues notes with note(), then
// calls play(), which renders blocks and returns the peak and whether all samples were finite.
// Notes take effect only in blocks rendered after them.
struct Rig {
  Rig() {
    router::Route all;
    all.strip = 0;
    EXPECT_TRUE(r.send(engine::audio::SetRoutes{std::make_unique<router::RouteList>(router::RouteList{all})}));
  }
  bool instrument(const std::filesystem::path& path) {
    auto loaded = load(path, r.options().sample_rate, testing::fresh_transport());
    EXPECT_TRUE(loaded.ok()) << loaded.error().chain();
    // EXPECT_TRUE only records the failure and goes on, so this return keeps the code below from
    // using a result that holds no plug-in.
    if (!loaded.ok()) return false;
    instance = std::move(loaded->instance);
    return r.send(engine::audio::SetInstrument{0, std::move(loaded->processor)});
  }
  bool effect(const std::filesystem::path& path, std::size_t index = 0) {
    auto loaded = load(path, r.options().sample_rate, testing::fresh_transport());
    EXPECT_TRUE(loaded.ok()) << loaded.error().chain();
    if (!loaded.ok()) return false;
    effects.push_back(std::move(loaded->instance));
    return r.send(engine::audio::InsertEffect{0, index, std::move(loaded->processor)});
  }
  void note(std::uint8_t status, std::uint8_t key, std::uint8_t velocity, std::uint32_t offset = 0) {
    EXPECT_TRUE(r.midi(0).send({r.time_at_offset(offset), {0, status, key, velocity}}));
  }
  // Peak of the next `blocks` device buffers, and whether every sample was finite.
  std::pair<float, bool> play(int blocks) {
    float peak = 0.0f;
    bool finite = true;
    for (int b = 0; b < blocks; ++b) {
      r.render_block();
      for (float s : r.f32()) {
        finite = finite && std::isfinite(s);
        // std::max keeps the old peak when the sample is NaN, because the comparison is false. The
        // peak alone would therefore hide a NaN, which is why finiteness is tracked separately.
        peak = std::max(peak, std::fabs(s));
      }
    }
    return {peak, finite};
  }

  // Declared first and so destroyed last: the instances below go before the engine that was handed
  // their processors.
  OfflineRender r;
  std::unique_ptr<engine::plugin::PluginInstance> instance;
  std::vector<std::unique_ptr<engine::plugin::PluginInstance>> effects;
};

TEST(Vst2Render, TestInstrumentPlaysRoutedNotes) {
  Rig rig;
  ASSERT_TRUE(rig.instrument(testing::test_plugin("test-synth")));
  EXPECT_EQ(rig.play(2).first, 0.0f);
  rig.note(0x90, 69, 127, 10);
  const auto [held, finite] = rig.play(8);
  EXPECT_TRUE(finite);
  EXPECT_GT(held, 0.1f);
  rig.note(0x80, 69, 0);
  // This block takes the note off and the release; its peak is dropped so that the next check sees
  // only what remains afterwards.
  rig.play(1);
  EXPECT_LT(rig.play(4).first, 1e-4f);
}

TEST(Vst2Render, EffectsOnTheStripShapeTheInstrument) {
  // Gain 0.25 · 2 with inverted polarity, twice: a quarter of the level, same sign.
  const std::vector<std::uint8_t> half_inverted = {'K', 'L', 'V', '2', 2, 0, 0, 0, 0,
                                                   0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x3F};
  // Builds a fresh rig with the given number of effects and returns the peak of one note. The
  // state is the 4-byte magic, a kind byte, a 4-byte program 0 and the little-endian floats 0.25
  // and 1.0.
  const auto peak_with_effects = [&](int count) {
    Rig rig;  // one at a time: each harness runs its own manual clock
    EXPECT_TRUE(rig.instrument(testing::test_plugin("test-synth")));
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(rig.effect(testing::test_plugin("test-gain"), static_cast<std::size_t>(i)));
      // The processor is already in the engine, yet loading state through the instance changes the
      // sound, as both work on the same plug-in.
      EXPECT_TRUE(rig.effects.back()->load_state({half_inverted, {}}).ok());
    }
    rig.note(0x90, 57, 100);
    return rig.play(6).first;
  };
  const float loud = peak_with_effects(0);
  const float quiet = peak_with_effects(2);
  EXPECT_GT(loud, 0.05f);
  // Each effect multiplies by -0.5, so two give 0.25. With a loud peak of 0.4 the quiet one must
  // lie within 0.008 of 0.1; one effect alone would give 0.2 and fail.
  EXPECT_NEAR(quiet, loud / 4, loud * 0.02f);
}

TEST(Vst2Render, NonFiniteOutputIsSilencedAndCounted) {
  Rig rig;
  ASSERT_TRUE(rig.instrument(testing::test_plugin("test-nonfinite")));
  rig.note(0x90, 60, 100);
  const auto [peak, finite] = rig.play(4);
  EXPECT_TRUE(finite);
  EXPECT_EQ(peak, 0.0f);
  // Silence alone could also mean that the instrument never played; the count shows that bad
  // samples did arrive and were replaced.
  EXPECT_GT(rig.r.stats().strips[0].bad_samples[0].load(), 0u);
}

#ifndef _WIN32
// Debian's dpf-plugins-vst, Linux files.
TEST(Vst2Render, RealInstrumentsAndEffectPlay) {
  for (const char* file : {"Kars-vst.so", "Nekobi-vst.so"}) {
    SCOPED_TRACE(file);
    const std::filesystem::path path = std::filesystem::path("/usr/lib/vst") / file;
    const std::filesystem::path reverb = "/usr/lib/vst/MVerb-vst.so";
    KELVANE_REQUIRE(std::filesystem::exists(path) && std::filesystem::exists(reverb),
                    "needs Debian's dpf-plugins-vst");
    Rig rig;
    ASSERT_TRUE(rig.instrument(path));
    ASSERT_TRUE(rig.effect(reverb));
    rig.note(0x90, 57, 120, 3);
    const auto [peak, finite] = rig.play(40);
    EXPECT_TRUE(finite);
    EXPECT_GT(peak, 1e-3f);
  }
}
#endif

}  // namespace
}  // namespace vst2host::plugin

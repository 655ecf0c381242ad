// Third-party plug-ins from Debian's dpf-plugins-vst, loaded like any other file (their notes through the
// engine's render are in harness_test.cpp).

#include <cstring>

#include <gtest/gtest.h>

#include "vst2host/effect.h"
#include "vst2host/load.h"
#include "vst2host/tests/render.h"
#include "vst2host/tests/test_plugins.h"

namespace vst2host::plugin {
namespace {

using testing::fresh_transport;

const std::filesystem::path kVstFolder = "/usr/lib/vst";

std::filesystem::path real_plugin(const char* file) {
  return kVstFolder / file;
}

// The path is evaluated twice, so pass a plain variable and not a call with side effects.
#define REQUIRE_PLUGIN(path) \
  KELVANE_REQUIRE(std::filesystem::exists(path), "needs Debian's dpf-plugins-vst (" + (path).string() + ")")

TEST(RealVst2, DescribesThemselves) {
  for (const char* file : {"Kars-vst.so", "Nekobi-vst.so", "MVerb-vst.so"}) {
    SCOPED_TRACE(file);
    const auto path = real_plugin(file);
    REQUIRE_PLUGIN(path);
    const auto info = probe(path);
    ASSERT_TRUE(info.ok()) << info.error().chain();
    EXPECT_FALSE(info->name.empty());
    EXPECT_FALSE(info->vendor.empty());
    EXPECT_GE(info->outputs, 1);  // Kars and Nekobi are mono
    // A single output channel still makes one bus, so the mono instruments and the effect give the
    // same count.
    EXPECT_EQ(info->bus_names.size(), 1u);
  }
}

TEST(RealVst2, EffectProcessesASignal) {
  const auto path = real_plugin("MVerb-vst.so");
  REQUIRE_PLUGIN(path);
  auto loaded = load(path, 48000.0, fresh_transport());
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_FALSE(loaded->instrument);
  // 256 frames hold exactly four periods of 64, so feeding the same block again and again gives a
  // sine without jumps.
  const auto input = testing::sine_input(256, 0.5f);
  float peak = 0.0f;
  for (int block = 0; block < 40; ++block) {
    const auto out = testing::render_block(*loaded->processor, {}, 256, &input);
    ASSERT_TRUE(out.finite());
    // The peak is taken over all 40 blocks, about 0.2 s at 48 kHz, so output that arrives late
    // still counts.
    peak = std::max(peak, out.peak());
  }
  EXPECT_GT(peak, 1e-3f);
}

TEST(RealVst2, StateSavesAndRestores) {
  for (const char* file : {"Kars-vst.so", "Nekobi-vst.so", "MVerb-vst.so"}) {
    SCOPED_TRACE(file);
    const auto path = real_plugin(file);
    REQUIRE_PLUGIN(path);
    auto first = load(path, 48000.0, fresh_transport());
    ASSERT_TRUE(first.ok()) << first.error().chain();
    const auto state = first->instance->save_state();
    ASSERT_TRUE(state.ok()) << state.error().chain();
    // The first 9 bytes come before the parameter values; the tag and the kind byte read below lie
    // inside them.
    ASSERT_GE(state->component.size(), 9u);
    EXPECT_EQ(std::string(state->component.begin(), state->component.begin() + 4), "KLV2");

    ASSERT_EQ(state->component[4], 2);  // these keep their state as parameter values

    // Every parameter but the first (a switch in the instruments) moved to 0.3, into a fresh instance.
    auto changed = *state;
    const float moved = 0.3f;
    // Values are 4-byte floats starting at offset 9, so 13 is parameter 1. The bound at + 4 keeps
    // the copy inside the vector.
    for (std::size_t at = 13; at + 4 <= changed.component.size(); at += 4)
      std::memcpy(&changed.component[at], &moved, 4);
    // A fresh instance has not seen the moved values, so finding them there later proves that
    // load_state applied them.
    auto second = load(path, 48000.0, fresh_transport());
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second->instance->load_state(changed).ok());
    const auto again = second->instance->save_state();
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again->component.size(), changed.component.size());
    for (std::size_t at = 13; at + 4 <= again->component.size(); at += 4) {
      float value;
      // Offset 13 is not a multiple of 4, so the float is copied out and not read through a cast
      // pointer.
      std::memcpy(&value, &again->component[at], 4);
      // The plug-in may convert a value to its own range and back, so a small rounding difference
      // is accepted. For offset 13 the message names parameter (13 - 9) / 4 = 1.
      EXPECT_NEAR(value, moved, 1e-4f) << "parameter " << (at - 9) / 4;
    }
  }
}

}  // namespace
}  // namespace vst2host::plugin

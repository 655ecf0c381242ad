/*
 * Tests the sine generator on plain buffers, then the function that opens an output stream and
 * plays the tone through it. The first half renders through a small wrapper and checks channel
 * choice, phase, amplitude limits, sample conversion and block counts. The second half runs
 * against a fake audio layer, whose devices record the streams built on them and can be told to
 * fail. Generator and test share one statistics object, so counts can be read after rendering.
 */
#include "engine/test_tone.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/tests/fake_audio_layer.h"

namespace engine::backend {
namespace {

using engine::testing::FakeLayer;
using engine::testing::kDriver;
using engine::testing::kSystem;
using engine::testing::output_device;
using platform::audio::SampleFormat;

struct Tone {
  Tone(std::uint16_t channels, std::uint64_t pair, float frequency = 440.0f, float amplitude = 1.0f,
       std::uint32_t rate = 48000)
      : stats(std::make_shared<SineStats>()), tone(channels, pair, frequency, amplitude, rate, stats) {}
  template <typename T>
  std::vector<T> render(std::size_t samples) {
    // The filler 99 exposes samples that fill leaves unwritten: a channel meant to be silent would
    // then show energy.
    std::vector<T> data(samples, T{99});
    tone.fill(std::span<T>(data));
    return data;
  }
  // Must stay declared before tone, because members are initialised in declaration order and
  // tone's constructor receives this pointer.
  std::shared_ptr<SineStats> stats;
  SineTone tone;
};

TEST(SineTone, PlaysOnTheRequestedPairOnly) {
  struct Case {
    std::uint16_t channels;
    std::uint64_t pair;
    std::vector<std::size_t> sounding;
  };
  // A pair past the end falls back to the last two channels: with 3 channels, pair 9 sounds on 1
  // and 2. Mono has only channel 0 to use.
  const Case cases[] = {{2, 0, {0, 1}}, {2, 5, {0, 1}}, {8, 3, {6, 7}}, {1, 0, {0}}, {3, 9, {1, 2}}};
  for (const auto& c : cases) {
    Tone tone(c.channels, c.pair);
    const auto samples = tone.render<float>(c.channels * 64u);
    for (std::size_t channel = 0; channel < c.channels; ++channel) {
      float energy = 0;
      for (std::size_t f = 0; f < 64; ++f) energy += std::fabs(samples[f * c.channels + channel]);
      const bool sounds = std::find(c.sounding.begin(), c.sounding.end(), channel) != c.sounding.end();
      EXPECT_EQ(energy > 0, sounds) << c.channels << " channels, pair " << c.pair << ", channel " << channel;
    }
  }
}

TEST(SineTone, FollowsTheSineAndWrapsThePhase) {
  Tone tone(2, 0, 440.0f, 0.5f);
  const float increment = 440.0f * 6.283185307179586f / 48000.0f;
  EXPECT_NEAR(increment, 0.0576f, 0.0001f);
  const auto samples = tone.render<float>(2 * 48000);
  for (std::size_t f : {0u, 1u, 2u, 100u, 47999u}) {
    // The reference drops whole turns before the sine and works in double; the 2e-3 tolerance
    // leaves room for single-precision rounding as late as frame 47999.
    const double expected = 0.5 * std::sin(std::fmod(static_cast<double>(f) * 440.0 / 48000.0, 1.0) * 2 * M_PI);
    EXPECT_NEAR(samples[2 * f], expected, 2e-3) << f;
    EXPECT_EQ(samples[2 * f], samples[2 * f + 1]);
  }
  // Frame 900 lies 8.25 turns in, right on a crest, so the peak can reach the full amplitude.
  EXPECT_FLOAT_EQ(tone.stats->peak(), 0.5f);
}

TEST(SineTone, ClampsTheAmplitude) {
  EXPECT_FLOAT_EQ((Tone(2, 0, 12000.0f, 1.5f).render<float>(4)[2]), 1.0f);  // a quarter turn per frame
  // Negative and NaN amplitudes both give silence; a negative one does not flip the wave.
  for (float amplitude : {-0.5f, NAN}) {
    Tone tone(2, 0, 12000.0f, amplitude);
    for (float s : tone.render<float>(8)) EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(tone.stats->peak(), 0.0f);
  }
}

TEST(SineTone, ConvertsToTheDeviceFormat) {
  // A quarter turn per frame: 0, 1, 0, -1.
  auto i16 = Tone(1, 0, 12000.0f).render<std::int16_t>(4);
  // Full scale is uneven: 1.0 times 32768 does not fit 16 bits and ends at 32767, while -1.0
  // reaches -32768.
  EXPECT_EQ(i16[1], 32767);
  EXPECT_EQ(i16[3], -32768);
  auto i32 = Tone(1, 0, 12000.0f).render<std::int32_t>(4);
  EXPECT_EQ(i32[1], 2147483647);
  // Written as a subtraction because the literal 2147483648 does not fit in an int.
  EXPECT_EQ(i32[3], -2147483647 - 1);
  auto half = Tone(1, 0, 12000.0f, 0.5f).render<std::int32_t>(4);
  EXPECT_EQ(half[1], 1073741824);
  auto f64 = Tone(1, 0, 12000.0f, 0.25f).render<double>(4);
  EXPECT_EQ(f64[1], 0.25);
}

TEST(SineTone, PartialFrameIsSilencedAndCounted) {
  Tone tone(2, 0, 12000.0f);
  EXPECT_EQ(tone.stats->callbacks.load(), 0u);
  EXPECT_EQ(tone.stats->frames.load(), 0u);
  // Starting at the largest 32-bit value lets the first block become the minimum.
  EXPECT_EQ(tone.stats->min_block.load(), 4294967295u);
  EXPECT_EQ(tone.stats->max_block.load(), 0u);

  // Five samples on two channels make two whole frames and one leftover, which is written as
  // silence and left out of the frame count. With the 32 frames of the next call the total is 34.
  const auto samples = tone.render<float>(5);
  EXPECT_EQ(samples[2], 1.0f);
  EXPECT_EQ(samples[4], 0.0f);
  tone.render<float>(64);
  EXPECT_EQ(tone.stats->callbacks.load(), 2u);
  EXPECT_EQ(tone.stats->frames.load(), 34u);
  EXPECT_EQ(tone.stats->min_block.load(), 2u);
  EXPECT_EQ(tone.stats->max_block.load(), 32u);
  EXPECT_FLOAT_EQ(tone.stats->peak(), 1.0f);
}

class StartSineTest : public ::testing::Test {
 protected:
  common::Result<SineStream> start(float frequency = 440.0f, std::uint64_t pair = 0) {
    return start_sine({kDriver, "", std::nullopt, std::nullopt}, frequency, 0.5f, pair, layer);
  }
  // Each test gets a fresh layer, starting without the devices set up by another test.
  FakeLayer layer;
};

TEST_F(StartSineTest, PlaysUntilDropped) {
  auto device = output_device("system", 4, 44100, SampleFormat::I16, platform::audio::BufferRange{128, 128});
  layer.driver.devices = {{device}};
  auto sine = start(1000.0f, 1);
  ASSERT_TRUE(sine.ok()) << sine.error().chain();
  EXPECT_EQ(sine->host, kDriver);
  EXPECT_EQ(sine->device, "system");
  EXPECT_EQ(sine->format, "I16");
  // The request leaves the buffer size unset, as the config check below shows, so 128 comes from
  // the device's range.
  EXPECT_EQ(sine->buffer, 128u);
  EXPECT_EQ(sine->sample_rate, 44100u);
  EXPECT_EQ(sine->channels, 4);
  ASSERT_EQ(device->streams.size(), 1u);
  auto& stream = *device->streams[0];
  EXPECT_TRUE(stream.playing);
  EXPECT_EQ(stream.config, (StreamConfig{4, 44100, std::nullopt}));

  const auto samples = stream.render<std::int16_t>(4 * 16);
  // Frame 3 is checked because a sine starts at zero, so frame 0 would be 0 on every channel. Pair
  // 1 means channels 2 and 3.
  EXPECT_EQ(samples[4 * 3 + 0], 0);
  EXPECT_NE(samples[4 * 3 + 2], 0);
  EXPECT_EQ(sine->stats->frames.load(), 16u);
  stream.error("xrun");
  stream.error("lost");
  EXPECT_EQ(sine->stats->errors.load(), 2u);

  // Overwriting the result with an error destroys the stream object it held, which must release
  // the device's stream.
  sine = common::Error("dropped");
  EXPECT_TRUE(stream.released);
}

TEST_F(StartSineTest, Failures) {
  EXPECT_EQ(start().error().chain(), "нет устройства вывода по умолчанию");

  auto device = output_device("system", 2, 48000, SampleFormat::U16);
  layer.driver.devices = {{device}};
  EXPECT_EQ(start().error().chain(), "неподдерживаемый формат сэмплов U16");

  device->default_output->format = SampleFormat::F32;
  // The upper limit is exclusive: at exactly 24000 Hz each frame advances half a turn, so every
  // sample would land on a zero crossing.
  for (float frequency : {24000.0f, 30000.0f, -1.0f, NAN, INFINITY})
    EXPECT_EQ(start(frequency).error().message(),
              fmt::format("частота тона {} Гц недопустима: нужна от 0 до меньше 24000 Гц (половины частоты 48000 Гц)",
                          frequency));
  // A bad format or frequency is rejected before any stream is built.
  EXPECT_TRUE(device->streams.empty());

  device->build_error = "занято";
  EXPECT_EQ(start().error().chain(), "занято");
  // Cleared so that the next start gets past building and fails at play; the stream already built
  // must then be released.
  device->build_error.reset();
  device->play_error = "не идёт";
  EXPECT_EQ(start().error().chain(), "не удалось запустить поток: не идёт");
  EXPECT_TRUE(device->streams.back()->released);
}

}  // namespace
}  // namespace engine::backend

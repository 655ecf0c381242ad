/*
 * Starts the engine on a scripted device layer and plays the part of the audio host by calling the
 * stream callbacks by hand. The engine tests cover how the output is chosen and opened, how an
 * input is added beside it, and what is reported when either fails; an input failure must never
 * stop the output. Shared stats and the stream records kept by the device script serve as
 * evidence, and they stay readable after the engine has let go of its streams. The last tests
 * exercise InputFeed and StreamErrorText alone, with no engine around them.
 */
#include "engine/engine.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/plugin.h"
#include "engine/tests/fake_audio_layer.h"
#include "engine/tests/fakes.h"

namespace engine::audio {
namespace {

using engine::testing::FakeLayer;
using engine::testing::kDriver;
using engine::testing::kSystem;
using engine::testing::FakeProcessor;
using engine::testing::output_device;
using platform::audio::BufferRange;
using platform::audio::Config;
using platform::audio::ConfigRange;
using platform::audio::StreamConfig;
using Format = platform::audio::SampleFormat;

class EngineTest : public ::testing::Test {
 protected:
  // Every start gets new MIDI queues because the receivers are moved into the engine. Faults are
  // set on the layer or device before this call.
  common::Result<Engine> start(EngineSetup setup = {}, std::optional<std::uint32_t> buffer = std::nullopt) {
    auto queues = queue::make_midi_queues();
    return Engine::start({kDriver, "", std::nullopt, buffer}, std::move(setup), std::move(queues.receivers),
                         queues.stats, layer);
  }
  // The driver host's device "system": 2 outputs at 48000 Hz, optionally 2 inputs.
  std::shared_ptr<engine::testing::FakeDeviceScript> system(Format format = Format::F32,
                                                            std::optional<BufferRange> buffer = std::nullopt) {
    // Replaces the whole device list, so a test that calls this in a loop gets a device with no
    // earlier streams each time. The host's default output stays unset; the engine finds this
    // device through the list.
    auto device = output_device("system", 2, 48000, format, buffer);
    layer.driver.devices = {{device}};
    return device;
  }
  static void add_input(engine::testing::FakeDeviceScript& device, std::uint16_t channels, Format format = Format::F32) {
    // The default configuration and the single range agree with each other and with the 48000 Hz
    // output, so the input opens unless a test changes one of them.
    device.default_input = Config{channels, 48000, std::nullopt, format};
    device.input_ranges = std::vector<ConfigRange>{{channels, 48000, 48000, std::nullopt, format}};
  }
  FakeLayer layer;
};

TEST_F(EngineTest, BlockSizeComesFromTheReportedBuffer) {
  struct Case {
    std::optional<BufferRange> range;
    std::optional<std::uint32_t> requested;
    std::uint32_t block;
  };
  // A fixed buffer of 8 is raised to a block of 16 and one of 2048 is lowered to 1024. With no
  // range, or a wide range and no request, the block is 1024; a request for 256 within the range
  // is taken as it is.
  const Case cases[] = {{BufferRange{8, 8}, std::nullopt, 16},
                        {BufferRange{2048, 2048}, std::nullopt, 1024},
                        {std::nullopt, std::nullopt, 1024},
                        {BufferRange{64, 2048}, 256u, 256},
                        {BufferRange{64, 2048}, std::nullopt, 1024}};
  for (const auto& c : cases) {
    system(Format::F32, c.range);
    // BLOCK_SIZE is global and keeps its value between starts. No case expects 7, so the check
    // passes only if this start wrote the value.
    plugin::BLOCK_SIZE.store(7);
    auto engine = start({}, c.requested);
    ASSERT_TRUE(engine.ok()) << engine.error().chain();
    EXPECT_EQ(plugin::BLOCK_SIZE.load(), c.block);
    EXPECT_EQ(engine->stats->block_size.load(), c.block);
  }
}

TEST_F(EngineTest, DescribesTheDeviceAndPlaysInItsFormat) {
  auto device = system(Format::I16, BufferRange{128, 128});
  // The third field is the master level in decibels: 10^(-6/20) is about 0.501, the gain checked
  // below. The last field asks for an input; false leaves its state Off.
  auto engine = start({nullptr, 0, -6.0f, false});
  ASSERT_TRUE(engine.ok()) << engine.error().chain();
  EXPECT_EQ(engine->host, kDriver);
  EXPECT_EQ(engine->device, "system");
  EXPECT_EQ(engine->format, "I16");
  EXPECT_EQ(engine->buffer, 128u);
  EXPECT_EQ(engine->sample_rate, 48000u);
  EXPECT_EQ(engine->channels, 2);
  EXPECT_EQ(engine->input_status.state, InputState::Off);
  EXPECT_NEAR(engine->stats->master_gain.load(), 0.501f, 0.001f);
  EXPECT_EQ(engine->stats->limiter_min_gain.load(), 1.0f);

  ASSERT_EQ(device->streams.size(), 1u);
  auto& stream = *device->streams[0];
  EXPECT_TRUE(stream.playing);
  // No buffer size was requested, so the stream is opened without one, even though engine->buffer
  // reports the 128 taken from the device's range.
  EXPECT_EQ(stream.config, (StreamConfig{2, 48000, std::nullopt}));
  // The callback's sample type must follow the device format; render<std::int16_t>() below would
  // throw on any other type.
  ASSERT_TRUE(std::holds_alternative<platform::audio::DataCallback<std::int16_t>>(*stream.output));

  // The render plays what the host sends: a constant instrument on slot 1 reaches both outputs.
  auto processor = std::make_unique<FakeProcessor>();
  processor->level = 0.25f;
  ASSERT_TRUE(engine->commands->push(SetInstrument{0, std::move(processor)}));
  // The first callback picks up the queued command; the remaining ones let the output settle
  // before it is measured.
  for (int i = 0; i < 40; ++i) stream.render<std::int16_t>(2 * 128);
  const auto samples = stream.render<std::int16_t>(2 * 128);
  // 0.25 times the 0.501 master gain would be about 4100 in 16-bit samples. The bound of 1000
  // leaves room for other gains on the way, so the test doesn't pin the exact level.
  EXPECT_GT(samples[0], 1000);
  EXPECT_EQ(samples[0], samples[1]);
  // At least one block for each of the 41 callbacks.
  EXPECT_GE(engine->stats->blocks.load(), 41u);
}

TEST_F(EngineTest, MasterLevelAtOrBelowMinus96IsSilence) {
  system();
  // By the decibel formula -96 would give about 0.000016. The level is cut to exactly zero
  // instead.
  auto engine = start({nullptr, 0, -96.0f, false});
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->stats->master_gain.load(), 0.0f);
}

TEST_F(EngineTest, StopIsIdempotentAndReleasesTheRender) {
  auto device = system();
  auto engine = start();
  ASSERT_TRUE(engine.ok());
  auto processor = std::make_unique<FakeProcessor>();
  const int destroyed = FakeProcessor::destroyed.load();
  ASSERT_TRUE(engine->commands->push(SetInstrument{0, std::move(processor)}));
  // One callback moves the processor from the command queue into the render. The destruction
  // counted after stop() therefore shows that the render itself is gone, not just a queue entry.
  device->streams[0]->render<float>(2 * 64);

  engine->stop();
  // The flag is set by the fake stream's destructor; the record outlives the stream because the
  // device script also holds it.
  EXPECT_TRUE(device->streams[0]->released);
  EXPECT_EQ(FakeProcessor::destroyed.load(), destroyed + 1);
  engine->stop();
  EXPECT_TRUE(device->streams[0]->released);
}

TEST_F(EngineTest, StreamErrorsAreCountedAndTheLastTextKept) {
  auto device = system();
  add_input(*device, 2);
  auto engine = start({nullptr, 0, 0.0f, true});
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->last_stream_error(), "");
  // The input and the output report into the same counter and the same text, so two errors count
  // as 2 and the later one replaces "xrun".
  device->input_stream().error("xrun");
  device->output_stream().error("сервер JACK закрыл соединение");
  EXPECT_EQ(engine->stats->stream_errors.load(), 2u);
  EXPECT_EQ(engine->last_stream_error(), "сервер JACK закрыл соединение");
}

TEST_F(EngineTest, Failures) {
  // No device has been scripted yet. The steps below reuse one device and clear each fault before
  // setting the next, because an earlier fault would hide a later one.
  EXPECT_EQ(start().error().chain(), "нет устройства вывода по умолчанию");
  auto device = system(Format::U16);
  EXPECT_EQ(start().error().chain(), "неподдерживаемый формат сэмплов U16");
  device->default_output->format = Format::F32;
  device->build_error = "занято";
  EXPECT_EQ(start().error().chain(), "занято");
  // Building comes before playing, so the build error has to go before the play error can be
  // reached.
  device->build_error.reset();
  device->play_error = "не идёт";
  EXPECT_EQ(start().error().chain(), "не удалось запустить аудиопоток: не идёт");
  // The stream had already been built when play() failed, so start must destroy it on the way out.
  EXPECT_TRUE(device->streams.back()->released);
}

TEST_F(EngineTest, InputOpensOnTheSameDriverDevice) {
  auto device = system();
  add_input(*device, 2);
  auto engine = start({nullptr, 0, 0.0f, true});
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->input_status.state, InputState::Opened);
  EXPECT_EQ(engine->input_status.text, "system · входов 2");
  EXPECT_EQ(engine->stats->input_channels.load(), 2u);
  // One record for the output and one for the input, both on the same device.
  ASSERT_EQ(device->streams.size(), 2u);
  // The reference stays valid after stop(): the device script keeps the record, and no stream is
  // built in between.
  const auto& input = device->input_stream();
  EXPECT_TRUE(input.playing);
  EXPECT_EQ(input.config, (StreamConfig{2, 48000, std::nullopt}));

  engine->stop();
  EXPECT_TRUE(input.released);
}

TEST_F(EngineTest, InputFailuresLeaveTheOutputPlaying) {
  struct Case {
    std::string name;
    std::function<void(engine::testing::FakeDeviceScript&)> script;
    std::string reason;
  };
  // Each script breaks one step of opening the input, from its configuration to play(). The
  // expected reason is the whole status text, so adding context to a message changes these cases.
  const Case cases[] = {
      {"no input config", [](auto&) {}, "у устройства нет входов: нет конфигурации ввода"},
      {"zero channels", [](auto& d) { add_input(d, 0); }, "у устройства нет входов"},
      {"format", [](auto& d) { add_input(d, 2, Format::U8); }, "неподдерживаемый формат входа U8"},
      {"rate",
       [](auto& d) {
         // The input must run at the output's 48000 Hz. This device offers 44100 only, in its
         // default as well as its range, so no configuration fits.
         add_input(d, 2);
         d.default_input->sample_rate = 44100;
         d.input_ranges = std::vector<ConfigRange>{{2, 44100, 44100, std::nullopt, Format::F32}};
       },
       "вход не поддерживает 48000 Гц"},
      {"start",
       [](auto& d) {
         // input_play_error affects input streams only; play_error would make the output fail and
         // the whole start with it.
         add_input(d, 2);
         d.input_play_error = "занято";
       },
       "вход не запустился: занято"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = system();
    // The device has to be changed before start, since its configurations and play errors are read
    // while the streams are being opened.
    c.script(*device);
    auto engine = start({nullptr, 0, 0.0f, true});
    ASSERT_TRUE(engine.ok()) << engine.error().chain();
    EXPECT_EQ(engine->input_status.state, InputState::Failed);
    EXPECT_EQ(engine->input_status.text, c.reason);
    EXPECT_EQ(engine->stats->input_channels.load(), 0u);
    EXPECT_TRUE(device->output_stream().playing);
  }
}

TEST_F(EngineTest, InputAtAnotherRateUsesTheMatchingRange) {
  auto device = system();
  add_input(*device, 2);
  device->default_input->sample_rate = 44100;
  // 48000 lies outside the first range and inside 32000 to 96000, so the second is used with its
  // own channel count and format: four channels of I32 rather than the default's two of F32.
  device->input_ranges = std::vector<ConfigRange>{{2, 44100, 44100, std::nullopt, Format::F32},
                                                  {4, 32000, 96000, std::nullopt, Format::I32}};
  auto engine = start({nullptr, 0, 0.0f, true});
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->input_status.text, "system · входов 4");
  EXPECT_TRUE(std::holds_alternative<platform::audio::DataCallback<const std::int32_t>>(*device->input_stream().input));
}

TEST_F(EngineTest, SystemHostTakesTheDefaultCaptureDevice) {
  auto output = output_device("default");
  auto capture = output_device("mic");
  add_input(*capture, 1);
  // The system host has separate devices for playback and capture. With only the output set, the
  // engine still starts and the input reports that no default exists.
  layer.system.default_output = output;
  auto queues = queue::make_midi_queues();
  auto engine = Engine::start({kSystem, "", std::nullopt, std::nullopt}, {nullptr, 0, 0.0f, true},
                              std::move(queues.receivers), queues.stats, layer);
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->input_status.text, "нет устройства ввода по умолчанию");
  engine->stop();

  // A fake host copies its script when it is created, so the new default input reaches only an
  // engine started after this line.
  layer.system.default_input = capture;
  auto more = queue::make_midi_queues();
  engine = Engine::start({kSystem, "", std::nullopt, std::nullopt}, {nullptr, 0, 0.0f, true},
                         std::move(more.receivers), more.stats, layer);
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine->input_status.text, "mic · входов 1");
  EXPECT_EQ(capture->streams.size(), 1u);
}

class InputFeedTest : public ::testing::Test {
 protected:
  // Must be called before drain(), because the ring is null until then. The ring holds
  // INPUT_RING_FRAMES frames of the channels kept, at most 16, which matches what the feed writes.
  InputFeed feed_of(std::size_t channels) {
    ring = std::make_shared<InputRing>(std::min<std::size_t>(channels, 16) * INPUT_RING_FRAMES);
    return InputFeed(channels, ring, stats);
  }
  std::vector<float> drain() {
    std::vector<float> out;
    while (auto s = ring->pop()) out.push_back(*s);
    return out;
  }
  std::shared_ptr<EngineStats> stats = std::make_shared<EngineStats>();
  std::shared_ptr<InputRing> ring;
};

TEST_F(InputFeedTest, ConvertsEverySampleType) {
  auto feed = feed_of(2);
  const std::int16_t i16[] = {-32768, 16384};
  feed.push(std::span<const std::int16_t>(i16));
  // Integers are divided by their full negative range, so 2^30 / 2^31 gives 0.5 and the minimum
  // gives exactly -1. The minimum is written as a subtraction because 2147483648 does not fit in
  // an int.
  const std::int32_t i32[] = {1 << 30, -2147483647 - 1};
  feed.push(std::span<const std::int32_t>(i32));
  // Floating-point input is not clamped: -1.5 goes through unchanged.
  const double f64[] = {0.125, -1.5};
  feed.push(std::span<const double>(f64));
  const float f32[] = {NAN, 0.75f};
  feed.push(std::span<const float>(f32));
  const auto got = drain();
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0], -1.0f);
  EXPECT_EQ(got[1], 0.5f);
  EXPECT_EQ(got[2], 0.5f);
  EXPECT_EQ(got[3], -1.0f);
  EXPECT_EQ(got[4], 0.125f);
  EXPECT_EQ(got[5], -1.5f);
  EXPECT_TRUE(std::isnan(got[6]));  // the render silences it
  EXPECT_EQ(got[7], 0.75f);
  EXPECT_EQ(stats->input_samples_received.load(), 8u);
  EXPECT_EQ(stats->input_samples_lost.load(), 0u);
}

TEST_F(InputFeedTest, AFullRingCountsWhatDidNotFit) {
  auto feed = feed_of(2);
  // 10000 stereo frames are 20000 samples. The ring takes 16384 and the remaining 3616 are lost,
  // while the received counter includes both parts.
  const std::vector<float> slice(2 * 10000, 0.5f);
  feed.push(std::span<const float>(slice));
  EXPECT_EQ(ring->size(), 16384u);
  EXPECT_EQ(stats->input_samples_received.load(), 20000u);
  EXPECT_EQ(stats->input_samples_lost.load(), 3616u);
}

TEST_F(InputFeedTest, KeepsSixteenOfTwentyFourChannels) {
  auto feed = feed_of(24);
  EXPECT_EQ(feed.channels_in_use(), 16u);
  std::vector<float> slice(24 * 3);
  // Each sample holds its own index, so a value shows where it came from. Frames start at 0, 24
  // and 48; the second kept frame begins with 24 and the last kept sample is 48 + 15 = 63.
  for (std::size_t i = 0; i < slice.size(); ++i) slice[i] = static_cast<float>(i);
  feed.push(std::span<const float>(slice));
  const auto got = drain();
  ASSERT_EQ(got.size(), 16u * 3);
  EXPECT_EQ(got[0], 0.0f);
  EXPECT_EQ(got[15], 15.0f);
  EXPECT_EQ(got[16], 24.0f);
  EXPECT_EQ(got[47], 63.0f);
  // Received counts all 24 channels of the 3 frames. The channels left out are not counted as
  // lost; that counter is for samples the ring had no room for.
  EXPECT_EQ(stats->input_samples_received.load(), 72u);
  EXPECT_EQ(stats->input_samples_lost.load(), 0u);
}

TEST(StreamErrorText, KeepsTheLastTextCut) {
  StreamErrorText text;
  EXPECT_EQ(text.last(), "");
  text.record("first");
  text.record("second");
  EXPECT_EQ(text.last(), "second");
  text.record(std::string(1000, 'x'));
  // Texts are cut to 255 characters, and a new text replaces the old one completely.
  EXPECT_EQ(text.last(), std::string(255, 'x'));
}

}  // namespace
}  // namespace engine::audio

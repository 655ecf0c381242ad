#include "host/offline_engine.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/plugin.h"
#include "engine/queue.h"
#include "engine/tests/fake_audio_layer.h"
#include "host/log.h"

namespace kelvane::run {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds, for at most 20 s (the machine may be busy).
template <typename F>
bool eventually(F condition) {
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(OfflineEngine, RendersBuffersOnItsOwnUntilStopped) {
  const auto block_size = engine::plugin::BLOCK_SIZE.load();  // shared with the other tests of this program
  EngineRequest request;
  request.audio.sample_rate = 96000;
  request.master_db = -6.0f;
  request.input = true;
  auto started = offline_engine()(std::move(request));
  ASSERT_TRUE(started.ok()) << started.error().chain();
  EXPECT_EQ(started->sample_rate, 96000u);
  EXPECT_EQ(started->buffer, OFFLINE_BUFFER);
  EXPECT_EQ(started->engine->output_channels(), 2u);
  EXPECT_EQ(started->input, StartedEngine::Input::Failed);
  EXPECT_EQ(engine::plugin::BLOCK_SIZE.load(), OFFLINE_BUFFER);
  EXPECT_NEAR(started->stats->master_gain.load(), 0.501f, 0.001f);

  const auto& stats = *started->stats;
  ASSERT_TRUE(eventually([&] { return stats.blocks.load() >= 8; }));
  EXPECT_EQ(stats.frames.load() % OFFLINE_BUFFER, 0u);

  started->engine->stop();
  const auto blocks = stats.blocks.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(stats.blocks.load(), blocks);
  EXPECT_EQ(started->engine->last_stream_error(), "");
  engine::plugin::BLOCK_SIZE.store(block_size);
}

// Buffers taken on time, late by less than the most owed (each still at the time it was due, the owed ones at
// once), and later still (the schedule moves up, the buffers before it skipped).
TEST(BufferSchedule, LateBuffersAreTakenAtTheirTimesUpToTheMostOwed) {
  using Clock = BufferSchedule::Clock;
  const std::chrono::microseconds period(5000);
  const Clock::time_point start{std::chrono::seconds(100)};
  struct Case {
    const char* name;
    int late_by;  // periods past the next buffer's time when the thread wakes
    std::vector<int> taken;  // the buffers' times taken at that wake-up, in periods from the start
  };
  const Case cases[] = {
      {"on time", 0, {1}},
      {"three periods late", 3, {1, 2, 3, 4}},
      {"the most owed", BufferSchedule::MOST_OWED, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"beyond the most owed", 20, {13, 14, 15, 16, 17, 18, 19, 20, 21}},
  };
  for (const auto& c : cases) {
    BufferSchedule schedule(period, start);
    ASSERT_EQ(schedule.take(start), start) << c.name;
    const Clock::time_point woke = schedule.next() + c.late_by * period;
    std::vector<int> taken;
    // The thread renders without sleeping while the next buffer is already due.
    while (schedule.next() <= woke) taken.push_back(static_cast<int>((schedule.take(woke) - start) / period));
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(schedule.next(), woke + period) << c.name;
  }
}

bool said(const std::string& message) {
  const auto all = messages();
  return std::find(all.begin(), all.end(), message) != all.end();
}

EngineRequest request_for(const std::string& host, const std::string& device = "") {
  EngineRequest request;
  request.audio.host = host;
  request.audio.device = device;
  request.audio.input = false;
  auto queues = engine::queue::make_midi_queues();
  request.queues = std::move(queues.receivers);
  request.midi_stats = queues.stats;
  return request;
}

// A host with output devices plays through the project's device; one that offers none at all (a machine without a
// sound device) plays without sound and says so; a device not among those offered stays the device's error, and
// so does a host that can neither list its devices nor name a default one.
TEST(DeviceOrSilence, OnlyAHostWithoutAnyOutputDevicePlaysWithoutSound) {
  const auto block_size = engine::plugin::BLOCK_SIZE.load();  // shared with the other tests of this program
  using engine::testing::kSystem;
  const std::string silence = "Нет звуковых устройств (" + kSystem + ") — работаю без звука";
  engine::testing::FakeLayer layer;
  const auto card = engine::testing::output_device("Карта");
  layer.system.default_output = card;

  layer.system.devices = engine::testing::DeviceScripts{card};
  auto played = device_or_silence_engine(layer)(request_for(kSystem));
  ASSERT_TRUE(played.ok()) << played.error().chain();
  EXPECT_EQ(played->host, kSystem);
  EXPECT_EQ(played->device, "Карта");
  EXPECT_TRUE(card->output_stream().playing);
  played->engine->stop();
  EXPECT_FALSE(said(silence));

  const auto missing = device_or_silence_engine(layer)(request_for(kSystem, "Нет такой"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().chain(), device_engine(layer)(request_for(kSystem, "Нет такой")).error().chain());
  EXPECT_FALSE(said(silence));

  // A host that cannot list its devices is asked for its default one.
  layer.system.devices = std::nullopt;
  auto unlisted = device_or_silence_engine(layer)(request_for(kSystem));
  ASSERT_TRUE(unlisted.ok()) << unlisted.error().chain();
  EXPECT_EQ(unlisted->device, "Карта");
  unlisted->engine->stop();
  layer.system.default_output = nullptr;
  const auto none = device_or_silence_engine(layer)(request_for(kSystem));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().chain(), device_engine(layer)(request_for(kSystem)).error().chain());
  EXPECT_FALSE(said(silence));

  layer.system.devices = engine::testing::DeviceScripts{};
  auto silent = device_or_silence_engine(layer)(request_for(kSystem));
  ASSERT_TRUE(silent.ok()) << silent.error().chain();
  EXPECT_TRUE(said(silence));
  EXPECT_EQ(silent->host, "нет устройства");
  EXPECT_EQ(silent->device, "без звука");
  EXPECT_EQ(silent->buffer, OFFLINE_BUFFER);
  const auto& stats = *silent->stats;
  ASSERT_TRUE(eventually([&] { return stats.blocks.load() >= 8; }));
  silent->engine->stop();
  engine::plugin::BLOCK_SIZE.store(block_size);
}

}  // namespace
}  // namespace kelvane::run

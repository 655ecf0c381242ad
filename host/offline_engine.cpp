/*
 * Runs the audio engine without a device: a thread renders buffers at the pace of real time and
 * discards the samples. offline_engine builds the render from the request and returns it with its
 * statistics and rings. The other two starters choose between the device engine and this one, the
 * first by whether the settings resolve to a device, the second by whether the host lists any
 * output device.
 */
#include "host/offline_engine.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/backend.h"
#include "engine/plugin.h"
#include "engine/render.h"
#include "host/log.h"
#include "platform/audio_device.h"
#include "platform/thread.h"

namespace kelvane::run {
namespace {

constexpr std::uint32_t kChannels = 2;

class OfflineEngine final : public AudioEngine {
 public:
  // The thread starts in the last initializer, and thread_ must stay the last member, because play
  // uses the members before it at once. The period is multiplied out in 64 bits before dividing:
  // 480 frames at 48000 Hz would give 10,000,000 ns.
  OfflineEngine(engine::audio::Render::Setup setup, std::uint32_t sample_rate)
      : render_(std::move(setup)),
        period_(std::chrono::nanoseconds(std::uint64_t{OFFLINE_BUFFER} * 1'000'000'000u / sample_rate)),
        thread_([this] { play(); }) {}
  // Destroying a thread that is still joinable would end the program, so it is joined first.
  ~OfflineEngine() override { stop(); }

  std::uint32_t output_channels() const override { return kChannels; }
  void stop() override {
    // The flag is read once per buffer, so a stop waits for the current render and the sleep after
    // it. A second call finds nothing to join.
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::string last_stream_error() const override { return {}; }

 private:
  // Each buffer is stamped with the time it was due, as a device states its buffers' times: the render counts a
  // missed buffer only where the schedule skipped some. The thread is scheduled as a device's audio thread is.
  void play() {
    platform::set_thread_name("offline-audio");
    (void)platform::set_realtime_priority();
    // Allocated once, ahead of the loop, with one sample per channel for each frame.
    std::vector<float> buffer(std::size_t{OFFLINE_BUFFER} * kChannels);
    BufferSchedule schedule(period_, BufferSchedule::Clock::now());
    while (!stopping_.load()) {
      const auto due = schedule.take(BufferSchedule::Clock::now());
      const auto due_us = std::chrono::duration_cast<std::chrono::microseconds>(due.time_since_epoch()).count();
      platform::audio::set_slice_time_us(static_cast<std::uint64_t>(due_us));
      render_.render(std::span<float>(buffer));
      // Sleeping until a point in time, not for a duration, keeps the time spent rendering from
      // adding up as drift.
      std::this_thread::sleep_until(schedule.next());
    }
    platform::audio::set_slice_time_us(0);
  }

  engine::audio::Render render_;
  std::chrono::nanoseconds period_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

EngineStarter offline_engine() {
  return [](EngineRequest request) -> common::Result<StartedEngine> {
    const std::uint32_t sample_rate = request.audio.sample_rate.value_or(48000);
    // A value shared beyond this engine, stored before the render is built and its thread starts.
    engine::plugin::BLOCK_SIZE.store(OFFLINE_BUFFER);
    StartedEngine started;
    started.stats = std::make_shared<engine::audio::EngineStats>();
    started.stats->master_gain.store(engine::audio::master_gain_from_db(request.master_db));
    started.stats->block_size.store(OFFLINE_BUFFER);
    engine::audio::EngineRings rings;
    started.commands = rings.commands;
    started.garbage = rings.garbage;
    engine::audio::Render::Setup setup;
    setup.sample_rate = sample_rate;
    setup.channels = kChannels;
    // Pair 0 becomes 1, while UINT32_MAX passes unchanged, since adding 1 would wrap it to 0.
    setup.master_pair = request.master_pair == UINT32_MAX ? UINT32_MAX : request.master_pair + 1;
    setup.chunk_size = OFFLINE_BUFFER;
    setup.midi = std::move(request.queues);
    setup.midi_stats = std::move(request.midi_stats);
    setup.stats = started.stats;
    setup.routes = std::move(request.routes);
    setup.rings = rings;
    // Construction starts rendering, so the setup and the starting statistics must be complete by
    // now.
    started.engine = std::make_unique<OfflineEngine>(std::move(setup), sample_rate);
    started.host = "нет устройства";
    started.device = "без звука";
    started.sample_rate = sample_rate;
    started.buffer = OFFLINE_BUFFER;
    started.channels = kChannels;
    // A requested input does not stop the start; it is only reported as failed.
    if (request.input) {
      started.input = StartedEngine::Input::Failed;
      started.input_text = "нет устройства";
    }
    return started;
  };
}

EngineStarter device_or_offline_engine() {
  return [](EngineRequest request) -> common::Result<StartedEngine> {
    const engine::backend::AudioSettings settings{request.audio.host, request.audio.device,
                                                  request.audio.sample_rate, request.audio.buffer_size};
    const auto device = engine::backend::resolve(settings);
    // Silence replaces only a device that does not resolve; an error from the device engine itself
    // goes to the caller.
    if (device.ok()) return device_engine()(std::move(request));
    say(fmt::format("Звуковое устройство не найдено ({}) — работаю без звука", device.error().chain()));
    return offline_engine()(std::move(request));
  };
}

EngineStarter device_or_silence_engine(const platform::audio::DeviceLayer& layer) {
  // The layer is captured by reference and must outlive the returned starter.
  return [&layer](EngineRequest request) -> common::Result<StartedEngine> {
    const auto devices = engine::backend::output_devices(request.audio.host, layer);
    // A failed listing also goes to the device engine; only a list that was read and is empty
    // leads to silence.
    if (!devices.ok() || !devices->empty()) return device_engine(layer)(std::move(request));
    say(fmt::format("Нет звуковых устройств ({}) — работаю без звука", request.audio.host));
    return offline_engine()(std::move(request));
  };
}

}  // namespace kelvane::run

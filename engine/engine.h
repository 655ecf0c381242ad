#pragma once
// Engine start and stop: the project's audio settings and mix set-up become a render playing on a device.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_input.h"
#include "engine/backend.h"
#include "engine/command.h"
#include "engine/queue.h"
#include "engine/stats.h"
#include "engine/stream_errors.h"

namespace engine::audio {

struct EngineSetup {
  RoutesPtr routes;
  // Device channel pair of the master, counted from 0.
  std::uint32_t master_pair = 0;
  // Initial master gain in dB: silence at −96 or lower.
  float master_db = 0.0f;
  bool input = false;
};

class Engine {
 public:
  // Selects the device, builds the render and starts the streams. `queues` are the 16 MIDI queues' consumer ends in
  // port order. Sets plugin::BLOCK_SIZE before it returns.
  static common::Result<Engine> start(const backend::AudioSettings& settings, EngineSetup setup,
                                      std::vector<queue::MidiReceiver> queues,
                                      std::shared_ptr<queue::MidiInStats> midi_stats,
                                      const platform::audio::DeviceLayer& layer = platform::audio::system_layer());

  Engine(Engine&&) = default;
  Engine& operator=(Engine&&) = default;
  ~Engine() { stop(); }

  // Halts and releases the output stream (and with it the render), then the input stream. Again: nothing.
  void stop();

  // The text of the last stream error the device reported (their count is stats->stream_errors).
  std::string last_stream_error() const { return errors_->last(); }

  InputStatus input_status;
  std::string host;
  std::string device;
  std::string format;
  std::optional<std::uint32_t> buffer;  // the reported buffer size; none = the device's default
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::shared_ptr<EngineStats> stats;
  std::shared_ptr<CommandRing> commands;
  std::shared_ptr<GarbageRing> garbage;

 private:
  Engine() = default;

  std::unique_ptr<platform::audio::Stream> output_;
  std::unique_ptr<platform::audio::Stream> input_;
  std::shared_ptr<StreamErrorText> errors_;
};

// Frames per plug-in call for a reported buffer size: a fixed size clamped to 16..1024, else 1024.
std::uint32_t block_size_for(std::optional<std::uint32_t> reported);

}  // namespace engine::audio

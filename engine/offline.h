#pragma once
// Offline render harness: drives the engine's real render entry without a device, for tests, benchmarks and
// anything else that needs engine output in memory (plug-in checks, players, self-test).
//
//   engine::offline::OfflineRender r({.buffer_frames = 256, .format = SampleFormat::I16});
//   r.send(engine::audio::SetInstrument{0, std::move(processor)});   // commands as the host sends them
//   r.midi(engine::queue::KEYBOARD_PORT).send({r.time_at_offset(10), {14, 0x90, 60, 100}});
//   r.render_block();                                                // one device buffer
//   float x = r.sample(10, 0);                                       // frame 10, channel 0, as −1..1
//   auto garbage = r.collect_garbage();                              // what the render gave back
//
// Time: with `manual_clock` (the default) the harness installs an engine::clock::ManualClock. Each render_block
// is a callback at now() and then advances the clock by exactly one buffer, as a punctual device would; tests may
// move the clock themselves (clock().advance) to simulate late callbacks. Only one manual clock may exist at a
// time. Without it, the monotonic clock is used.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/clock.h"
#include "engine/command.h"
#include "engine/queue.h"
#include "engine/render.h"
#include "engine/sample_format.h"
#include "engine/stats.h"

namespace engine::offline {

struct Options {
  double sample_rate = 48000.0;
  std::size_t channels = 2;
  // Frames per device buffer.
  std::size_t buffer_frames = 256;
  audio::SampleFormat format = audio::SampleFormat::F32;
  // Frames per plug-in call (the engine's BLOCK_SIZE), 1..1024.
  std::size_t chunk_size = 1024;
  // Pool workers; 0 runs every strip on the rendering thread.
  std::size_t workers = 0;
  std::uint32_t master_pair = 1;
  // Linear master gain at start.
  float master_gain = 1.0f;
  // Sound-card input channels; the input ring is then available through input().
  std::size_t input_channels = 0;
  bool manual_clock = true;
  std::uint64_t start_us = 1'000'000;
};

class OfflineRender {
 public:
  explicit OfflineRender(Options options = {});
  ~OfflineRender();

  // Control side: the producer end of MIDI event queue 0-15, engine commands and returned garbage.
  queue::MidiSender& midi(std::size_t queue) { return queues_.senders.at(queue); }
  // Pushes a command into the command ring; false when the ring is full.
  bool send(audio::Command command);
  std::vector<audio::Garbage> collect_garbage();

  audio::EngineStats& stats() { return *stats_; }
  queue::MidiInStats& midi_stats() { return *queues_.stats; }
  // The sound-card input ring (interleaved), present when input_channels > 0.
  audio::InputRing* input() { return input_.get(); }
  const audio::Render& render() const { return *render_; }

  // The manual clock (null without one), its time, and the stamp that lands on `offset` of the next buffer.
  clock::ManualClock* clock() { return clock_ ? &*clock_ : nullptr; }
  std::uint64_t now() const;
  std::uint64_t time_at_offset(std::uint32_t offset) const;
  // The device buffer's duration in whole microseconds, as the render computes it.
  std::uint64_t buffer_us() const;

  // Renders one device buffer in the chosen format, then advances the manual clock by one buffer.
  void render_block();
  // Renders into a caller's buffer of any length (for odd buffer sizes); does not move the clock.
  template <typename Sample>
  void render_into(std::span<Sample> buffer) {
    render_->render(buffer);
  }

  // The last buffer: sample of frame f, channel c scaled to −1..1, and the raw buffer of its format.
  float sample(std::size_t frame, std::size_t channel) const;
  std::span<const float> f32() const { return f32_; }
  std::span<const double> f64() const { return f64_; }
  std::span<const std::int32_t> i32() const { return i32_; }
  std::span<const std::int16_t> i16() const { return i16_; }
  const Options& options() const { return options_; }

 private:
  Options options_;
  std::optional<clock::ManualClock> clock_;
  queue::MidiQueues queues_;
  std::shared_ptr<audio::EngineStats> stats_;
  audio::EngineRings rings_;
  std::shared_ptr<audio::InputRing> input_;
  std::unique_ptr<audio::Render> render_;
  std::vector<float> f32_;
  std::vector<double> f64_;
  std::vector<std::int32_t> i32_;
  std::vector<std::int16_t> i16_;
};

}  // namespace engine::offline

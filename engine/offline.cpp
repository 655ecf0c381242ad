/*
 * Runs the render on buffers held in memory. The constructor fills the same Render::Setup the live
 * engine uses and sizes just the buffer of the chosen format, so the other raw views stay empty.
 * Commands and MIDI go in before render_block, which overwrites that buffer; sample() and
 * collect_garbage() then read the outcome.
 */
#include "engine/offline.h"

#include "engine/pool.h"

namespace engine::offline {

OfflineRender::OfflineRender(Options options)
    : options_(options),
      queues_(queue::make_midi_queues()),
      stats_(std::make_shared<audio::EngineStats>()) {
  // Installed before the render and its workers exist, and kept until they are gone.
  if (options_.manual_clock) clock_.emplace(options_.start_us);
  stats_->master_gain.store(options_.master_gain);
  stats_->block_size.store(static_cast<std::uint32_t>(options_.chunk_size));
  stats_->input_channels.store(static_cast<std::uint32_t>(options_.input_channels));

  audio::Render::Setup setup;
  setup.sample_rate = options_.sample_rate;
  setup.channels = options_.channels;
  // Goes to the render as it is, so it counts from 1, unlike EngineSetup::master_pair.
  setup.master_pair = options_.master_pair;
  setup.chunk_size = options_.chunk_size;
  setup.midi = queues_.receivers;
  setup.midi_stats = queues_.stats;
  setup.stats = stats_;
  setup.rings = rings_;
  if (options_.workers > 0) setup.pool = std::make_unique<pool::Pool>(options_.workers);
  if (options_.input_channels > 0) {
    // Room for four of the largest blocks, interleaved: 2 · 4 · 1024 = 8192 samples for stereo.
    input_ = std::make_shared<audio::InputRing>(options_.input_channels * 4 * plugin::MAX_BLOCK_SIZE);
    setup.input_channels = options_.input_channels;
    setup.input = input_;
  }
  render_ = std::make_unique<audio::Render>(std::move(setup));

  const std::size_t samples = options_.buffer_frames * options_.channels;
  switch (options_.format) {
    case audio::SampleFormat::F32: f32_.assign(samples, 0.0f); break;
    case audio::SampleFormat::F64: f64_.assign(samples, 0.0); break;
    case audio::SampleFormat::I32: i32_.assign(samples, 0); break;
    case audio::SampleFormat::I16: i16_.assign(samples, 0); break;
  }
}

OfflineRender::~OfflineRender() {
  // Stop the workers before the clock goes.
  render_.reset();
}

bool OfflineRender::send(audio::Command command) { return rings_.commands->push(std::move(command)); }

// Drains the ring, so destroying what the render gave back falls to the caller.
std::vector<audio::Garbage> OfflineRender::collect_garbage() {
  std::vector<audio::Garbage> out;
  while (auto g = rings_.garbage->pop()) out.push_back(std::move(*g));
  return out;
}

std::uint64_t OfflineRender::now() const { return clock_ ? clock_->now() : clock::now_us(); }

// Truncates: 256 frames at 48000 Hz last 5333 µs. The minimum of 1 makes the manual clock move
// with every block.
std::uint64_t OfflineRender::buffer_us() const {
  const auto d = static_cast<std::uint64_t>(static_cast<double>(options_.buffer_frames) * 1'000'000.0 /
                                            options_.sample_rate);
  return d > 0 ? d : 1;
}

std::uint64_t OfflineRender::time_at_offset(std::uint32_t offset) const {
  // The next callback happens at now(); its buffer started one duration earlier.
  const std::uint64_t d = buffer_us();
  // Keeps the unsigned subtraction from wrapping when the clock reads less than one buffer.
  const std::uint64_t start = now() > d ? now() - d : 0;
  if (offset == 0) return start;
  // Rounds up so that converting back with truncation returns the same frame. Offset 10 of 256
  // frames over 5333 µs is 208.3 µs: 209 maps back to frame 10, while 208 would give 9.
  // buffer_frames must not be 0.
  return start + (static_cast<std::uint64_t>(offset) * d + options_.buffer_frames - 1) / options_.buffer_frames;
}

void OfflineRender::render_block() {
  switch (options_.format) {
    case audio::SampleFormat::F32: render_->render(std::span<float>(f32_)); break;
    case audio::SampleFormat::F64: render_->render(std::span<double>(f64_)); break;
    case audio::SampleFormat::I32: render_->render(std::span<std::int32_t>(i32_)); break;
    case audio::SampleFormat::I16: render_->render(std::span<std::int16_t>(i16_)); break;
  }
  if (clock_) clock_->advance(buffer_us());
}

// An index past the buffer throws from at(), but a channel that is too large can land in a later
// frame: channel 2 of stereo frame 0 is channel 0 of frame 1. Integer samples are divided by their
// negative full scale, so −32768 gives −1 and 16384 gives 0.5.
float OfflineRender::sample(std::size_t frame, std::size_t channel) const {
  const std::size_t i = frame * options_.channels + channel;
  switch (options_.format) {
    case audio::SampleFormat::F32: return f32_.at(i);
    case audio::SampleFormat::F64: return static_cast<float>(f64_.at(i));
    case audio::SampleFormat::I32: return static_cast<float>(i32_.at(i) / 2147483648.0);
    case audio::SampleFormat::I16: return static_cast<float>(i16_.at(i) / 32768.0);
  }
  return 0.0f;
}

}  // namespace engine::offline

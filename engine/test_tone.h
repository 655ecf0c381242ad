#pragma once
// The test tone: a plain sine on one channel pair of an output device, with counters of how the device calls back.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "engine/backend.h"

namespace engine::backend {

// Written by the stream's callbacks, read by anyone.
struct SineStats {
  std::atomic<std::uint64_t> callbacks{0};
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> errors{0};
  std::atomic<std::uint32_t> min_block{std::numeric_limits<std::uint32_t>::max()};
  std::atomic<std::uint32_t> max_block{0};
  std::atomic<std::uint32_t> peak_bits{0};  // the peak's float bit pattern; never negative

  float peak() const;
};

// The playing tone; dropping it stops the stream and releases the device.
struct SineStream {
  std::unique_ptr<platform::audio::Stream> stream;
  std::string host;
  std::string device;
  std::string format;
  std::optional<std::uint32_t> buffer;  // the reported buffer size; none = the device's default
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::shared_ptr<SineStats> stats;
};

// The tone's generator: one instance per stream, run by the data callback.
class SineTone {
 public:
  SineTone(std::uint16_t channels, std::uint64_t pair, float frequency, float amplitude, std::uint32_t sample_rate,
           std::shared_ptr<SineStats> stats);

  // Fills one interleaved slice in the device's sample type.
  template <typename T>
  void fill(std::span<T> samples);

 private:
  std::uint32_t channels_;
  std::uint32_t offset_;
  float phase_ = 0.0f;
  float increment_;
  float amplitude_;
  std::shared_ptr<SineStats> stats_;
};

// Frequency in Hz (0 up to below half the rate), amplitude linear (clamped to 0..1), pair counted from 0.
common::Result<SineStream> start_sine(const AudioSettings& settings, float frequency, float amplitude,
                                      std::uint64_t pair, const DeviceLayer& layer = platform::audio::system_layer());

}  // namespace engine::backend

#pragma once
// The master stage: effect chain, smoothed master gain, peak limiter, meters, output to the master pair.

#include <cstddef>
#include <span>
#include <vector>

#include "engine/effect_chain.h"
#include "engine/stats.h"

namespace engine::audio {

// The limiter's ceiling: no master output sample exceeds it (about −0.3 dBFS).
inline constexpr float LIMITER_CEILING = 0.966f;

struct Master {
  Master(float gain, double sample_rate);

  // Per block: clears the block's extremes.
  void start_block();
  // One chunk of n samples from the master buffers into the device channel buffers, beginning at `first`.
  void process_chunk(ControlBlock& control, std::size_t n, float target_gain, bool limiter_on,
                     std::span<float* const> device, std::size_t first);
  // Per block: raises the master peaks, stores RMS and lowers the limiter minimum in the stats.
  void publish(EngineStats& stats) const;

  EffectChain effects;
  std::vector<float> left;
  std::vector<float> right;
  float gain;
  float limiter_gain = 1.0f;
  float mean_square_left = 0.0f;
  float mean_square_right = 0.0f;
  float gain_smoothing;
  float limiter_release;
  float level_averaging;
  // This block's extremes.
  float peak_left = 0.0f;
  float peak_right = 0.0f;
  float min_limiter_gain = 1.0f;
};

}  // namespace engine::audio

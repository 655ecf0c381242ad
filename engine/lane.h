#pragma once
// A mixer lane: delay compensation, smoothed volume, pan, mute and solo, meters, and its output to a device
// pair or the master.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/stats.h"

namespace engine::audio {

inline constexpr std::size_t WORK_SAMPLES = 1024;
inline constexpr std::size_t DELAY_LINE = 32768;
inline constexpr std::uint32_t MAX_DELAY = 16384;
// Floats of a lane's two delay lines.
inline constexpr std::size_t LANE_DELAY_MEMORY = 2 * DELAY_LINE;
// Gains above this still sound (a lane fading out).
inline constexpr float AUDIBLE_GAIN = 0.00001f;

// Smoothing coefficient 1 − e^(−1/(seconds · rate)).
float smoothing(double seconds, double sample_rate);

// The level meters' one-pole average of the squared signal over a chunk in closed form: after the n samples x of a
// chunk the average is decay[n] · before + Σ weight[WORK_SAMPLES − n + i] · x[i]², with no chain from sample to
// sample.
struct LevelAverage {
  explicit LevelAverage(float coefficient);
  float coefficient;
  std::array<float, WORK_SAMPLES + 1> decay;
  std::array<float, WORK_SAMPLES> weight;
};

// What finishing a lane mixes into, for one chunk.
struct MixContext {
  float* master_left;
  float* master_right;
  // One work buffer per device channel.
  std::span<float* const> device;
  std::size_t frames;
  float gain_smoothing;
  const LevelAverage* level_average;
  bool any_solo;
};

class Lane {
 public:
  // Delay lines of its own.
  Lane();
  // Delay lines in `delay_memory`: LANE_DELAY_MEMORY zeroed floats that outlive the lane.
  explicit Lane(std::span<float> delay_memory);
  Lane(Lane&&) = default;
  Lane& operator=(Lane&&) = default;
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Delays, applies gains, meters and adds the lane's chunk to its output.
  void finish(ControlBlock& control, const MixContext& mix);

  void set_delay(std::uint32_t samples) { delay_ = samples < MAX_DELAY ? samples : MAX_DELAY; }
  std::uint32_t delay() const { return delay_; }
  // Whether either smoothed gain still sounds.
  bool fading() const { return gain_left_ > AUDIBLE_GAIN || gain_right_ > AUDIBLE_GAIN; }
  void zero(std::size_t frames);

  float* left() { return left_.data(); }
  float* right() { return right_.data(); }

 private:
  std::vector<float> left_ = std::vector<float>(WORK_SAMPLES, 0.0f);
  std::vector<float> right_ = std::vector<float>(WORK_SAMPLES, 0.0f);
  std::vector<float> own_delay_;  // when no memory was given
  std::span<float> delay_left_;
  std::span<float> delay_right_;
  std::uint64_t position_ = 0;
  std::uint32_t delay_ = 0;
  float gain_left_ = 0.0f;
  float gain_right_ = 0.0f;
  // The volume last read and its gain: pow only when it changes.
  float volume_db_ = -1000.0f;
  float volume_ = 0.0f;
  float mean_square_left_ = 0.0f;
  float mean_square_right_ = 0.0f;
};

}  // namespace engine::audio

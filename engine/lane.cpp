/*
 * Takes a lane's stereo chunk from its work buffers to the mix. Lane::finish delays the chunk,
 * works out target gains from the control block, applies them while metering, and adds the result
 * to a device pair or the master. Gains, mean squares and the delay position carry over from chunk
 * to chunk, so chunks have to be finished in order. Metering has two routes that compute the same
 * average: a closed form for steady gains, using the LevelAverage tables, and a sample-by-sample
 * recursion while gains move.
 */
#include "engine/lane.h"

#include <algorithm>
#include <cmath>

namespace engine::audio {

// The result is the share of the remaining distance covered per sample, so after `seconds` about
// 37% (1/e) of a step is left. For 0.015 s at 48000 Hz that is 720 samples and a coefficient of
// about 0.00139.
float smoothing(double seconds, double sample_rate) {
  return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * sample_rate)));
}

// Unrolls m += (x² − m) · c. The weights are aligned to the end of the table, where the last one
// is c itself, so a chunk of n samples uses the last n. With c = 0.5 and two samples of 1, the
// weights 0.25 and 0.5 give 0.75, as the recursion does (0.5, then 0.75).
LevelAverage::LevelAverage(float c) : coefficient(c) {
  const double keep = 1.0 - static_cast<double>(c);
  for (std::size_t k = 0; k <= WORK_SAMPLES; ++k) decay[k] = static_cast<float>(std::pow(keep, static_cast<double>(k)));
  for (std::size_t j = 0; j < WORK_SAMPLES; ++j) {
    weight[j] = static_cast<float>(c * std::pow(keep, static_cast<double>(WORK_SAMPLES - 1 - j)));
  }
}

namespace {

// A smoothed gain this close to its target takes it (a step 74 dB down: inaudible). The float recursion stalls about
// 2e-5 short of a target near 1, and a lane at its target runs the steady path.
constexpr float GAIN_SNAP = 2e-4f;

// Partial sums and maxima side by side, so that no sample waits on the one before it.
constexpr std::size_t WAYS = 8;

struct Meter {
  float peak = 0.0f;
  float weighted_squares = 0.0f;
};

// Scales `x` by a steady gain and meters it: its peak (a NaN sample never wins) and Σ weight[i] · x[i]².
Meter scale_and_meter(float* x, std::size_t n, float gain, const float* weight) {
  std::array<float, WAYS> peak{};
  std::array<float, WAYS> sum{};
  std::size_t i = 0;
  for (; i + WAYS <= n; i += WAYS) {
    for (std::size_t k = 0; k < WAYS; ++k) {
      const float y = x[i + k] * gain;
      x[i + k] = y;
      const float m = std::fabs(y);
      // A NaN makes the comparison false, which keeps the old peak.
      peak[k] = peak[k] < m ? m : peak[k];
      sum[k] += weight[i + k] * y * y;
    }
  }
  // The remainder, fewer than WAYS samples, goes into slot 0: of 20 samples, 16 take the loop
  // above and 4 come here.
  for (; i < n; ++i) {
    const float y = x[i] * gain;
    x[i] = y;
    peak[0] = std::max(peak[0], std::fabs(y));
    sum[0] += weight[i] * y * y;
  }
  Meter meter;
  for (std::size_t k = 0; k < WAYS; ++k) {
    meter.peak = std::max(meter.peak, peak[k]);
    meter.weighted_squares += sum[k];
  }
  return meter;
}

}  // namespace

// The spans point into the vector's heap storage, which a move hands over intact, so the defaulted
// move keeps them valid. A copied lane would still point at the source's lines.
Lane::Lane() : own_delay_(LANE_DELAY_MEMORY, 0.0f) {
  delay_left_ = std::span<float>(own_delay_).first(DELAY_LINE);
  delay_right_ = std::span<float>(own_delay_).subspan(DELAY_LINE, DELAY_LINE);
}

Lane::Lane(std::span<float> delay_memory)
    : delay_left_(delay_memory.first(DELAY_LINE)), delay_right_(delay_memory.subspan(DELAY_LINE, DELAY_LINE)) {}

void Lane::zero(std::size_t frames) {
  std::fill_n(left_.begin(), frames, 0.0f);
  std::fill_n(right_.begin(), frames, 0.0f);
}

void Lane::finish(ControlBlock& control, const MixContext& mix) {
  const std::size_t n = mix.frames;
  // Masking works as a modulo only while DELAY_LINE is a power of two.
  constexpr std::uint64_t mask = DELAY_LINE - 1;

  if (delay_ > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t write = (position_ + i) & mask;
      // The unsigned subtraction may wrap below zero and the mask still finds the right slot:
      // position 0 with a delay of 100 reads slot 32668. MAX_DELAY is below DELAY_LINE, so the
      // read never laps the write.
      const std::uint64_t read = (position_ + i - delay_) & mask;
      delay_left_[write] = left_[i];
      delay_right_[write] = right_[i];
      left_[i] = delay_left_[read];
      right_[i] = delay_right_[read];
    }
    position_ += n;
  }

  // A balance law: the centre leaves both sides at 1, and −0.5 keeps the left at 1 while the right
  // drops to 0.5.
  const float pan = std::clamp(control.pan.load(std::memory_order_relaxed), -1.0f, 1.0f);
  const float pan_left = pan < 0.0f ? 1.0f : 1.0f - pan;
  const float pan_right = pan < 0.0f ? 1.0f + pan : 1.0f;
  const float db = control.volume.load(std::memory_order_relaxed);
  if (db != volume_db_) {
    volume_db_ = db;
    volume_ = db > -96.0f ? std::pow(10.0f, db / 20.0f) : 0.0f;
  }
  // Mute and solo change just the target, so the lane fades out through the smoothing below and
  // does not click.
  float level = volume_;
  if (control.mute.load(std::memory_order_relaxed) != 0) {
    level = 0.0f;
  } else if (mix.any_solo && control.solo.load(std::memory_order_relaxed) == 0) {
    level = 0.0f;
  }
  const float target_left = pan_left * level;
  const float target_right = pan_right * level;

  float peak_left = 0.0f;
  float peak_right = 0.0f;
  const LevelAverage& average = *mix.level_average;
  // Exact equality is reachable because the ramp branch snaps gains to their targets. The bound on
  // n keeps the table lookups in range.
  if (gain_left_ == target_left && gain_right_ == target_right && n <= WORK_SAMPLES) {
    // Steady gains: every sample on its own.

    const float* weight = average.weight.data() + (WORK_SAMPLES - n);
    const Meter left = scale_and_meter(left_.data(), n, gain_left_, weight);
    const Meter right = scale_and_meter(right_.data(), n, gain_right_, weight);
    peak_left = left.peak;
    peak_right = right.peak;
    mean_square_left_ = average.decay[n] * mean_square_left_ + left.weighted_squares;
    mean_square_right_ = average.decay[n] * mean_square_right_ + right.weighted_squares;
  } else {
    const float a = average.coefficient;
    for (std::size_t i = 0; i < n; ++i) {
      gain_left_ += (target_left - gain_left_) * mix.gain_smoothing;
      left_[i] *= gain_left_;
      gain_right_ += (target_right - gain_right_) * mix.gain_smoothing;
      right_[i] *= gain_right_;
      mean_square_left_ += (left_[i] * left_[i] - mean_square_left_) * a;
      mean_square_right_ += (right_[i] * right_[i] - mean_square_right_) * a;
      peak_left = std::max(peak_left, std::fabs(left_[i]));  // a NaN sample never wins
      peak_right = std::max(peak_right, std::fabs(right_[i]));
    }
    if (std::fabs(target_left - gain_left_) < GAIN_SNAP) gain_left_ = target_left;
    if (std::fabs(target_right - gain_right_) < GAIN_SNAP) gain_right_ = target_right;
  }

  raise_to(control.peak_left, peak_left);
  raise_to(control.peak_right, peak_right);
  control.rms_left.store(std::sqrt(mean_square_left_), std::memory_order_relaxed);
  control.rms_right.store(std::sqrt(mean_square_right_), std::memory_order_relaxed);

  const std::uint32_t pair = control.output_pair.load(std::memory_order_relaxed);
  float* out_left = mix.master_left;
  float* out_right = mix.master_right;
  // Pairs count from 1: pair 2 means device[2] and device[3]. Pair 0, or a pair that does not fit
  // completely (pair 3 on 5 channels), falls back to the master.
  if (pair >= 1 && 2 * static_cast<std::size_t>(pair) <= mix.device.size()) {
    out_left = mix.device[2 * pair - 2];
    out_right = mix.device[2 * pair - 1];
  }
  // Adds to what other lanes left there, so the caller has to clear the buffers before the first
  // lane of a chunk.
  for (std::size_t i = 0; i < n; ++i) {
    out_left[i] += left_[i];
    out_right[i] += right_[i];
  }
}

}  // namespace engine::audio


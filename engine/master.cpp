/*
 * Processes the summed master signal in place and adds it to the device buffers. A block is one
 * start_block, then process_chunk for each chunk, then publish, which hands the block's extremes
 * to the stats. Gain, limiter gain and mean squares persist across blocks so that neither sound
 * nor meters jump.
 */
#include "engine/master.h"

#include <algorithm>
#include <cmath>

#include "engine/lane.h"

namespace engine::audio {

Master::Master(float gain, double sample_rate)
    : left(WORK_SAMPLES, 0.0f),
      right(WORK_SAMPLES, 0.0f),
      gain(gain),
      gain_smoothing(smoothing(0.015, sample_rate)),
      limiter_release(smoothing(0.1, sample_rate)),
      level_averaging(smoothing(0.3, sample_rate)) {}

void Master::start_block() {
  peak_left = 0.0f;
  peak_right = 0.0f;
  min_limiter_gain = 1.0f;
}

void Master::process_chunk(ControlBlock& control, std::size_t n, float target_gain, bool limiter_on,
                           std::span<float* const> device, std::size_t first) {
  const std::uint32_t bypass = control.bypass_mask.load(std::memory_order_relaxed);
  for (std::size_t k = 0; k < effects.size(); ++k) {
    // Bit k skips effect k, which then gets no process call; the signal passes on unchanged.
    if (bypass & (1u << k)) continue;
    plugin::AudioProcessor& effect = effects[k];
    effect.process({}, n, plugin::Stereo{{left.data(), n}, {right.data(), n}});
    if (effect.output_buses() == 0) continue;
    const plugin::Stereo out = effect.output(0);
    std::uint64_t bad = 0;
    const auto copy_back = [&](std::span<const float> from, float* to) {
      const std::size_t count = std::min(n, from.size());
      for (std::size_t i = 0; i < count; ++i) {
        const float x = from[i];
        // Non-finite samples are replaced here because a single NaN would stay in the mean squares
        // for good.
        if (std::isfinite(x)) {
          to[i] = x;
        } else {
          to[i] = 0.0f;
          ++bad;
        }
      }
    };
    copy_back(out.left, left.data());
    copy_back(out.right, right.data());
    if (bad > 0) add(control.bad_samples[k + 1], bad);
  }

  for (std::size_t i = 0; i < n; ++i) {
    gain += (target_gain - gain) * gain_smoothing;
    float l = left[i] * gain;
    float r = right[i] * gain;
    if (limiter_on) {
      // Recovery comes first and the ceiling check second, so the limiter clamps within the same
      // sample: at gain 1 a peak of 1.932 sets the gain to 0.5 and leaves 0.966. The division is
      // never by zero, as the condition needs a positive m. One gain serves both channels, which
      // keeps the stereo balance.
      limiter_gain += (1.0f - limiter_gain) * limiter_release;
      const float m = std::max(std::fabs(l), std::fabs(r));
      if (limiter_gain * m > LIMITER_CEILING) limiter_gain = LIMITER_CEILING / m;
      l *= limiter_gain;
      r *= limiter_gain;
      min_limiter_gain = std::min(min_limiter_gain, limiter_gain);
    } else {
      limiter_gain = 1.0f;
    }
    mean_square_left += (l * l - mean_square_left) * level_averaging;
    mean_square_right += (r * r - mean_square_right) * level_averaging;
    // `first` and `first + 1` must be valid channels here. A mono device gets the average of both
    // sides and ignores `first`.
    if (device.size() >= 2) {
      device[first][i] += l;
      device[first + 1][i] += r;
    } else if (device.size() == 1) {
      device[0][i] += (l + r) * 0.5f;
    }
    peak_left = std::max(peak_left, std::fabs(l));
    peak_right = std::max(peak_right, std::fabs(r));
  }
}

void Master::publish(EngineStats& stats) const {
  raise_to(stats.master_peak_left, peak_left);
  raise_to(stats.master_peak_right, peak_right);
  stats.master_rms_left.store(std::sqrt(mean_square_left), std::memory_order_relaxed);
  stats.master_rms_right.store(std::sqrt(mean_square_right), std::memory_order_relaxed);
  lower_to(stats.limiter_min_gain, min_limiter_gain);
}

}  // namespace engine::audio

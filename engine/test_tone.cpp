/*
 * Plays a sine on an output device and measures how the device calls back. start_sine resolves the
 * settings, checks the frequency, picks the callback for the device's sample format, then opens
 * and starts the stream. From then on the data callback runs SineTone::fill, which writes samples
 * and updates the SineStats shared with the returned SineStream. The phase is a plain member, so
 * calls of fill on one tone must not overlap; the counters are separate relaxed atomics and may be
 * read at slightly different moments.
 */
#include "engine/test_tone.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine::backend {
namespace {

using common::Error;
using common::Result;
using platform::audio::DataCallback;
using platform::audio::SampleFormat;

constexpr float kTwoPi = 6.283185307179586f;

template <typename T>
T to_sample(float s) {
  if constexpr (std::is_same_v<T, float>) {
    return s;
  } else if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(s);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    const double scaled = std::trunc(static_cast<double>(s) * 2147483648.0);
    // Full scale 1.0 becomes 2147483648, one more than the type holds, and is clamped to
    // 2147483647. The work is done in double because float cannot represent that limit.
    return static_cast<std::int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
  } else {
    return static_cast<std::int16_t>(std::trunc(std::clamp(s * 32768.0f, -32768.0f, 32767.0f)));
  }
}

void raise_peak(std::atomic<std::uint32_t>& bits, float value) {
  // For non-negative floats the bit patterns sort like the values (0.5 is 0x3F000000, 1.0 is
  // 0x3F800000), so the peak can be compared as an integer.
  const auto candidate = std::bit_cast<std::uint32_t>(value);
  auto current = bits.load(std::memory_order_relaxed);
  while (candidate > current && !bits.compare_exchange_weak(current, candidate, std::memory_order_relaxed)) {
  }
}

template <typename T>
void store_min(std::atomic<T>& cell, T value) {
  auto current = cell.load(std::memory_order_relaxed);
  while (value < current && !cell.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

template <typename T>
void store_max(std::atomic<T>& cell, T value) {
  auto current = cell.load(std::memory_order_relaxed);
  while (value > current && !cell.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

template <typename T>
platform::audio::OutputCallback callback_for(std::shared_ptr<SineTone> tone) {
  // The callback owns a share of the tone, which therefore lives as long as the stream's callback
  // does.
  return DataCallback<T>([tone = std::move(tone)](std::span<T> samples) { tone->fill(samples); });
}

}  // namespace

float SineStats::peak() const { return std::bit_cast<float>(peak_bits.load(std::memory_order_relaxed)); }

// The increment is the phase step per frame in radians: 440 Hz at 48000 gives about 0.0576. A NaN
// amplitude is caught first because std::clamp would let it through.
SineTone::SineTone(std::uint16_t channels, std::uint64_t pair, float frequency, float amplitude,
                   std::uint32_t sample_rate, std::shared_ptr<SineStats> stats)
    : channels_(channels),
      offset_(pair_offset(channels, pair)),
      increment_(frequency * kTwoPi / static_cast<float>(sample_rate)),
      amplitude_(std::isnan(amplitude) ? 0.0f : std::clamp(amplitude, 0.0f, 1.0f)),
      stats_(std::move(stats)) {}

template <typename T>
void SineTone::fill(std::span<T> samples) {
  // Zero channels count as zero frames, which avoids the division; the next line then silences the
  // whole slice. Otherwise it clears only the samples after the last whole frame, one for 1025
  // samples in stereo.
  const std::size_t frames = channels_ == 0 ? 0 : samples.size() / channels_;
  std::fill(samples.begin() + static_cast<std::ptrdiff_t>(frames * channels_), samples.end(), T{});
  float largest = 0.0f;
  for (std::size_t f = 0; f < frames; ++f) {
    T* frame = samples.data() + f * channels_;
    std::fill(frame, frame + channels_, T{});
    const float s = amplitude_ * std::sin(phase_);
    frame[offset_] = to_sample<T>(s);
    // On a mono device there is no second channel to write.
    if (channels_ > 1) frame[offset_ + 1] = to_sample<T>(s);
    phase_ += increment_;
    // One subtraction is enough, since a frequency below half the rate steps less than half a
    // turn. Keeping the phase small also preserves float precision on long runs.
    if (phase_ >= kTwoPi) phase_ -= kTwoPi;
    if (std::fabs(s) > largest) largest = std::fabs(s);
  }
  const auto block = static_cast<std::uint32_t>(std::min<std::size_t>(frames, UINT32_MAX));
  stats_->callbacks.fetch_add(1, std::memory_order_relaxed);
  stats_->frames.fetch_add(frames, std::memory_order_relaxed);
  store_min(stats_->min_block, block);
  store_max(stats_->max_block, block);
  raise_peak(stats_->peak_bits, largest);
}

// The template's body is in this source file, so each device sample type is instantiated here for
// other users of the header.
template void SineTone::fill(std::span<std::int16_t>);
template void SineTone::fill(std::span<std::int32_t>);
template void SineTone::fill(std::span<float>);
template void SineTone::fill(std::span<double>);

Result<SineStream> start_sine(const AudioSettings& settings, float frequency, float amplitude, std::uint64_t pair,
                              const DeviceLayer& layer) {
  auto resolved = KV_TRY(resolve(settings, layer));
  const auto rate = resolved.config.sample_rate;
  const double nyquist = rate / 2.0;
  // Written as a negation so that NaN is refused too. At 48000 Hz the limit is 24000, itself not
  // allowed; 0 passes and gives silence.
  if (!(frequency >= 0.0f && frequency < nyquist))
    return Error::format("частота тона {} Гц недопустима: нужна от 0 до меньше {} Гц (половины частоты {} Гц)",
                         frequency, nyquist, rate);

  auto stats = std::make_shared<SineStats>();
  auto tone = std::make_shared<SineTone>(resolved.config.channels, pair, frequency, amplitude, rate, stats);
  platform::audio::OutputCallback callback;
  switch (resolved.format) {
    case SampleFormat::I16: callback = callback_for<std::int16_t>(tone); break;
    case SampleFormat::I32: callback = callback_for<std::int32_t>(tone); break;
    case SampleFormat::F32: callback = callback_for<float>(tone); break;
    case SampleFormat::F64: callback = callback_for<double>(tone); break;
    default: return Error::format("неподдерживаемый формат сэмплов {}", resolved.format_name);
  }
  auto on_error = [stats](std::string_view) { stats->errors.fetch_add(1, std::memory_order_relaxed); };
  auto stream = KV_TRY(resolved.device->build_output_stream(resolved.config, std::move(callback), on_error));
  KV_TRY_CTX(stream->play(), "не удалось запустить поток");

  // The buffer shown is the reported one, which may be known even when the stream was opened with
  // the device's default size.
  return SineStream{std::move(stream),          resolved.host,
                    resolved.name,              resolved.format_name,
                    resolved.reported.buffer_frames, rate,
                    resolved.config.channels,   std::move(stats)};
}

}  // namespace engine::backend

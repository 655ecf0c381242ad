/*
 * Opens a capture stream at the output's sample rate and moves its samples into a ring as
 * interleaved floats. open_input picks the device, settles channel count and sample format, then
 * builds the ring, an InputFeed over it and a callback typed for that format. From then on the
 * stream's callback calls InputFeed::push, which converts and stores whole frames, while the
 * returned OpenedInput gives the caller the same ring to read from.
 */
#include "engine/audio_input.h"

#include <algorithm>

namespace engine::audio {
namespace {

using common::Error;
using common::Result;
using platform::audio::DataCallback;
using Format = platform::audio::SampleFormat;

// Full scale maps to -1..1: -32768 becomes -1.0 and 16384 becomes 0.5.
inline float to_float(std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }
inline float to_float(std::int32_t s) { return static_cast<float>(s) * (1.0f / 2147483648.0f); }
inline float to_float(float s) { return s; }
inline float to_float(double s) { return static_cast<float>(s); }

// The callback holds a share of the feed, so the feed lives as long as the callback does. T must
// match the format the stream is built with.
template <typename T>
platform::audio::InputCallback callback_for(std::shared_ptr<InputFeed> feed) {
  return DataCallback<const T>([feed = std::move(feed)](std::span<const T> samples) { feed->push(samples); });
}

}  // namespace

InputFeed::InputFeed(std::size_t channels, std::shared_ptr<InputRing> ring, std::shared_ptr<EngineStats> stats)
    : channels_(channels),
      in_use_(std::min(channels, MAX_INPUT_CHANNELS)),
      ring_(std::move(ring)),
      stats_(std::move(stats)) {}

void InputFeed::push(std::span<const std::int16_t> samples) { feed(samples); }
void InputFeed::push(std::span<const std::int32_t> samples) { feed(samples); }
void InputFeed::push(std::span<const float> samples) { feed(samples); }
void InputFeed::push(std::span<const double> samples) { feed(samples); }

template <typename T>
void InputFeed::feed(std::span<const T> samples) {
  add(stats_->input_samples_received, static_cast<std::uint64_t>(samples.size()));
  // Without channels in_use_ is 0 as well, and both divisions below would divide by zero.
  if (channels_ == 0) return;
  const std::size_t frames = samples.size() / channels_;
  // Room is counted in whole frames before the loop, so a frame is stored completely or not at all
  // and the channels stay aligned for the reader.
  const std::size_t stored = std::min(frames, ring_->free_slots() / in_use_);
  for (std::size_t f = 0; f < stored; ++f) {
    const T* frame = samples.data() + f * channels_;
    for (std::size_t c = 0; c < in_use_; ++c) ring_->push(to_float(frame[c]));
  }
  // Channels beyond in_use_ do not count as lost in a stored frame. With 20 channels, 512 frames
  // and 4800 free slots, 4800 / 16 = 300 frames fit, and 10240 - 300 * 20 = 4240 samples are lost.
  const std::size_t lost = samples.size() - stored * channels_;
  if (lost > 0) add(stats_->input_samples_lost, static_cast<std::uint64_t>(lost));
}

Result<OpenedInput> open_input(const std::string& host, const backend::Resolved& output,
                               std::shared_ptr<EngineStats> stats, platform::audio::ErrorCallback on_error,
                               const platform::audio::DeviceLayer& layer) {
  const auto found = KV_TRY(backend::find_host(host, layer));
  std::unique_ptr<platform::audio::Device> own_device;
  const platform::audio::Device* device = output.device.get();
  if (!backend::is_driver_host(output.host)) {
    own_device = found.host->default_input_device();
    if (!own_device) return Error("нет устройства ввода по умолчанию");
    device = own_device.get();
  }
  auto name = device->name();
  const auto defaults = KV_TRY_CTX(device->default_input_config(), "у устройства нет входов");

  const std::uint32_t rate = output.config.sample_rate;
  std::uint16_t channels = defaults.channels;
  Format format = defaults.format;
  // A differing default rate is acceptable only if some input range covers the output's rate; the
  // first such range then decides channel count and format.
  if (defaults.sample_rate != rate) {
    const auto unsupported = Error::format("вход не поддерживает {} Гц", rate);
    auto ranges = device->supported_input_configs();
    if (!ranges.ok()) return unsupported;
    const auto match = std::find_if(ranges->begin(), ranges->end(),
                                    [&](const auto& r) { return r.min_rate <= rate && rate <= r.max_rate; });
    if (match == ranges->end()) return unsupported;
    channels = match->channels;
    format = match->format;
  }
  if (channels == 0) return Error("у устройства нет входов");

  const std::size_t in_use = std::min<std::size_t>(channels, MAX_INPUT_CHANNELS);
  // The capacity is in samples: two channels give 2 * 8192 = 16384 slots.
  auto ring = std::make_shared<InputRing>(in_use * INPUT_RING_FRAMES);
  auto feed = std::make_shared<InputFeed>(channels, ring, std::move(stats));
  platform::audio::InputCallback callback;
  switch (format) {
    case Format::I16: callback = callback_for<std::int16_t>(feed); break;
    case Format::I32: callback = callback_for<std::int32_t>(feed); break;
    case Format::F32: callback = callback_for<float>(feed); break;
    case Format::F64: callback = callback_for<double>(feed); break;
    default: return Error::format("неподдерживаемый формат входа {}", platform::audio::format_name(format));
  }
  // The buffer size comes from output.config, not output.reported, so it stays empty when the
  // output leaves the choice to the device.
  const platform::audio::StreamConfig config{channels, rate, output.config.buffer_frames};
  auto stream = KV_TRY(device->build_input_stream(config, std::move(callback), std::move(on_error)));
  const std::string device_name = name.ok() ? std::move(name).value() : std::string();
  return OpenedInput{std::move(stream), std::move(ring), in_use, fmt::format("{} · входов {}", device_name, in_use)};
}

}  // namespace engine::audio

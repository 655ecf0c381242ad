#pragma once
// The sound-card input: opening the input side of the device and carrying its samples into the input ring that
// the render reads.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/backend.h"
#include "engine/render.h"
#include "engine/stats.h"

namespace engine::audio {

// Frames the input ring holds.
inline constexpr std::size_t INPUT_RING_FRAMES = 8192;

enum class InputState { Off, Opened, Failed };

struct InputStatus {
  InputState state = InputState::Off;
  std::string text;  // the description when opened, the reason when failed
};

// The input data callback's work: counts what the device delivered, converts the channels in use to float and
// pushes whole frames while the ring has room; the rest is counted as lost. Device input thread only.
class InputFeed {
 public:
  InputFeed(std::size_t channels, std::shared_ptr<InputRing> ring, std::shared_ptr<EngineStats> stats);

  void push(std::span<const std::int16_t> samples);
  void push(std::span<const std::int32_t> samples);
  void push(std::span<const float> samples);
  void push(std::span<const double> samples);

  // Channels kept per frame: at most 16.
  std::size_t channels_in_use() const { return in_use_; }

 private:
  template <typename T>
  void feed(std::span<const T> samples);

  std::size_t channels_;
  std::size_t in_use_;
  std::shared_ptr<InputRing> ring_;
  std::shared_ptr<EngineStats> stats_;
};

// A built input stream, not yet started.
struct OpenedInput {
  std::unique_ptr<platform::audio::Stream> stream;
  std::shared_ptr<InputRing> ring;  // frames of `channels` samples
  std::size_t channels = 0;          // in use, at most 16
  std::string description;           // "{device} · входов {channels}"
};

// Opens the input that goes with the resolved output: the same device on the driver host, else the system's
// default capture device, at the output's rate and stream buffer size. Stream errors go to `on_error`.
common::Result<OpenedInput> open_input(const std::string& host, const backend::Resolved& output,
                                       std::shared_ptr<EngineStats> stats,
                                       platform::audio::ErrorCallback on_error,
                                       const platform::audio::DeviceLayer& layer = platform::audio::system_layer());

}  // namespace engine::audio

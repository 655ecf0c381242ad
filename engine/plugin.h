#pragma once
// The two faces of a loaded plug-in: AudioProcessor on the audio thread, PluginInstance on the control thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/midi_event.h"
#include "common/result.h"
#include "platform/editor_window.h"

namespace engine::plugin {

// Largest block any buffer of the engine is sized for.
inline constexpr std::uint32_t MAX_BLOCK_SIZE = 1024;

// Frames per process call, 16..1024; 1024 until an engine start sets it (before any plug-in loads).
inline std::atomic<std::uint32_t> BLOCK_SIZE{MAX_BLOCK_SIZE};

// A stereo pair of sample lists.
struct Stereo {
  std::span<const float> left;
  std::span<const float> right;
};

// Audio-thread face of a plug-in. Called by one thread at a time (the audio thread or one pool worker);
// never blocks, never waits on the control side. Destroyed on the control side only.
class AudioProcessor {
 public:
  virtual ~AudioProcessor() = default;

  // Stereo output buses; 0 = no output the engine may read.
  virtual std::size_t output_buses() = 0;
  // Renders `frames` (1..BLOCK_SIZE). Instruments get the chunk's events and no input; effects get no
  // events and the current signal as input.
  virtual void process(std::span<const event::BlockEvent> events, std::size_t frames,
                       std::optional<Stereo> input) = 0;
  // Output of the last process call for a bus below output_buses.
  virtual Stereo output(std::size_t bus) = 0;
  // Samples the plug-in may still sound after input stops; UINT32_MAX = never put to sleep.
  virtual std::uint32_t tail_samples() = 0;
};

inline constexpr std::uint32_t TAIL_FOREVER = 0xFFFFFFFFu;

// Editor size in pixels.
using Size = platform::WindowSize;

// Native parent window of an editor (an X11 window id on Linux).
using WindowHandle = platform::WindowHandle;

// A saved state: component and controller blobs (single-blob kinds leave controller empty).
struct PluginState {
  std::vector<std::uint8_t> component;
  std::vector<std::uint8_t> controller;
  bool operator==(const PluginState&) const = default;
};

// Control-thread face of a plug-in.
class PluginInstance {
 public:
  virtual ~PluginInstance() = default;

  virtual std::string name() = 0;
  virtual std::string vendor() = 0;
  // "VST2" or "VST3".
  virtual std::string format() = 0;
  virtual bool has_editor() = 0;
  // Absent unless the plug-in reports a positive size.
  virtual std::optional<Size> editor_size() = 0;
  virtual common::Status open_editor(WindowHandle parent) = 0;
  virtual void close_editor() = 0;
  // Every housekeeping tick while the editor is open.
  virtual void idle() = 0;
  // Every housekeeping tick, editor or not.
  virtual void service() = 0;
  // Controller 0-127, 128 channel pressure, 129 pitch bend, 130 program change.
  virtual bool accepts_controller(std::uint8_t channel, std::uint16_t controller) = 0;
  virtual std::optional<Size> take_resize_request() = 0;
  virtual std::uint32_t latency() = 0;
  virtual bool take_latency_changed() = 0;
  virtual common::Result<PluginState> save_state() = 0;
  virtual common::Status load_state(const PluginState& state) = 0;
  virtual bool editor_in_own_window() = 0;
  // A problem to show next to the plug-in; absent when all is well.
  virtual std::optional<std::string> status() = 0;
  virtual std::vector<std::string> take_notices() = 0;
};

// What loading one plug-in file yields. The host keeps the instance and sends the processor to the audio thread.
struct LoadedPlugin {
  std::vector<std::string> bus_names;
  std::unique_ptr<PluginInstance> instance;
  std::unique_ptr<AudioProcessor> processor;
  bool instrument = false;
};

}  // namespace engine::plugin

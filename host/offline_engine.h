#pragma once
// The engine without a sound device: the real render on a thread of its own at the pace of a device, its output
// dropped. For a self-test where the system has no device, and for a machine without a sound device.

#include <algorithm>
#include <chrono>

#include "host/session.h"

namespace kelvane::run {

// Buffers of this many frames, at the project's sample rate (48000 when it names none).
inline constexpr std::uint32_t OFFLINE_BUFFER = 256;

// When the render without a device takes its buffers: one period apart, as a device's clock asks for them. A
// thread that wakes late (a busy machine, a coarse system timer) renders what it owes at once, each buffer at the
// time it was due, so that its lateness loses no buffer; more than MOST_OWED buffers behind, the schedule moves up
// and the buffers before are skipped.
class BufferSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int MOST_OWED = 8;

  BufferSchedule(std::chrono::nanoseconds period, Clock::time_point first) : period_(period), due_(first) {}

  // The time the next buffer was due, taken at `now`.
  Clock::time_point take(Clock::time_point now) {
    due_ = std::max(due_, now - MOST_OWED * period_);
    const auto taken = due_;
    due_ += period_;
    return taken;
  }
  // When the buffer after that is due: the render thread sleeps until then.
  Clock::time_point next() const { return due_; }

 private:
  std::chrono::nanoseconds period_;
  Clock::time_point due_;
};

// Starts the render without a device; never fails.
EngineStarter offline_engine();

// The project's device, else, when no device of the project's host can be found, the render without a device
// (said on the console).
EngineStarter device_or_offline_engine();

// The project's device, else, when the project's host offers no output device at all (a machine without a sound
// device), the render without a device (said on the console and in the log). A device the host has not found among
// others it offers stays an error.
EngineStarter device_or_silence_engine(const platform::audio::DeviceLayer& layer = platform::audio::system_layer());

}  // namespace kelvane::run

#pragma once
// The engine without a sound device: the real render on a thread of its own at the pace of a device, its output
// dropped. For a self-test where the system has no device.

#include "host/session.h"

namespace kelvane::run {

// Buffers of this many frames, at the project's sample rate (48000 when it names none).
inline constexpr std::uint32_t OFFLINE_BUFFER = 256;

// Starts the render without a device; never fails.
EngineStarter offline_engine();

// The project's device, else, when no device of the project's host can be found, the render without a device
// (said on the console).
EngineStarter device_or_offline_engine();

// The project's device, else, when the project's host offers no output device at all (a machine without a sound
// device), the render without a device (said on the console and in the log). A device the host has not found among
// others it offers stays an error.
EngineStarter device_or_silence_engine();

}  // namespace kelvane::run

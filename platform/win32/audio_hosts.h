#pragma once
// The Windows system layer's two hosts (internal to platform/).

#include <memory>
#include <string>
#include <vector>

#include "platform/audio_device.h"

namespace platform::audio {

// WASAPI endpoints in shared mode.
std::unique_ptr<Host> wasapi_host();

// The installed ASIO drivers' names, in the order of the system's driver list (the registry), without opening any.
std::vector<std::string> asio_driver_names();

}  // namespace platform::audio

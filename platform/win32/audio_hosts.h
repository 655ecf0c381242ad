#pragma once
// The Windows system layer's two hosts (internal to platform/).

#include <memory>
#include <string>
#include <vector>

#include "platform/audio_device.h"

namespace platform::audio {

// WASAPI endpoints in shared mode.
std::unique_ptr<Host> wasapi_host();

// ASIO drivers: every installed driver that opens is a device.
std::unique_ptr<Host> asio_host();
// Creates and starts the installed driver of that name; a clear error when it is not installed or does not open.
common::Result<std::unique_ptr<Device>> open_asio_device(const std::string& name);

// The installed ASIO drivers' names, in the order of the system's driver list (the registry), without opening any.
std::vector<std::string> asio_driver_names();

}  // namespace platform::audio

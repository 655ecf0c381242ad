#pragma once
// The system layer's two hosts (internal to platform/).

#include <memory>

#include "platform/audio_device.h"

namespace platform::audio {

// JACK on libjack: every client with audio ports is a device, its ports the device's channels.
std::unique_ptr<Host> jack_host();
// The JACK devices' names, from one look at the server.
common::Result<std::vector<std::string>> jack_device_names();

// Port names in natural order: "in_2" before "in_10", runs of digits compared as numbers. The server lists ports in
// the order of its port table, whose free slots later ports reuse.
bool natural_less(std::string_view a, std::string_view b);

// ALSA through RtAudio.
std::unique_ptr<Host> alsa_host();

}  // namespace platform::audio

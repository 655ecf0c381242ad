/*
 * Reaches the JACK server by two routes: libjack itself, to count ports, and the program's audio
 * layer, to open an output. The output is built step by step: host, default device, its default
 * configuration, stream, play. The first step that fails adds a test failure and returns null, so
 * a caller has to check the pointer before using it.
 */
#include "midi/tests/jack_server.h"

#include <algorithm>
#include <span>

#include <gtest/gtest.h>

namespace midi::testing {

std::size_t midi_inputs_on_server(jack_client_t* probe) {
  const char** ports = jack_get_ports(probe, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  // The list ends with a null entry, and with no matching port the pointer itself is null, which
  // counts as zero.
  std::size_t count = 0;
  while (ports != nullptr && ports[count] != nullptr) ++count;
  jack_free(static_cast<void*>(ports));
  return count;
}

std::unique_ptr<platform::audio::Stream> silent_jack_output() {
  auto host = platform::audio::system_layer().host(platform::audio::kJack);
  if (!host.ok()) {
    ADD_FAILURE() << host.error().chain();
    return nullptr;
  }
  auto device = (*host)->default_output_device();
  if (device == nullptr) {
    ADD_FAILURE() << "the server offers no playback ports";
    return nullptr;
  }
  auto config = device->default_output_config();
  if (!config.ok()) {
    ADD_FAILURE() << config.error().chain();
    return nullptr;
  }
  const auto silence = [](std::span<float> samples) { std::fill(samples.begin(), samples.end(), 0.0f); };
  auto stream = device->build_output_stream({config->channels, config->sample_rate, std::nullopt},
                                            platform::audio::DataCallback<float>(silence), nullptr);
  if (!stream.ok()) {
    ADD_FAILURE() << stream.error().chain();
    return nullptr;
  }
  if (const auto played = (*stream)->play(); !played.ok()) {
    ADD_FAILURE() << played.error().chain();
    return nullptr;
  }
  return std::move(*stream);
}

}  // namespace midi::testing

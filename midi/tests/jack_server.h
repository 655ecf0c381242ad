#pragma once
// What the JACK tests of the MIDI inputs look at on the server: the MIDI input ports there, and an audio output
// that plays, so that the inputs' ports can live on the audio client.

#include <cstddef>
#include <memory>

#include <jack/jack.h>

#include "platform/audio_device.h"

namespace midi::testing {

// The MIDI input ports on the server: the program's inputs, where the test's own clients have none.
std::size_t midi_inputs_on_server(jack_client_t* probe);

// The JACK audio output, playing silence; null, with the test failed, when it does not play.
std::unique_ptr<platform::audio::Stream> silent_jack_output();

}  // namespace midi::testing

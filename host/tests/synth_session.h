#pragma once
// A session on the running JACK server with the test instrument in slot 1 on MIDI channel 1, playing into a test
// peer: what the editors' tests on the server play through.

#include <filesystem>
#include <memory>
#include <string>

#include "host/session.h"
#include "host/tests/host_fixture.h"
#include "project/config.h"

namespace kelvane::run::testing {

// Writes the project into `dir` and opens it; the audio goes to the JACK client `device`. No MIDI port opens.
inline common::Result<std::unique_ptr<Session>> open_synth_session(const std::filesystem::path& dir,
                                                                   const std::string& device) {
  config::Config project;
  project.audio.host = "JACK";
  project.audio.device = device;
  project.audio.input = false;
  project.midi.inputs = {"kvtest-" + dir.filename().string() + "-no-such-port"};
  config::SlotConfig slot;
  slot.instrument = test_plugin("test-synth");
  slot.midi_channels = {1};
  project.slots.push_back(std::move(slot));
  const auto path = dir / "kelvane.config.json";
  if (auto saved = config::save(path, project); !saved.ok()) return saved.error();
  return Session::open(path, false, device_engine());
}

}  // namespace kelvane::run::testing

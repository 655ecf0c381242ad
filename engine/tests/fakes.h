/*
 * Lets engine tests run without a real plug-in or note generator. The instance answers each call
 * with a fixed, harmless value, so a derived class overrides just what it watches. The note source
 * replays a prepared list of events into the sink on each render, and counts the calls it gets.
 * Its fields are plain, not atomic: set and read them while no other thread is rendering.
 */
#pragma once
// Small processors and note sources for engine tests.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/note_source.h"
#include "engine/plugin.h"
#include "tests/support/fake_processor.h"

namespace engine::testing {

using kelvane::testing::FakeProcessor;

// A plug-in instance that does nothing: tests derive from it and override what they watch.
class QuietInstance : public plugin::PluginInstance {
 public:
  std::string name() override { return "Quiet"; }
  std::string vendor() override { return "Tests"; }
  std::string format() override { return "VST2"; }
  bool has_editor() override { return false; }
  std::optional<plugin::Size> editor_size() override { return std::nullopt; }
  common::Status open_editor(plugin::WindowHandle) override { return common::ok(); }
  void close_editor() override {}
  void idle() override {}
  void service() override {}
  bool accepts_controller(std::uint8_t, std::uint16_t) override { return true; }
  std::optional<plugin::Size> take_resize_request() override { return std::nullopt; }
  std::uint32_t latency() override { return 0; }
  bool take_latency_changed() override { return false; }
  common::Result<plugin::PluginState> save_state() override { return plugin::PluginState{}; }
  common::Status load_state(const plugin::PluginState&) override { return common::ok(); }
  bool editor_in_own_window() override { return false; }
  std::optional<std::string> status() override { return std::nullopt; }
  std::vector<std::string> take_notices() override { return {}; }
};

// A note source that consumes note-ons of one port and emits scripted events each render.
class FakeNoteSource : public note_source::NoteSource {
 public:
  FakeNoteSource() { script.reserve(64); }
  void render(std::size_t frames, double, note_source::EventSink sink) override {
    ++renders;
    last_frames = frames;
    for (const auto& [strip, e] : script) sink(strip, e);
    if (on_render) on_render();
  }
  // The by-value copy is what midi_in_at gets by reference, so a change made there would not reach
  // this caller.
  bool midi_in(std::uint8_t port, std::uint32_t message) override { return midi_in_at(port, message, 0); }
  bool midi_in_at(std::uint8_t port, std::uint32_t& message, std::uint32_t) override {
    // Counted before the test below, so refused messages count too, as do those that come through
    // midi_in.
    ++offered;
    // Takes note-ons of all 16 channels, 0x90 to 0x9F. Velocity 0 means note-off in MIDI and is
    // refused.
    return port == consume_port && event::packed_status(message) >= 0x90 && event::packed_status(message) <= 0x9F &&
           event::packed_data2(message) > 0;
  }

  void release_keys(bool centre_wheels) override {
    ++releases;
    centred_wheels += centre_wheels ? 1 : 0;
    renders_before_release = renders;
  }

  std::uint8_t consume_port = 255;
  std::vector<std::pair<std::size_t, event::BlockEvent>> script;
  // Runs last in render, after the events went out; null skips it. Being a plain function pointer,
  // it takes no lambda with captures.
  void (*on_render)() = nullptr;
  std::size_t renders = 0;
  std::size_t offered = 0;
  std::size_t last_frames = 0;
  std::size_t releases = 0;
  std::size_t centred_wheels = 0;  // releases that centre the wheels too
  std::size_t renders_before_release = 0;  // of the latest release_keys
};

}  // namespace engine::testing

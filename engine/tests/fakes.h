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
  bool midi_in(std::uint8_t port, std::uint32_t message) override { return midi_in_at(port, message, 0); }
  bool midi_in_at(std::uint8_t port, std::uint32_t message, std::uint32_t) override {
    ++offered;
    return port == consume_port && event::packed_status(message) >= 0x90 && event::packed_status(message) <= 0x9F &&
           event::packed_data2(message) > 0;
  }

  std::uint8_t consume_port = 255;
  std::vector<std::pair<std::size_t, event::BlockEvent>> script;
  void (*on_render)() = nullptr;
  std::size_t renders = 0;
  std::size_t offered = 0;
  std::size_t last_frames = 0;
};

}  // namespace engine::testing

#pragma once
// Small processors and note sources for engine tests.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/note_source.h"
#include "engine/plugin.h"

namespace engine::testing {

// An instrument (or effect) that records what it was given and outputs a constant level on every bus
// (an effect passes its input through, scaled by `gain`). Buffers are sized up front.
class FakeProcessor : public plugin::AudioProcessor {
 public:
  explicit FakeProcessor(int id = 0, std::size_t buses = 1) : id(id), buses(buses) {
    left.assign(plugin::MAX_BLOCK_SIZE, 0.0f);
    right.assign(plugin::MAX_BLOCK_SIZE, 0.0f);
    seen.reserve(8192);
  }
  ~FakeProcessor() override { destroyed.fetch_add(1); }

  std::size_t output_buses() override { return buses; }
  void process(std::span<const event::BlockEvent> events, std::size_t frames,
               std::optional<plugin::Stereo> input) override {
    ++calls;
    total_frames += frames;
    last_frames = frames;
    if (in_flight.fetch_add(1) != 0) overlaps.fetch_add(1);
    for (const auto& e : events) {
      if (seen.size() < seen.capacity()) seen.push_back({calls - 1, e});
    }
    if (burn > 0) {
      volatile std::uint32_t sink = 0;
      for (std::uint32_t i = 0; i < burn; ++i) sink = sink + i;
    }
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = input ? input->left[i] * gain : level;
      right[i] = input ? input->right[i] * gain : level;
    }
    if (poison_every > 0) {
      for (std::size_t i = 0; i < frames; i += poison_every) left[i] = std::nanf("");
    }
    in_flight.fetch_sub(1);
  }
  plugin::Stereo output(std::size_t) override { return {{left.data(), last_frames}, {right.data(), last_frames}}; }
  std::uint32_t tail_samples() override { return tail; }

  int id;
  std::size_t buses;
  float level = 0.0f;
  float gain = 1.0f;
  std::size_t poison_every = 0;
  std::uint32_t tail = 0;
  std::size_t calls = 0;
  std::size_t total_frames = 0;
  std::size_t last_frames = 0;
  // Burns this many loop turns per call (a fixed processing cost).
  std::uint32_t burn = 0;
  // Events received, with the index of the call that carried them.
  struct Seen {
    std::size_t call;
    event::BlockEvent event;
  };
  std::vector<Seen> seen;
  std::atomic<int> in_flight{0};
  std::atomic<int> overlaps{0};
  std::vector<float> left, right;
  static inline std::atomic<int> destroyed{0};
};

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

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
    for (const auto& e : events) {
      if (seen.size() < seen.capacity()) seen.push_back(e);
    }
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = input ? input->left[i] * gain : level;
      right[i] = input ? input->right[i] * gain : level;
    }
    if (poison_every > 0) {
      for (std::size_t i = 0; i < frames; i += poison_every) left[i] = std::nanf("");
    }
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
  std::vector<event::BlockEvent> seen;
  std::vector<float> left, right;
  static inline std::atomic<int> destroyed{0};
};

}  // namespace engine::testing

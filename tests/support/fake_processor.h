#pragma once
// A processor for tests: an instrument (or effect) that records the events it was given.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/plugin.h"

namespace kelvane::testing {

// A processor that tells when it is destroyed.
class Marker final : public engine::plugin::AudioProcessor {
 public:
  explicit Marker(bool& gone) : gone_(gone) {}
  ~Marker() override { gone_ = true; }
  std::size_t output_buses() override { return 0; }
  void process(std::span<const engine::event::BlockEvent>, std::size_t, std::optional<engine::plugin::Stereo>) override {}
  engine::plugin::Stereo output(std::size_t) override { return {}; }
  std::uint32_t tail_samples() override { return 0; }

 private:
  bool& gone_;
};

// An instrument (or effect) that records what it was given and outputs a constant level on every bus
// (an effect passes its input through, scaled by `gain`). Buffers are sized up front.
class FakeProcessor : public engine::plugin::AudioProcessor {
 public:
  explicit FakeProcessor(int id = 0, std::size_t buses = 1, std::size_t capacity = 8192) : id(id), buses(buses) {
    left.assign(engine::plugin::MAX_BLOCK_SIZE, 0.0f);
    right.assign(engine::plugin::MAX_BLOCK_SIZE, 0.0f);
    seen.reserve(capacity);
  }
  ~FakeProcessor() override { destroyed.fetch_add(1); }

  std::size_t output_buses() override { return buses; }
  void process(std::span<const engine::event::BlockEvent> events, std::size_t frames,
               std::optional<engine::plugin::Stereo> input) override {
    ++calls;
    total_frames += frames;
    last_frames = frames;
    if (in_flight.fetch_add(1) != 0) overlaps.fetch_add(1);
    for (const auto& e : events) {
      if (seen.size() < seen.capacity()) seen.push_back({calls - 1, e, total_frames - frames + e.offset});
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
  engine::plugin::Stereo output(std::size_t) override { return {{left.data(), last_frames}, {right.data(), last_frames}}; }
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
  // Events received, with the index of the call that carried them and their frame counted from the first call
  // (exact while every call is processed: give a level above silence to keep the strip awake).
  struct Seen {
    std::size_t call;
    engine::event::BlockEvent event;
    std::size_t frame;
  };
  std::vector<Seen> seen;
  std::atomic<int> in_flight{0};
  std::atomic<int> overlaps{0};
  std::vector<float> left, right;
  static inline std::atomic<int> destroyed{0};
};

}  // namespace kelvane::testing

#pragma once
// The audio buffers of one direction (inputs or outputs) of a VST 3 plug-in: 1024 samples per channel, made once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vst3host/abi.h"

namespace vst3host::instance {

class BusSet {
 public:
  static constexpr std::size_t kFrames = 1024;
  // One bus per count; a count below 1 makes a bus without channels.
  explicit BusSet(std::span<const std::int32_t> channel_counts);
  BusSet(const BusSet&) = delete;
  BusSet& operator=(const BusSet&) = delete;

  std::size_t size() const { return records_.size(); }
  std::size_t channels(std::size_t bus) const { return pointers_[bus].size(); }
  float* channel(std::size_t bus, std::size_t channel) { return pointers_[bus][channel]; }
  // The records handed to process; null without buses.
  abi::AudioBusBuffers* records() { return records_.empty() ? nullptr : records_.data(); }
  // Zeroes the first frames of every channel and sets the records afresh (a plug-in may have written to them).
  void clear(std::size_t frames);

 private:
  std::vector<float> samples_;
  std::vector<std::vector<float*>> pointers_;
  std::vector<abi::AudioBusBuffers> records_;
};

}  // namespace vst3host::instance

/*
 * Lays the channels of one direction end to end in a single array and builds bus records that
 * point into it. The pointers stay valid because the array gets its full size before the first one
 * is taken.
 */
#include "vst3host/bus_set.h"

#include <algorithm>

namespace vst3host::instance {

BusSet::BusSet(std::span<const std::int32_t> channel_counts) {
  std::size_t total = 0;
  for (const auto count : channel_counts) total += static_cast<std::size_t>(std::max(count, 0));
  samples_.assign(total * kFrames, 0.0f);
  pointers_.resize(channel_counts.size());
  records_.resize(channel_counts.size());
  float* next = samples_.data();
  // Counts of 2, -1 and 1 give 3072 samples: the last bus starts at sample 2048 and the middle one
  // gets no channels.
  for (std::size_t bus = 0; bus < channel_counts.size(); ++bus) {
    for (std::int32_t c = 0; c < channel_counts[bus]; ++c, next += kFrames) pointers_[bus].push_back(next);
  }
  // With 0 frames this touches no samples and just fills in the records.
  clear(0);
}

void BusSet::clear(std::size_t frames) {
  for (std::size_t bus = 0; bus < records_.size(); ++bus) {
    for (float* channel : pointers_[bus]) std::fill_n(channel, std::min(frames, kFrames), 0.0f);
    auto& record = records_[bus];
    record.num_channels = static_cast<std::int32_t>(pointers_[bus].size());
    record.silence_flags = 0;
    record.channel_buffers32 = pointers_[bus].empty() ? nullptr : pointers_[bus].data();
  }
}

}  // namespace vst3host::instance

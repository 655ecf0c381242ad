#pragma once
// The audio-thread face of a bridged plug-in: hands each block to the bridge through the shared section and
// plays what the bridge rendered for the block before, so a bridged plug-in sounds one block late.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/plugin.h"
#include "engine/queue.h"
#include "vst2host/bridge/link.h"

namespace vst2host::bridge {

class BridgeProcessor final : public engine::plugin::AudioProcessor {
 public:
  // `channels` output buffers (2..32) of 1024 zeroed samples each.
  BridgeProcessor(std::shared_ptr<Link> link, std::shared_ptr<engine::queue::Transport> transport,
                  std::size_t channels);

  std::size_t output_buses() override { return (outputs_.size() + 1) / 2; }
  // Never waits: a bridge that is not done yet costs this block's sound, and its events wait for the next
  // hand-over (at most 1024, at offset 0).
  void process(std::span<const engine::event::BlockEvent> events, std::size_t frames,
               std::optional<engine::plugin::Stereo> input) override;
  engine::plugin::Stereo output(std::size_t bus) override;
  // Never put to sleep: the bridge's answer arrives one block later.
  std::uint32_t tail_samples() override { return engine::plugin::TAIL_FOREVER; }

 private:
  void collect(std::size_t n);
  void hand_over(std::span<const engine::event::BlockEvent> events, std::size_t n,
                 const std::optional<engine::plugin::Stereo>& input);

  std::shared_ptr<Link> link_;
  std::shared_ptr<engine::queue::Transport> transport_;
  std::vector<std::vector<float>> outputs_;
  std::vector<float> silence_;
  std::array<engine::event::BlockEvent, 1024> carried_{};
  std::size_t carried_count_ = 0;
  std::size_t frames_ = 0;
  bool in_flight_ = false;
};

}  // namespace vst2host::bridge

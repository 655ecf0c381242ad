#pragma once
// The audio-thread face of an in-process VST2 plug-in.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/plugin.h"
#include "vst2host/abi.h"
#include "vst2host/effect.h"

namespace vst2host::plugin {

class Vst2Processor final : public engine::plugin::AudioProcessor {
 public:
  static constexpr std::size_t kMaxFrames = 1024;
  static constexpr std::size_t kMaxEvents = 4096;

  // Makes every buffer processing needs.
  Vst2Processor(std::shared_ptr<Effect> effect, std::uint32_t tail);
  // Stops processing (effStopProcess, effMainsChanged 0), then lets go of the plug-in.
  ~Vst2Processor() override;

  std::size_t output_buses() override;
  void process(std::span<const engine::event::BlockEvent> events, std::size_t frames,
               std::optional<engine::plugin::Stereo> input) override;
  engine::plugin::Stereo output(std::size_t bus) override;
  std::uint32_t tail_samples() override { return tail_; }

 private:
  void send_events(std::span<const engine::event::BlockEvent> events);
  void fill_inputs(std::size_t n, const std::optional<engine::plugin::Stereo>& input);

  std::shared_ptr<Effect> effect_;
  abi::ProcessProc process_replacing_;
  std::uint32_t tail_;
  std::vector<std::vector<float>> inputs_;
  std::vector<std::vector<float>> outputs_;
  std::vector<float*> input_table_;
  std::vector<float*> output_table_;
  std::vector<abi::VstMidiEvent> midi_events_;
  std::unique_ptr<abi::VstEventList<kMaxEvents>> event_list_;
  std::vector<float> silence_;
  std::size_t last_frames_ = 0;
};

// Bus `bus` of output channels holding `frames` samples each: the pair (2·bus, 2·bus + 1), the one channel twice
// for a last odd one, silence past the channels.
engine::plugin::Stereo stereo_bus(const std::vector<std::vector<float>>& channels, std::size_t frames,
                                  const std::vector<float>& silence, std::size_t bus);

// The VstMidiEvent handed to the plug-in for one block event.
abi::VstMidiEvent midi_event_of(const engine::event::BlockEvent& event);

}  // namespace vst2host::plugin

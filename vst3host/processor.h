#pragma once
// The audio-thread face of a VST 3 plug-in: MIDI into note events and mapped parameter changes, the editor's
// edits, the process context from the shared transport, and the values that changed back towards the controller.
// Everything it touches is made by its constructor; processing never allocates, locks or waits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/plugin.h"
#include "engine/queue.h"
#include "vst3host/bus_set.h"
#include "vst3host/controllers.h"
#include "vst3host/lists.h"
#include "vst3host/shared.h"

namespace vst3host::instance {

class Vst3Processor final : public engine::plugin::AudioProcessor {
 public:
  static constexpr std::size_t kMaxFrames = 1024;
  static constexpr std::size_t kValues = 8192;

  struct Parts {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<engine::queue::Transport> transport;
    double sample_rate = 48000.0;
    std::span<const std::int32_t> input_channels;
    std::span<const std::int32_t> output_channels;
    std::unique_ptr<ControllerTable> table;
    ProgramSteps program_steps{};
    std::shared_ptr<NoticeBits> notices;
    std::shared_ptr<ValueRing> values;
  };
  explicit Vst3Processor(Parts parts);
  // Stops processing and deactivates when still processing, then lets go of the shared state.
  ~Vst3Processor() override;

  // Processing has been switched on; the tail the plug-in reported.
  void start(std::uint32_t tail);

  std::size_t output_buses() override { return outputs_.size(); }
  void process(std::span<const engine::event::BlockEvent> events, std::size_t frames,
               std::optional<engine::plugin::Stereo> input) override;
  engine::plugin::Stereo output(std::size_t bus) override;
  std::uint32_t tail_samples() override { return tail_; }

 private:
  void add_event(const engine::event::BlockEvent& event);
  void add_controller(std::size_t channel, std::size_t controller, std::uint32_t offset, double value);
  void take_input(std::size_t n, const engine::plugin::Stereo& input);
  void update_context();
  void advance(std::size_t n);
  void send_values_back();

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<engine::queue::Transport> transport_;
  double sample_rate_;
  std::unique_ptr<ControllerTable> table_;
  ProgramSteps program_steps_;
  std::shared_ptr<NoticeBits> notices_;
  std::shared_ptr<ValueRing> values_;
  com::Ptr<lists::EventList> events_;
  com::Ptr<lists::ParamChanges> input_changes_;
  com::Ptr<lists::ParamChanges> output_changes_;
  com::Ptr<lists::ParamChanges> echo_;
  BusSet inputs_;
  BusSet outputs_;
  std::vector<float> silence_;
  abi::ProcessContext context_{};
  std::uint64_t starts_seen_ = 0;
  std::size_t last_frames_ = 0;
  std::uint32_t tail_ = 0;
  bool processing_ = false;
};

}  // namespace vst3host::instance

/*
 * Turns engine blocks into VST2 calls: each block sends its MIDI events, fills the input buffers,
 * clears the outputs and has the plug-in render. The buffers, the event list and the pointer
 * tables are allocated at construction and reused for every block. The tables hold raw pointers
 * into the channel vectors, so those must keep their size. Output is read after process, as views
 * of the same buffers that last until the next block overwrites them.
 */
#include "vst2host/processor.h"

#include <algorithm>

namespace vst2host::plugin {

namespace {

// A negative count becomes 0; cast directly it would ask for a huge vector.
std::size_t channels(std::int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

}  // namespace

abi::VstMidiEvent midi_event_of(const engine::event::BlockEvent& event) {
  abi::VstMidiEvent m{};
  m.type = abi::kVstMidiType;
  m.byteSize = sizeof(abi::VstMidiEvent);
  m.deltaFrames = static_cast<std::int32_t>(event.offset);
  m.flags = abi::kVstMidiEventIsRealtime;
  m.midiData[0] = static_cast<char>(event.status);
  m.midiData[1] = static_cast<char>(event.data1);
  m.midiData[2] = static_cast<char>(event.data2);
  // The mask drops the channel: 0x83 is a note-off too, and its data2 is the release velocity.
  const bool note_off = (event.status & 0xF0) == 0x80;
  m.noteOffVelocity = static_cast<char>(note_off ? event.data2 : 0);
  return m;
}

Vst2Processor::Vst2Processor(std::shared_ptr<Effect> effect, std::uint32_t tail)
    : effect_(std::move(effect)),
      process_replacing_(effect_->effect()->processReplacing),
      tail_(tail),
      inputs_(channels(effect_->effect()->numInputs), std::vector<float>(kMaxFrames)),
      outputs_(channels(effect_->effect()->numOutputs), std::vector<float>(kMaxFrames)),
      midi_events_(kMaxEvents),
      event_list_(std::make_unique<abi::VstEventList<kMaxEvents>>()),
      silence_(kMaxFrames) {
  // Never null tables, even for a plug-in without inputs or outputs.
  input_table_.reserve(inputs_.size() + 1);
  output_table_.reserve(outputs_.size() + 1);
  for (auto& buffer : inputs_) input_table_.push_back(buffer.data());
  for (auto& buffer : outputs_) output_table_.push_back(buffer.data());
}

// The calls go out in the body, while effect_ still holds the plug-in.
Vst2Processor::~Vst2Processor() {
  effect_->dispatch(abi::effStopProcess);
  effect_->dispatch(abi::effMainsChanged, 0, 0);
}

// Rounds up: 3 channels make 2 buses.
std::size_t Vst2Processor::output_buses() { return (outputs_.size() + 1) / 2; }

void Vst2Processor::send_events(std::span<const engine::event::BlockEvent> events) {
  // Events past kMaxEvents in one block are dropped.
  const std::size_t count = std::min(events.size(), kMaxEvents);
  for (std::size_t i = 0; i < count; ++i) {
    midi_events_[i] = midi_event_of(events[i]);
    // The list stores pointers, so the events live in midi_events_, which outlasts the dispatch.
    event_list_->events[i] = reinterpret_cast<abi::VstEvent*>(&midi_events_[i]);
  }
  event_list_->numEvents = static_cast<std::int32_t>(count);
  event_list_->reserved = 0;
  effect_->dispatch(abi::effProcessEvents, 0, 0, event_list_.get());
}

void Vst2Processor::fill_inputs(std::size_t n, const std::optional<engine::plugin::Stereo>& input) {
  for (auto& buffer : inputs_) std::fill_n(buffer.begin(), n, 0.0f);
  if (!input || inputs_.empty()) return;
  // With 64 frames and only 48 input samples, the last 16 keep the zeros written above.
  const std::size_t m = std::min({n, input->left.size(), input->right.size()});
  if (inputs_.size() == 1) {
    for (std::size_t i = 0; i < m; ++i) inputs_[0][i] = (input->left[i] + input->right[i]) * 0.5f;
  } else {
    std::copy_n(input->left.begin(), m, inputs_[0].begin());
    std::copy_n(input->right.begin(), m, inputs_[1].begin());
  }
}

void Vst2Processor::process(std::span<const engine::event::BlockEvent> events, std::size_t frames,
                            std::optional<engine::plugin::Stereo> input) {
  // Longer blocks are cut to 1024 frames, and output() then gives spans of that length.
  const std::size_t n = std::min(frames, kMaxFrames);
  last_frames_ = n;
  host::IN_AUDIO = true;
  if (!events.empty()) send_events(events);
  fill_inputs(n, input);
  for (auto& buffer : outputs_) std::fill_n(buffer.begin(), n, 0.0f);
  process_replacing_(effect_->effect(), input_table_.data(), output_table_.data(), static_cast<std::int32_t>(n));
  host::HostState& state = effect_->host_state();
  // Moves on only after the render, by the frames really rendered.
  if (state.transport->running.load(std::memory_order_relaxed))
    state.sample_pos.fetch_add(n, std::memory_order_relaxed);
  host::IN_AUDIO = false;
}

// With 3 channels, bus 0 is channels 0 and 1, bus 1 is channel 2 twice and bus 2 is silence.
engine::plugin::Stereo stereo_bus(const std::vector<std::vector<float>>& channels, std::size_t frames,
                                  const std::vector<float>& silence, std::size_t bus) {
  const std::size_t c = channels.size();
  const auto channel = [&](std::size_t k) { return std::span<const float>(channels[k].data(), frames); };
  if (2 * bus >= c) return {std::span<const float>(silence.data(), frames), std::span<const float>(silence.data(), frames)};
  if (2 * bus + 1 < c) return {channel(2 * bus), channel(2 * bus + 1)};
  return {channel(2 * bus), channel(2 * bus)};
}

engine::plugin::Stereo Vst2Processor::output(std::size_t bus) { return stereo_bus(outputs_, last_frames_, silence_, bus); }

}  // namespace vst2host::plugin

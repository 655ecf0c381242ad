/*
 * Turns each audio block into one call to the plug-in and hands back what comes out of it. The
 * lists and buffers are members reused from block to block, so process() empties them, queues the
 * editor's edits ahead of the block's events, lays in the input audio and fills the transport
 * context. After the call the position moves on and changed values go towards the controller.
 * output() then reads the buffers of that last block. Until start() has run, the plug-in itself is
 * not called and the outputs stay as they were cleared.
 */
#include "vst3host/processor.h"

#include <algorithm>
#include <cmath>

#include "engine/clock.h"

namespace vst3host::instance {
namespace {

// Tells the plug-in which context fields it may read. update_context() sets these bits anew in
// each block and adds the playing bit while the transport runs.
constexpr std::uint32_t kContextValid = abi::kTempoValid | abi::kTimeSigValid | abi::kProjectTimeMusicValid |
                                        abi::kBarPositionValid | abi::kContTimeValid;

abi::Event note_event(std::uint32_t offset, std::uint16_t type) {
  abi::Event e{};
  e.bus_index = 0;
  e.sample_offset = static_cast<std::int32_t>(offset);
  e.ppq_position = 0.0;
  e.flags = abi::kIsLive;
  e.type = type;
  return e;
}

}  // namespace

// The start count is read here so that only a start after construction counts as new. The silence
// covers the largest block, which lets output() hand out any length without allocating.
Vst3Processor::Vst3Processor(Parts parts)
    : shared_(std::move(parts.shared)),
      transport_(std::move(parts.transport)),
      sample_rate_(parts.sample_rate),
      table_(std::move(parts.table)),
      program_steps_(parts.program_steps),
      notices_(std::move(parts.notices)),
      values_(std::move(parts.values)),
      events_(com::make<lists::EventList>()),
      input_changes_(com::make<lists::ParamChanges>(64)),
      output_changes_(com::make<lists::ParamChanges>(64)),
      echo_(com::make<lists::ParamChanges>(1)),
      inputs_(parts.input_channels),
      outputs_(parts.output_channels),
      silence_(kMaxFrames, 0.0f),
      starts_seen_(transport_->starts.load(std::memory_order_relaxed)) {
  // The 4/4 signature holds for the processor's whole life; the tempo is replaced before the first
  // block is played.
  context_.sample_rate = sample_rate_;
  context_.tempo = 120.0;
  context_.time_sig_numerator = 4;
  context_.time_sig_denominator = 4;
}

Vst3Processor::~Vst3Processor() {
  // True only after start(), so a plug-in that was never switched on gets no calls here.
  // Processing has to stop before deactivation, and shared_ is still alive at this point.
  if (processing_) {
    shared_->processor->setProcessing(false);
    shared_->component->setActive(false);
  }
}

void Vst3Processor::start(std::uint32_t tail) {
  tail_ = tail;
  processing_ = true;
}

// A mapped controller goes to the plug-in at its own offset and into the echo at 0, since only the
// last value travels back. An unmapped one sets its bit in the notices: entry 130 is bit 2 of word
// 2.
void Vst3Processor::add_controller(std::size_t channel, std::size_t controller, std::uint32_t offset, double value) {
  const std::size_t entry = table_entry(channel, controller);
  if (const auto& id = (*table_)[entry]) {
    input_changes_->add(*id, static_cast<std::int32_t>(offset), value);
    echo_->add(*id, 0, value);
  } else {
    (*notices_)[entry / 64].fetch_or(std::uint64_t{1} << (entry % 64), std::memory_order_relaxed);
  }
}

void Vst3Processor::add_event(const engine::event::BlockEvent& event) {
  // Data bytes and system messages carry no channel, so they stop here. For the rest, 0x93 splits
  // into note-on and channel 3.
  if (event.status < 0x80 || event.status >= 0xF0) return;
  const std::size_t channel = event.status & 0x0F;
  const auto velocity = static_cast<float>(event.data2) / 127.0f;
  switch (event.status & 0xF0) {
    case 0x90:
      if (event.data2 > 0) {
        abi::Event e = note_event(event.offset, abi::kNoteOnEvent);
        e.note_on = {static_cast<std::int16_t>(channel), event.data1, 0.0f, velocity, 0, -1};
        events_->add(e);
        return;
      }
      // A note-on with velocity 0 is a note-off in MIDI, so it continues below with release
      // velocity 0.
      [[fallthrough]];
    case 0x80: {
      abi::Event e = note_event(event.offset, abi::kNoteOffEvent);
      e.note_off = {static_cast<std::int16_t>(channel), event.data1, velocity, -1, 0.0f};
      events_->add(e);
      return;
    }
    case 0xA0: {
      abi::Event e = note_event(event.offset, abi::kPolyPressureEvent);
      e.poly_pressure = {static_cast<std::int16_t>(channel), event.data1, velocity, -1};
      events_->add(e);
      return;
    }
    case 0xB0:
      if (event.data1 > 127) return;  // not a controller number
      add_controller(channel, event.data1, event.offset, std::min(event.data2 / 127.0, 1.0));
      return;
    case 0xD0:
      add_controller(channel, kChannelPressure, event.offset, std::min(event.data1 / 127.0, 1.0));
      return;
    // data2 holds the upper seven bits: the centre, 64 and 0, gives 8192 / 16383, just above 0.5.
    case 0xE0:
      add_controller(channel, kPitchBend, event.offset, std::min((event.data2 * 128.0 + event.data1) / 16383.0, 1.0));
      return;
    case 0xC0: {
      // With 4 steps program 3 becomes 0.75, and anything from program 4 up is held at 1.0. Fewer
      // than two steps divide by 1, which also avoids a division by zero.
      const std::int32_t steps = program_steps_[channel];
      const double divisor = steps < 2 ? 1.0 : static_cast<double>(steps);
      add_controller(channel, kProgramChange, event.offset, std::min(event.data1 / divisor, 1.0));
      return;
    }
    default: return;
  }
}

void Vst3Processor::take_input(std::size_t n, const engine::plugin::Stereo& input) {
  if (inputs_.size() == 0) return;
  // A short input fills only the first m frames. The rest, further channels and further buses stay
  // as process() cleared them.
  const std::size_t m = std::min({n, input.left.size(), input.right.size()});
  if (inputs_.channels(0) >= 2) {
    std::copy_n(input.left.begin(), m, inputs_.channel(0, 0));
    std::copy_n(input.right.begin(), m, inputs_.channel(0, 1));
  } else if (inputs_.channels(0) == 1) {
    float* mono = inputs_.channel(0, 0);
    for (std::size_t i = 0; i < m; ++i) mono[i] = (input.left[i] + input.right[i]) * 0.5f;
  }
}

void Vst3Processor::update_context() {
  const std::uint64_t starts = transport_->starts.load(std::memory_order_relaxed);
  // Comparing counts catches a stop and restart between two blocks, which the running flag alone
  // would hide. Continuous time is not reset.
  if (starts != starts_seen_) {
    starts_seen_ = starts;
    context_.project_time_samples = 0;
    context_.project_time_music = 0.0;
  }
  context_.tempo = transport_->effective_tempo(engine::clock::now_us());
  const bool running = transport_->running.load(std::memory_order_relaxed);
  context_.state = kContextValid | (running ? abi::kPlaying : 0u);
  // The lower limits keep the bar length above zero. In 4/4 a bar is 4 quarter notes, so position
  // 9.5 lies in the bar that begins at 8.
  const double numerator = context_.time_sig_numerator < 2 ? 1.0 : context_.time_sig_numerator;
  const double denominator = context_.time_sig_denominator < 2 ? 1.0 : context_.time_sig_denominator;
  const double bar = numerator * 4.0 / denominator;
  context_.bar_position_music = std::floor(context_.project_time_music / bar) * bar;
}

// Runs after the plug-in's call because the context describes the start of a block. At 120 BPM and
// 48000 Hz, 480 frames add 0.02 quarter notes; continuous time also grows while stopped.
void Vst3Processor::advance(std::size_t n) {
  if (transport_->running.load(std::memory_order_relaxed)) {
    context_.project_time_samples += static_cast<std::int64_t>(n);
    context_.project_time_music += static_cast<double>(n) / sample_rate_ * context_.tempo / 60.0;
  }
  context_.continous_time_samples += static_cast<std::int64_t>(n);
}

void Vst3Processor::send_values_back() {
  // The echo goes first, so a value the plug-in itself reports for the same parameter is pushed
  // after it.
  for (lists::ParamChanges* changes : {echo_.get(), output_changes_.get()}) {
    for (std::size_t i = 0; i < changes->used(); ++i) {
      lists::ParamQueue& queue = changes->queue(i);
      if (queue.getPointCount() > 0) values_->push({queue.getParameterId(), queue.last_value()});
    }
  }
}

void Vst3Processor::process(std::span<const engine::event::BlockEvent> events, std::size_t frames,
                            std::optional<engine::plugin::Stereo> input) {
  // Frames beyond kMaxFrames are not rendered: a request for 2000 yields 1024, and output()
  // returns spans of that length.
  const std::size_t n = std::min(frames, kMaxFrames);
  last_frames_ = n;
  events_->clear();
  input_changes_->clear();
  output_changes_->clear();
  echo_->clear();
  while (const auto edit = shared_->handler->take_edit()) input_changes_->add(edit->id, 0, edit->value);
  for (const auto& event : events) add_event(event);
  inputs_.clear(n);
  outputs_.clear(n);
  if (input) take_input(n, *input);
  update_context();

  abi::ProcessData data{};
  data.process_mode = abi::kRealtime;
  data.symbolic_sample_size = abi::kSample32;
  data.num_samples = static_cast<std::int32_t>(n);
  data.num_inputs = static_cast<std::int32_t>(inputs_.size());
  data.num_outputs = static_cast<std::int32_t>(outputs_.size());
  data.inputs = inputs_.records();
  data.outputs = outputs_.records();
  data.input_parameter_changes = input_changes_.get();
  data.output_parameter_changes = output_changes_.get();
  data.input_events = events_.get();
  data.output_events = nullptr;
  data.process_context = &context_;
  if (processing_) shared_->processor->process(data);

  advance(n);
  send_values_back();
}

// The spans point into the buffers, so they hold only until the next process(). A mono bus serves
// both sides; an unknown bus or one without channels gives silence.
engine::plugin::Stereo Vst3Processor::output(std::size_t bus) {
  const std::size_t n = last_frames_;
  if (bus < outputs_.size() && outputs_.channels(bus) > 0) {
    const std::span<const float> left(outputs_.channel(bus, 0), n);
    if (outputs_.channels(bus) == 1) return {left, left};
    return {left, std::span<const float>(outputs_.channel(bus, 1), n)};
  }
  const std::span<const float> silence(silence_.data(), n);
  return {silence, silence};
}

}  // namespace vst3host::instance

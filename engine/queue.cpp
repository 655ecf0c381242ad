/*
 * Makes the sender and receiver ends of the MIDI queues, handles the sends that the header's
 * inline path turns away, and picks the tempo in force. Each ring joins one sender to one
 * receiver, while a single stats block is shared by all the senders.
 */
#include "engine/queue.h"

#include <algorithm>
#include <cmath>

namespace engine::queue {

MidiSender::MidiSender(std::shared_ptr<MidiRing> ring, std::shared_ptr<MidiInStats> stats, std::uint8_t queue)
    : ring_(std::move(ring)), stats_(std::move(stats)), sent_(&stats_->sent.of(queue)) {}

void MidiSender::note_channel(std::uint32_t channel) { stats_->channels.fetch_or(channel, std::memory_order_relaxed); }

bool MidiSender::send_crowded(TimedMidi item) {
  const event::MidiMessage& m = item.message;
  // Refusing here keeps the last free slots for messages that end sound; this loss does not raise
  // the overflow flag.
  if (!event::lets_go(m.status, m.data1, m.data2)) {
    stats_->dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (!ring_->push(item)) {
    stats_->dropped_critical.fetch_add(1, std::memory_order_relaxed);
    // The render swaps this flag to 0 and releases everything, since the lost message may have
    // been a note's release.
    stats_->overflow.store(1, std::memory_order_relaxed);
    return false;
  }
  count_sent();
  return true;
}

MidiQueues make_midi_queues() {
  MidiQueues queues;
  queues.stats = std::make_shared<MidiInStats>();
  queues.senders.reserve(MIDI_QUEUES);
  queues.receivers.reserve(MIDI_QUEUES);
  for (std::size_t i = 0; i < MIDI_QUEUES; ++i) {
    auto ring = std::make_shared<MidiRing>(MIDI_QUEUE_CAPACITY);
    queues.senders.emplace_back(ring, queues.stats, static_cast<std::uint8_t>(i));
    queues.receivers.emplace_back(std::move(ring));
  }
  return queues;
}

// A tempo that is not a number falls back to 120 BPM.
Transport::Transport(double tempo_bpm)
    : tempo(std::isfinite(tempo_bpm) ? std::clamp(tempo_bpm, MIN_TEMPO, MAX_TEMPO) : 120.0) {}

double Transport::effective_tempo(std::uint64_t now_us) const {
  const std::uint64_t last = last_tick_us.load(std::memory_order_relaxed);
  if (last != 0) {
    // A tick stamped later than now counts as age 0, because the unsigned difference would wrap to
    // a huge age. With a tick at 1000000, the clock tempo holds at 1499999 and ends at 1500000.
    const std::uint64_t age = now_us > last ? now_us - last : 0;
    if (age < CLOCK_TIMEOUT_US) return clock_tempo.load(std::memory_order_relaxed);
  }
  return tempo.load(std::memory_order_relaxed);
}

}  // namespace engine::queue

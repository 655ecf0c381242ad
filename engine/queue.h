#pragma once
// The 16 MIDI event queues into the audio thread, their shared counters, and the small shared MIDI cells.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/midi_event.h"
#include "common/ring.h"

namespace engine::queue {

using event::TimedMidi;

inline constexpr std::size_t MIDI_QUEUES = 16;
inline constexpr std::size_t MIDI_QUEUE_CAPACITY = 4096;
// With this many free slots or fewer, a queue takes only messages that end sound or centre the wheel.
inline constexpr std::size_t CROWDED_FREE = 512;
// Queues 0-13 serve MIDI input ports.
inline constexpr std::size_t INPUT_PORT_QUEUES = 14;
// The on-screen keyboard and the self-test.
inline constexpr std::uint8_t KEYBOARD_PORT = 14;
// The MIDI-file player.
inline constexpr std::uint8_t FILE_PORT = 15;

// A count that each queue's sender keeps in a cache line of its own, so that senders on different threads never
// write one line; read as the sum of all queues.
class QueueCounter {
 public:
  // Queue `queue`'s own count: only its producer adds to it (no read-modify-write is needed for one writer).
  std::atomic<std::uint64_t>& of(std::size_t queue) { return slots_[queue].count; }
  std::uint64_t load(std::memory_order order = std::memory_order_seq_cst) const {
    std::uint64_t sum = 0;
    for (const Slot& slot : slots_) sum += slot.count.load(order);
    return sum;
  }

 private:
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> count{0};
  };
  std::array<Slot, MIDI_QUEUES> slots_{};
};

// Counters shared by all 16 senders.
struct MidiInStats {
  QueueCounter sent;
  // Refused while crowded.
  std::atomic<std::uint64_t> dropped{0};
  // Lost on a full queue.
  std::atomic<std::uint64_t> dropped_critical{0};
  // Bit n = channel n seen (queued or not); swapped to 0 by its reader.
  std::atomic<std::uint32_t> channels{0};
  // Set when a message was lost on a full queue; swapped to 0 by the render once per block.
  std::atomic<std::uint8_t> overflow{0};
};

using MidiRing = common::Ring<TimedMidi>;

// Stamps what one source sends to the MIDI output: the block's clock reading plus the event's offset at the sample
// rate, never earlier than the source's last stamp, so that blocks rendered close together (a server catching up)
// keep the source's order through the output thread's sort by time.
class OutputStamps {
 public:
  std::uint64_t stamp(std::uint64_t block_start_us, std::uint32_t offset, double sample_rate) {
    const double delay = sample_rate > 0.0 ? double(offset) * 1000000.0 / sample_rate : 0.0;
    const std::uint64_t at = block_start_us + std::uint64_t(delay > 0.0 ? delay : 0.0);
    if (at > last_) last_ = at;
    return last_;
  }

 private:
  std::uint64_t last_ = 0;
};

// Producer end of one queue. One producer thread at a time; movable between threads.
class MidiSender {
 public:
  MidiSender(std::shared_ptr<MidiRing> ring, std::shared_ptr<MidiInStats> stats, std::uint8_t queue);

  // Offers one event: true when queued, false when refused (crowded) or lost (full). Never blocks or allocates.
  // Inline, so that the caller builds the event straight into the ring; a queue with room to spare takes any
  // message in one look at it.
  bool send(TimedMidi item) {
    // The channel mask line is only written when a bit is new since its reader last took it.
    const std::uint32_t channel = 1u << (item.message.status & 0x0F);
    if ((stats_->channels.load(std::memory_order_relaxed) & channel) == 0) note_channel(channel);
    if (!ring_->push_with_room(item, CROWDED_FREE + 1)) return send_crowded(item);
    count_sent();
    return true;
  }

  const MidiInStats& stats() const { return *stats_; }

 private:
  void note_channel(std::uint32_t channel);
  // With 512 free slots or fewer: only a release or the wheel's centre is queued, while there is room at all.
  bool send_crowded(TimedMidi item);
  void count_sent() { sent_->store(sent_->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

  std::shared_ptr<MidiRing> ring_;
  std::shared_ptr<MidiInStats> stats_;
  // This queue's own count of sent events, in the shared block.
  std::atomic<std::uint64_t>* sent_;
};

// Consumer end of one queue (the audio thread).
class MidiReceiver {
 public:
  explicit MidiReceiver(std::shared_ptr<MidiRing> ring) : ring_(std::move(ring)) {}

  std::optional<TimedMidi> pop() { return ring_->pop(); }
  // The oldest entry without taking it (null when empty), and taking it.
  const TimedMidi* peek() const { return ring_->peek(); }
  void drop() { ring_->pop(); }
  bool empty() const { return ring_->empty(); }

 private:
  std::shared_ptr<MidiRing> ring_;
};

// The 16 queues as made when a session opens: senders[i] and receivers[i] are the two ends of queue i.
struct MidiQueues {
  std::vector<MidiSender> senders;
  std::vector<MidiReceiver> receivers;
  std::shared_ptr<MidiInStats> stats;
};
MidiQueues make_midi_queues();

// Tempo shared between the tempo setters, the MIDI Clock follower and the plug-ins' time information.
struct Transport {
  explicit Transport(double tempo_bpm);

  // Set tempo, 20..400 BPM.
  std::atomic<double> tempo;
  // Tempo followed from MIDI Clock, 20..400 BPM.
  std::atomic<double> clock_tempo{120.0};
  // Time of the last clock tick that produced a tempo; never stored as 0.
  std::atomic<std::uint64_t> last_tick_us{0};
  std::atomic<std::uint64_t> starts{0};
  std::atomic<bool> running{true};

  // How long a clock tempo stays valid after its tick.
  static constexpr std::uint64_t CLOCK_TIMEOUT_US = 500000;

  // clock_tempo while a tick is less than 500 ms old, else tempo.
  double effective_tempo(std::uint64_t now_us) const;
};

inline constexpr double MIN_TEMPO = 20.0;
inline constexpr double MAX_TEMPO = 400.0;

// 0 = no request; n + 1 = switch to stored scene n. Taken with an exchange to 0.
using SceneRequest = std::atomic<std::uint32_t>;

}  // namespace engine::queue

namespace midi {

// Global transpose in semitones, −12..12, written by the arranger panel only.
inline std::atomic<std::int32_t> TRANSPOSE{0};
// Keys held on the MIDI inputs: bit (key & 31) of word key / 32.
inline std::array<std::atomic<std::uint32_t>, 4> KEYS_DOWN{};
// Bit n = channel n + 1 was active; swapped to 0 by its reader.
inline std::atomic<std::uint32_t> CHANNEL_ACTIVITY{0};

}  // namespace midi

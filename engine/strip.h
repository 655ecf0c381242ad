#pragma once
// One of the 16 instrument slots as the audio thread sees it: preparation before the chunks, processing per
// chunk (possibly on a pool worker), settling after the last chunk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/effect_chain.h"
#include "engine/event_list.h"
#include "engine/lane.h"
#include "engine/stats.h"

namespace engine::audio {

inline constexpr std::size_t BUSES = 32;
inline constexpr std::uint8_t NO_INPUT = 255;
inline constexpr std::uint8_t OWN_LANE = 255;

// Appends an event to a list; a full list drops it and counts it, raises release-all for a release and owes the
// wheel's centre to the next block.
bool append_event(EventList& list, const event::BlockEvent& e, EngineStats& stats);

struct Strip {
  // Its lane's delay lines of its own, or in `delay_memory` (see Lane).
  Strip();
  explicit Strip(std::span<float> delay_memory);

  // Forgets every held note and pedal (a new instrument starts with nothing held).
  void clear_held();
  bool has_input() const { return input_left != NO_INPUT; }
  bool has_anything() const { return instrument != nullptr || !effects.empty() || has_input(); }

  // Before the chunks: release when silenced, sort, held-note bookkeeping, release-all (with the wheel's centre on
  // the channels of `centred`), counters, active flag. Returns the events that reached the strip this block.
  std::size_t prepare(ControlBlock& control, bool audible, bool release_all, std::size_t frames, EngineStats& stats,
                      std::uint16_t centred = 0);

  // One chunk at [start, start + length); `inputs` are the sound-card input channel buffers.
  void process_chunk(ControlBlock& control, std::span<const float* const> inputs, std::size_t start,
                     std::size_t length);

  // After the last chunk: silence, sleep, processing times and state.
  void settle(ControlBlock& control, std::size_t frames, std::uint64_t hold, std::uint64_t tail_cap);

  // Appends the release sequence (note-offs for held keys, the pedals not fully up lifted, the wheel's centre on the
  // channels of `centred`, controllers 120 and 123 on every channel) at an offset, then forgets what was held.
  void release_everything(std::uint32_t offset, EngineStats& stats, std::uint16_t centred = 0);

  EffectChain effects;
  EventList events;
  // Events handed to the instrument for one chunk, offsets from the chunk start (room for 1024).
  std::array<event::BlockEvent, EventList::CAPACITY> chunk_events{};
  std::size_t chunk_event_count = 0;
  Lane lane;
  ProcessorPtr instrument;
  // The instrument takes no voices from players (SetInstrument).
  bool keeps_voices = false;
  std::size_t read_position = 0;
  // Entry b: mixer lane 0-63 fed by instrument bus b; 64 or more = the own lane.
  std::array<std::uint8_t, BUSES> bus_map;
  std::uint64_t silence = 0;
  std::uint64_t time_ns = 0;
  std::uint64_t previous_time_ns = 0;
  // Per channel: sustain (64), sostenuto (66), soft (67), each held until it is fully up at 0.
  std::array<std::array<bool, event::PEDALS.size()>, 16> pedals{};
  std::array<std::array<std::uint8_t, 128>, 16> held{};
  std::uint32_t held_total = 0;
  float peak = 0.0f;
  std::uint8_t input_left = NO_INPUT;
  std::uint8_t input_right = NO_INPUT;
  bool active = false;
  bool silenced = false;
  bool asleep = false;
};

// Whether a strip can be heard: not muted and not outside a solo, still fading out, or feeding a mixer lane
// that can be heard.
bool slot_audible(const Strip& strip, const ControlBlock& control, std::span<const ControlBlock> lane_controls,
                  std::span<const Lane> lanes, bool any_solo);

}  // namespace engine::audio

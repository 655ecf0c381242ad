#pragma once
// One of the 16 instrument slots as the audio thread sees it.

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

struct Strip {
  Strip();

  // Forgets every held note and pedal (a new instrument starts with nothing held).
  void clear_held();
  bool has_input() const { return input_left != NO_INPUT; }
  bool has_anything() const { return instrument != nullptr || !effects.empty() || has_input(); }

  EffectChain effects;
  EventList events;
  // Events handed to the instrument for one chunk, offsets from the chunk start (room for 1024).
  std::array<event::BlockEvent, EventList::CAPACITY> chunk_events{};
  std::size_t chunk_event_count = 0;
  Lane lane;
  ProcessorPtr instrument;
  std::size_t read_position = 0;
  // Entry b: mixer lane 0-63 fed by instrument bus b; 64 or more = the own lane.
  std::array<std::uint8_t, BUSES> bus_map;
  std::uint64_t silence = 0;
  std::uint64_t time_ns = 0;
  std::uint64_t previous_time_ns = 0;
  // Per channel: sustain (64), sostenuto (66), soft (67).
  std::array<std::array<bool, 3>, 16> pedals{};
  std::array<std::array<std::uint8_t, 128>, 16> held{};
  std::uint32_t held_total = 0;
  float peak = 0.0f;
  std::uint8_t input_left = NO_INPUT;
  std::uint8_t input_right = NO_INPUT;
  bool active = false;
  bool silenced = false;
  bool asleep = false;
};

}  // namespace engine::audio

/*
 * Converts settings into the messages the style and song players take, and learned triggers in
 * both directions. Settings count channels and programs from 1 and players from 0, so the shift is
 * made here and in the header's small helpers. The functions hold no state and bring most
 * out-of-range values into range instead of reporting them.
 */
#include "style-editor/player_messages.h"

#include <algorithm>

namespace style_editor::convert {

style_engine::to_player::Metronome style_metronome(const MetronomeConfig& metronome) {
  // The channel is limited to 9-16 before the shift, so a stored 0 gives 8 and 10 gives 9. Accent
  // and key are masked, so 128 wraps to 0. Velocity stays at least 1, because a MIDI note-on with
  // velocity 0 is a note-off.
  return {1, std::uint8_t(std::clamp<std::uint32_t>(metronome.channel, 9, 16) - 1), std::uint8_t(metronome.accent & 0x7F),
          std::uint8_t(metronome.key & 0x7F), std::uint8_t(std::clamp<std::uint32_t>(metronome.vel, 1, 127))};
}

song_engine::to_player::Route song_route(std::uint8_t track, const BindingConfig& binding) {
  // Slot 3 with channel 10 gives on, port 2, channel 9.
  return {std::uint8_t(binding.slot != 0), port(binding.slot), channel(binding.channel), track};
}

song_engine::to_player::Metronome song_metronome(const song::SongSettings& song) {
  return {1, channel(song.metro_track), std::uint8_t(song.metro_accent & 0x7F), std::uint8_t(song.metro_key & 0x7F),
          100, std::uint8_t(song.metronome)};
}

style_engine::to_player::InputSettings input_settings(const InputConfig& input, std::uint32_t acmp_switches) {
  // The bytes are taken in the order InputConfig::to_input packs them, lowest first: ACMP, memory,
  // auto fill, fingering, split. A change to one side needs the same change in the other.
  const std::uint64_t word = input.to_input();
  return {std::uint8_t(word & 0xFF),       std::uint8_t(word >> 8 & 0xFF),  std::uint8_t(word >> 16 & 0xFF),
          std::uint8_t(word >> 24 & 0xFF), std::uint8_t(word >> 32 & 0xFF), acmp_switches};
}

TriggerConfig stored_trigger(const style_engine::learn::Trigger& trigger) {
  using style_engine::learn::Trigger;
  const auto type = trigger.kind == Trigger::CONTROLLER ? TriggerConfig::Type::Cc
                    : trigger.kind == Trigger::PROGRAM  ? TriggerConfig::Type::Program
                                                        : TriggerConfig::Type::Note;
  // Only programs are shifted; note and controller numbers are stored as they come. Program 0 on
  // channel 9 is stored as 1 on channel 10, and player_trigger turns it back.
  const std::uint8_t number = type == TriggerConfig::Type::Program ? std::uint8_t(trigger.number + 1) : trigger.number;
  return {type, std::uint8_t(trigger.channel + 1), number};
}

style_engine::learn::Trigger player_trigger(const TriggerConfig& stored) {
  using style_engine::learn::Trigger;
  switch (stored.type) {
    case TriggerConfig::Type::Cc:
      return {Trigger::CONTROLLER, channel(stored.channel), std::uint8_t(stored.number & 0x7F)};
    case TriggerConfig::Type::Note:
      return {Trigger::NOTE, channel(stored.channel), std::uint8_t(stored.number & 0x7F)};
    case TriggerConfig::Type::Program:
      return {Trigger::PROGRAM, channel(stored.channel), program(stored.number)};
  }
  // Reached only by a type value outside the three enumerators.
  return {};
}

}  // namespace style_editor::convert

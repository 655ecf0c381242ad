#pragma once
// The settings as player messages: slot codes, channels, programs and the metronome converted the one way both
// the attach and the pump send them.

#include <algorithm>
#include <cstdint>

#include "song-engine/messages.h"
#include "style-editor/settings.h"
#include "style-engine/learn.h"
#include "style-engine/player.h"

namespace style_editor::convert {

// A stored channel 1-16 as 0-15 (0 stays 0, above 16 counts as 16).
constexpr std::uint8_t channel(std::uint32_t stored) { return stored == 0 ? 0 : std::uint8_t(std::min<std::uint32_t>(stored, 16) - 1); }
// A stored program 1-128 as 0-127 (0 stays 0, 128 and above give 127).
constexpr std::uint8_t program(std::uint32_t stored) { return stored == 0 ? 0 : std::uint8_t(std::min<std::uint32_t>(stored, 128) - 1); }
// A binding's slot code as a player's port: 100 the MIDI output, else the 0-based mixer slot (0 for off).
constexpr std::uint8_t port(std::uint32_t slot) { return slot == 100 ? std::uint8_t(254) : slot == 0 ? 0 : std::uint8_t(slot - 1); }

// The style metronome as its settings ask, switched on.
style_engine::to_player::Metronome style_metronome(const MetronomeConfig& metronome);

// A song track's binding as the song player's route: off for slot 0, else the port, the channel 0-15.
song_engine::to_player::Route song_route(std::uint8_t track, const BindingConfig& binding);
// The song's recording metronome as its settings ask: the clicks' track 0-15 (0 stays 0, above 16 counts as 16),
// the two keys, velocity 100 and whether it clicks while recording.
song_engine::to_player::Metronome song_metronome(const song::SongSettings& song);

// The input word of the keyboard input settings as the style player's message, with the player's own ACMP switches
// that `input.acmp` has taken in.
style_engine::to_player::InputSettings input_settings(const InputConfig& input, std::uint32_t acmp_switches);

// A learned trigger as it is stored: channel + 1, a program + 1.
TriggerConfig stored_trigger(const style_engine::learn::Trigger& trigger);
// A stored trigger as the player reads it.
style_engine::learn::Trigger player_trigger(const TriggerConfig& stored);


}  // namespace style_editor::convert

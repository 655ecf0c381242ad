#pragma once
// The Slots tab's operations: the labels of a slot's instrument, input and MIDI channels, the input entries, and
// loading, restarting, input and channel picks with their messages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/file_dialog.h"

namespace kelvane::run::gui {

// "{name} [{format}]" or "— пусто —".
std::string instrument_label(const Slot& slot);
// "вход N", "входы N–M" or "вход —".
std::string input_label(const std::vector<std::uint8_t>& input);

struct InputEntry {
  std::string text;
  std::vector<std::uint8_t> channels;
};
// "без входа", one mono entry per input channel, then the stereo pairs.
std::vector<InputEntry> input_entries(std::uint32_t input_channels);

// How a slot receives MIDI, summarised from the enabled layers for it.
enum class ChannelMode { None, All, OnlyHere, One, Layers };
struct ChannelPick {
  ChannelMode mode = ChannelMode::None;
  std::optional<std::uint8_t> channel;
  bool operator==(const ChannelPick&) const = default;
};
struct ChannelSummary {
  ChannelPick pick;
  std::string label;
};
ChannelSummary channel_summary(const std::vector<config::LayerConfig>& effective, std::size_t slot);

// Rewrites the project's layers for the pick on slot `slot` (0-based), clears the current scene, sends the route
// table and says what the slot now receives.
void pick_channels(Host& host, std::size_t slot, ChannelPick pick);

// The plug-in picker's first button: "Обзор… ({} или .vst3)" with this system's plug-in file extension.
std::string browse_file_text();
// The picker's dialogs: a plug-in file of this system or a VST3 module (Open), or a VST3 bundle's folder (Folder).
platform::FileDialog plugin_dialog(platform::FileDialog::Kind kind);

// Loads an instrument into the slot and says how it went.
void load_instrument(Host& host, std::size_t slot, const std::string& path);
// Loads the slot's instrument again with its last saved state.
void restart_instrument(Host& host, std::size_t slot);
// Feeds the slot from sound-card inputs (none for an empty list).
void pick_input(Host& host, std::size_t slot, const std::vector<std::uint8_t>& channels);
// Adds an effect at the end of the slot's chain.
void add_slot_effect(Host& host, std::size_t slot, const std::string& path);

}  // namespace kelvane::run::gui

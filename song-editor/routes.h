#pragma once
// The tracks table without a window: where each of the 16 song tracks plays (a mixer slot or the MIDI output, and
// the channel), which tracks record, mute and solo, the texts of a row, the voice, volume and pan of a track as
// undoable song edits, the route presets, and the two operations that reach the song player for a track. Every
// call sends nothing without a song player; bindings and R flags are saved to the settings file either way.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editing/song_state.h"
#include "song-engine/control.h"
#include "style-editor/style_editor.h"

namespace style_editor::song {

using sty_format::edit::ChannelSetup;
using sty_format::edit::Voice;

// The header row of the table; the last cell is empty in the compact table.
inline constexpr std::array<const char*, 12> ROUTE_HEADERS = {
    "", "R", "M", "S", "Дорожка", "Звук", "Громк.", "Пан.", "Куда играет", "Канал", "Нот", "Такты (щелчок — в редактор)"};

// The full table's voice picker and target drop-down: these widths while the names keep the least room they want;
// else both narrowed in proportion, to ROUTE_COMBO_LEAST at least, and the names take what is left.
inline constexpr float VOICE_PICKER_WIDTH = 200.0f;
inline constexpr float TARGET_COMBO_WIDTH = 190.0f;
inline constexpr float ROUTE_COMBO_LEAST = 120.0f;
// The least room of the names in font sizes: a name's first word or two beside its number.
inline constexpr float NAME_LEAST_EMS = 9.0f;
struct RouteWidths {
  float voice = VOICE_PICKER_WIDTH;
  float target = TARGET_COMBO_WIDTH;
};
// `room`: the width the names, the voice pickers and the target drop-downs share, as their columns have it.
RouteWidths route_widths(float room, float name_least);

// A row's choice of target and channel, carried out after the grid.
struct BindRequest {
  std::uint8_t track = 0;
  std::uint8_t slot = 0;     // 0 off, 1-16 a mixer slot, 100 the MIDI output
  std::uint8_t channel = 1;  // 1-16
  bool operator==(const BindRequest&) const = default;
};
// A row's change of one item of a track's setup (the voice, the volume or the pan), carried out after the grid.
struct SetupEdit {
  std::uint8_t track = 0;
  ChannelSetup setup;
  bool operator==(const SetupEdit&) const = default;
};
// What the rows of one frame asked for, in the order they asked.
struct RouteRequests {
  std::vector<BindRequest> binds;
  std::vector<SetupEdit> setups;
};

// A bindings list of another length than 16 becomes the 16 defaults.
void repair_bindings(SongSettings& settings);

// The tracks that sound now, from the player's status; 0 without a player.
std::uint16_t track_activity(const SongState& state);

// The R button: enabled while no take records; its hover text names the track's role.
bool record_enabled(const SongState& state);
std::string record_tooltip(const SongSettings& settings, std::uint8_t track);
// A click on R: the track's bit of `armed` flips and the settings are saved.
void toggle_armed(StyleEditor& editor, std::uint8_t track);

// "{:>2}  {}": the number from 1 and the Track Name, or "Дорожка {n}" without one (or without a song).
std::string track_label(SongState& state, std::uint8_t track);
// A track that holds no events (its name is grey in the full table).
bool track_empty(const song_format::Song& song, std::uint8_t track);
// "Нот": the note count in the full table when above 0, else "—".
std::string notes_text(const SongState& state, std::uint8_t track, bool full);

// The track's voice and controllers before its first note; empty without a song.
ChannelSetup track_setup(SongState& state, std::uint8_t track);
// The voice picker's result: an edit when a voice was picked that is not the track's (or the track had none).
std::optional<SetupEdit> voice_edit(std::uint8_t track, const ChannelSetup& current, bool picked, const Voice& chosen);
// A knob's new value as an edit of controller 7 (volume) or 10 (pan).
SetupEdit controller_edit(std::uint8_t track, std::uint8_t controller, std::uint8_t value);
// The target and channel combos' choice: a request when it differs from the binding.
std::optional<BindRequest> binding_change(const SongSettings& settings, std::uint8_t track, std::uint8_t slot,
                                          std::uint8_t channel);

// "setup {t} [..]": the track and which of the nine controllers (7, 10, 91, 93, 94, 74, 71, 73, 72) the setup
// holds, so that a run of changes of one control of one track folds into one undo step.
std::string setup_merge_key(std::uint8_t track, const ChannelSetup& setup);

// The requests of a frame: the binds in order, then the setup edits in order.
void apply_route_requests(StyleEditor& editor, const RouteRequests& requests);
// A setup edit with a song: the undo step "звук и микшер дорожки", then the setup sent to the player.
void edit_setup(StyleEditor& editor, const SetupEdit& edit);

// Binds a track to a slot code and channel: the player gets its Route and, with a song, the track's setup; the
// settings are saved.
void bind_track(StyleEditor& editor, std::uint8_t track, std::uint8_t slot, std::uint8_t channel);
// A setup as the player's channel messages for the track, in the route's channel: bank MSB, bank LSB and program
// for a voice, then the controllers present in the order 7, 10, 91, 93, 94, 74, 71, 73, 72.
void send_setup(song_engine::SongControl& control, std::uint8_t track, const ChannelSetup& setup);

// The preset row.
struct RoutePreset {
  const char* label;
  const char* tooltip;  // none for the last
};
inline constexpr std::array<RoutePreset, 3> ROUTE_PRESETS = {{
    {"Все в слот 1, каналы 1–16", "Для мультитембрального VSTi в слоте 1"},
    {"Все на MIDI-выход, каналы 1–16",
     "Песня играет звуками Yamaha: каждая дорожка на свой канал MIDI-выхода (порт — во вкладке «Стили»)"},
    {"Сбросить M / S", nullptr},
}};
// Runs preset 0, 1 or 2.
void apply_route_preset(StyleEditor& editor, std::size_t preset);

}  // namespace style_editor::song

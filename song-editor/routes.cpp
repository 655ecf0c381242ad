/*
 * Connects the 16 song tracks to their targets and edits their sound. Rows collect requests during
 * a frame, and these are applied afterwards: a binding changes the settings and the player's
 * route, while a setup edit changes the song as an undo step and is then sent to the player.
 * Routes and setups both go out through the song control when there is one, with the route first,
 * since setup messages follow the track's route. Track numbers count from 0, and most array
 * accesses mask them to 0–15.
 */
#include "song-editor/routes.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "editing/widgets.h"
#include "song-editor/document.h"
#include "style-editor/player_messages.h"

namespace style_editor::song {

namespace {

namespace sp = song_engine::to_player;

// The undo step's label, shared by voice and controller edits.
constexpr const char* kSetupLabel = "звук и микшер дорожки";

// The binding changed and sent; the caller saves the settings.
void bind_unsaved(StyleEditor& editor, std::uint8_t track, std::uint8_t slot, std::uint8_t channel) {
  SongSettings& settings = editor.settings.song;
  // The repair comes first because the index below needs all 16 entries, and a settings file may
  // hold another number.
  repair_bindings(settings);
  const BindingConfig binding{slot, channel};
  settings.bindings[track & 15] = binding;
  SongState& state = editor.song;
  if (!state.control) return;
  // An auditioned note of the track ends where it sounds, before the track goes elsewhere.
  if (state.preview && state.preview->track == (track & 15)) state.release_preview();
  // The route goes before the setup, so the voice and controllers reach the new target and not the
  // old one.
  state.control->send(convert::song_route(std::uint8_t(track & 15), binding));
  if (state.song) send_setup(*state.control, track, state.song->tracks[track & 15].setup());
}

}  // namespace

RouteWidths route_widths(float room, float name_least) {
  constexpr float whole = VOICE_PICKER_WIDTH + TARGET_COMBO_WIDTH;
  const float spare = room - name_least;
  if (!(spare < whole)) return {};
  // For a room of 400 and names of 100, spare is 300 of 390, which gives 153 and 146 after
  // rounding down. With a room of 250 both shares fall below the minimum and become 120, so the
  // names get less than name_least.
  const float share = std::max(spare, 0.0f) / whole;
  return {std::max(std::floor(VOICE_PICKER_WIDTH * share), ROUTE_COMBO_LEAST),
          std::max(std::floor(TARGET_COMBO_WIDTH * share), ROUTE_COMBO_LEAST)};
}

void repair_bindings(SongSettings& settings) {
  if (settings.bindings.size() != kSongBindings) settings.bindings = default_bindings();
}

std::uint16_t track_activity(const SongState& state) {
  return state.control ? state.control->status().activity.load(std::memory_order_relaxed) : 0;
}

bool record_enabled(const SongState& state) { return !state.take; }

std::string record_tooltip(const SongSettings& settings, std::uint8_t track) {
  // The first match wins: a track set for both hands is called the right hand's, and a hand's
  // track from 9 up is not described as the style's.
  const char* role = track == settings.right ? " (правая рука)"
                     : track == settings.left ? " (левая рука)"
                     : track >= 8             ? " (стиль, канал того же номера)"
                                              : " (ничего не пишется: сюда не идёт ни рука, ни стиль)";
  return fmt::format("Запись на эту дорожку{}", role);
}

void toggle_armed(StyleEditor& editor, std::uint8_t track) {
  editor.settings.song.armed ^= std::uint16_t(1u << (track & 15));
  editor.save_settings();
}

std::string track_label(SongState& state, std::uint8_t track) {
  std::optional<std::string> name;
  if (state.song) name = song_facts(state).track_names[track & 15];
  // An empty Track Name counts as none: index 3 then reads " 4  Дорожка 4".
  if (!name || name->empty()) name = fmt::format("Дорожка {}", track + 1);
  return fmt::format("{:>2}  {}", track + 1, *name);
}

bool track_empty(const song_format::Song& song, std::uint8_t track) { return song.tracks[track & 15].events.empty(); }

std::string notes_text(const SongState& state, std::uint8_t track, bool full) {
  const std::uint64_t count = state.note_counts[track & 15];
  return full && count > 0 ? fmt::format("{}", count) : "—";
}

ChannelSetup track_setup(SongState& state, std::uint8_t track) {
  return state.song ? song_facts(state).setups[track & 15] : ChannelSetup{};
}

std::optional<SetupEdit> voice_edit(std::uint8_t track, const ChannelSetup& current, bool picked, const Voice& chosen) {
  // The voice is compared with the track's current one, so picking the same voice again adds no
  // undo step; a track without a voice differs from every choice.
  if (!picked || current.voice == chosen) return std::nullopt;
  SetupEdit edit{track, {}};
  edit.setup.voice = chosen;
  return edit;
}

SetupEdit controller_edit(std::uint8_t track, std::uint8_t controller, std::uint8_t value) {
  SetupEdit edit{track, {}};
  // A controller number outside the table leaves the setup empty. The value keeps its low seven
  // bits, so 130 would become 2 and not 127.
  for (const auto& [number, member] : sty_format::edit::kSetupControllers)
    if (number == controller) edit.setup.*member = std::uint8_t(value & 0x7F);
  return edit;
}

std::optional<BindRequest> binding_change(const SongSettings& settings, std::uint8_t track, std::uint8_t slot,
                                          std::uint8_t channel) {
  // A list too short for the track is read as the default binding, without repairing it here.
  const BindingConfig now = track < settings.bindings.size() ? settings.bindings[track] : BindingConfig{};
  if (now.slot == slot && now.channel == channel) return std::nullopt;
  return BindRequest{track, slot, channel};
}

std::string setup_merge_key(std::uint8_t track, const ChannelSetup& setup) {
  std::vector<bool> present;
  // Only the presence of each controller enters the key, not its value, so turning the volume knob
  // on track index 2 keeps giving "setup 2 [true, false, ...]" and the changes can fold together.
  // The voice is not listed: a voice edit has false throughout.
  for (const auto& [number, member] : sty_format::edit::kSetupControllers) present.push_back((setup.*member).has_value());
  return fmt::format("setup {} [{}]", track, fmt::join(present, ", "));
}

void apply_route_requests(StyleEditor& editor, const RouteRequests& requests) {
  // Binds run first, so a setup edit from the same frame is sent along the track's new route.
  for (const BindRequest& bind : requests.binds) bind_track(editor, bind.track, bind.slot, bind.channel);
  for (const SetupEdit& setup : requests.setups) edit_setup(editor, setup);
}

void edit_setup(StyleEditor& editor, const SetupEdit& edit) {
  SongState& state = editor.song;
  if (!state.song) return;
  const std::uint8_t track = edit.track & 15;
  edit_merge(state, kSetupLabel, setup_merge_key(track, edit.setup),
             [&](song_format::Song& song) { song.set_setup(track, edit.setup); });
  // Sends just the edited items, while a new binding sends the track's whole setup.
  if (state.control) send_setup(*state.control, track, edit.setup);
}

void bind_track(StyleEditor& editor, std::uint8_t track, std::uint8_t slot, std::uint8_t channel) {
  bind_unsaved(editor, track, slot, channel);
  editor.save_settings();
}

void send_setup(song_engine::SongControl& control, std::uint8_t track, const ChannelSetup& given) {
  const auto t = std::uint8_t(track & 15);
  const ChannelSetup setup = sty_format::edit::limited_to_data_bytes(given);
  // In MIDI a bank select takes effect with the next program change, so both bank bytes must
  // precede the program.
  if (setup.voice) {
    control.send(sp::Send{t, 0xB0, 0x00, setup.voice->msb});
    control.send(sp::Send{t, 0xB0, 0x20, setup.voice->lsb});
    control.send(sp::Send{t, 0xC0, setup.voice->program, 0});
  }
  for (const auto& [number, member] : sty_format::edit::kSetupControllers)
    if (const auto value = setup.*member) control.send(sp::Send{t, 0xB0, number, *value});
}

void apply_route_preset(StyleEditor& editor, std::size_t preset) {
  // This preset clears mutes and solos only; bindings stay and no settings are saved.
  if (preset >= 2) {
    editor.song.mutes = 0;
    editor.song.solos = 0;
    return;
  }
  // Sixteen binds, one write of the settings file.
  const std::uint8_t slot = preset == 0 ? 1 : widgets::TARGET_MIDI_OUT;
  // Channels follow the track numbers: index 0 gets channel 1, index 15 gets channel 16.
  for (std::uint8_t track = 0; track < kSongBindings; ++track) bind_unsaved(editor, track, slot, std::uint8_t(track + 1));
  editor.save_settings();
}

}  // namespace style_editor::song

/*
 * Snaps the edited track's notes to the quantize grid and evens out their velocities. Each command
 * splits the track into notes inside and outside its scope, changes the inside ones, joins both
 * halves and hands the full list to write_track_notes. The panel function turns one frame's clicks
 * into these calls, quantizing before levelling.
 */
#include "song-editor/song_quantize.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "song-editor/document.h"

namespace style_editor::song {

namespace {

using sty_format::edit::Note;


quantize::Scoped scoped_notes(const SongState& state, bool selected) {
  return quantize::split_scope(track_notes(state), selected ? &state.roll.selection : nullptr);
}

// The result is not in tick order: outside notes come first, then the changed ones.
std::vector<Note> joined(quantize::Scoped scoped) {
  scoped.outside.insert(scoped.outside.end(), scoped.inside.begin(), scoped.inside.end());
  // A member of a parameter is not moved implicitly on return, so without std::move the list would
  // be copied.
  return std::move(scoped.outside);
}

}  // namespace

void write_track_notes(SongState& state, std::string_view label, std::vector<Note> notes,
                       std::optional<std::string_view> merge_key) {
  if (!state.song) return;
  const auto in_order = [](std::vector<Note> list) {
    std::sort(list.begin(), list.end(), [](const Note& a, const Note& b) {
      return std::tie(a.tick, a.key, a.len, a.vel, a.channel, a.off_vel) < std::tie(b.tick, b.key, b.len, b.vel, b.channel, b.off_vel);
    });
    return list;
  };
  const std::uint8_t track = edited_track(state);
  // in_order takes its lists by value, so notes keeps its own order and is still whole when the
  // writer moves it into the song.
  const bool same = in_order(notes) == in_order(track_notes(state));
  const auto write = [&](song_format::Song& song) {
    if (!same) song.set_notes(track, std::move(notes));
  };
  if (merge_key) edit_merge(state, label, *merge_key, write);
  else edit(state, label, write);
}

std::vector<Note> track_notes(const SongState& state) {
  if (!state.song) return {};
  return state.song->tracks[edited_track(state)].notes(state.song->end_tick());
}

void song_quantize(SongState& state, bool selected) {
  if (!state.song) return;
  quantize::Scoped scoped = scoped_notes(state, selected);
  state.quantize.apply(scoped.inside, state.song->ppq, 0);
  // Quantizing changes ticks, so the selection is rebuilt from the moved notes, before joined
  // takes them away.
  if (selected) state.roll.selection = piano::ids(scoped.inside);
  write_track_notes(state, "квантизация", joined(std::move(scoped)));
}

void song_level_velocity(SongState& state, bool selected, std::vector<std::string>& messages) {
  if (!state.song) return;
  quantize::Scoped scoped = scoped_notes(state, selected);
  if (scoped.inside.empty()) return;
  // The target level is worked out from the velocities as they were, before apply changes them.
  const std::uint8_t level = state.velocity.level_of(scoped.inside);
  state.velocity.apply(scoped.inside, level);
  const std::size_t count = scoped.inside.size();
  write_track_notes(state, "выровнять velocity", joined(std::move(scoped)));
  messages.push_back(
      fmt::format("Velocity выровнена: нот {}, к {}, сила {:.0f} %", count, int(level), state.velocity.strength * 100));
}

void run_song_quantize_panel(SongState& state, const quantize::PanelClicks& clicks, std::vector<std::string>& messages) {
  if (state.take) return;
  if (clicks.quantize_selection && quantize::selection_commands_enabled(state.roll.selection)) song_quantize(state, true);
  if (clicks.quantize_all) song_quantize(state, false);
  // Holds the scope of the one levelling call: true for the selection, false for the whole track.
  // A preset click together with a selection click ends as true; level_all overrides both.
  std::optional<bool> levelling;
  if (clicks.preset) levelling = false;
  if (clicks.level_selection && quantize::selection_commands_enabled(state.roll.selection)) levelling = true;
  if (clicks.level_all) levelling = false;
  if (levelling) song_level_velocity(state, *levelling, messages);
}

}  // namespace style_editor::song

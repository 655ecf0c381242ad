#pragma once
// The song document's own operations over the editor's state: a new empty song, saving with verification and a
// first backup, undo and redo with the step session following, and whether the song has unsaved changes. Opening
// is the editor's `open_song`. GUI thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "editing/song_state.h"
#include "song-format/song.h"
#include "style-editor/style_editor.h"

namespace style_editor::song {

// The song has a history whose state is not the one last opened or saved.
bool modified(const SongState& state);
// Replacing the song would lose work: it is modified, and not a new song as it was made.
bool holds_unsaved_work(const SongState& state);

// The song player plays the song now (false without a player).
bool playing(const SongState& state);

// Undo or redo as the keys and the buttons do it: "Песня: отменено «{}»" or "Песня: возвращено «{}»" when a step
// was there.
void undo_said(StyleEditor& editor);
void redo_said(StyleEditor& editor);

// Undoes or redoes one step of the song's history: the label, or none without a song, a history or a step. The
// player's copy goes stale and the tables are recounted in any case; a step session's recorder starts a new run.
std::optional<std::string> undo(SongState& state);
std::optional<std::string> redo(SongState& state);

// A song edit: the change runs on the song as one undo step with the label when it changed anything (folded into
// the newest step by edit_merge while the key and label stay the same); in any case the player's copy goes stale
// and the tables are recounted. Nothing without a song.
template <typename Change>
void edit(SongState& state, std::string_view label, Change&& change) {
  if (!state.song) return;
  if (!state.history) state.history.emplace();
  state.history->edit(*state.song, label, std::forward<Change>(change));
  state.changed = true;
  state.recount();
}
template <typename Change>
void edit_merge(SongState& state, std::string_view label, std::string_view key, Change&& change) {
  if (!state.song) return;
  if (!state.history) state.history.emplace();
  state.history->edit_merge(*state.song, label, key, std::forward<Change>(change));
  state.changed = true;
  state.recount();
}

// An empty song of format 0 at 480 ticks per quarter: Time Signature and Set Tempo at tick 0 (BPM limited to
// 5..900), End of Track at 0.
song_format::Song empty_song(double bpm, std::uint8_t numerator, std::uint8_t denominator);

// Replaces the document by an empty song in the loaded style's tempo and metre (else 120 BPM, 4/4) and hands it
// to the player. Nothing while a take records. Says "Новая песня: темп {:.0}, {}/{}".
void new_song(StyleEditor& editor);

// Writes the song in the settings' format (0, or 1 for any other value) after checking in memory that the bytes
// read back and write again the same; an existing file keeps a first ".bak". Says how it went; a refused or failed
// save changes neither the file nor the document.
void save_song_to(StyleEditor& editor, const std::filesystem::path& path);

}  // namespace style_editor::song

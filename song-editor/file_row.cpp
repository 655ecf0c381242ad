/*
 * Decides what the song's file actions may do and carries them through in steps that can span
 * several frames. A dialog yields a path, which is used at once or parked in the song state until
 * the user answers a question: pending_replace guards unsaved work, pending_overwrite guards a
 * file on disk. The confirm functions take the parked value out and act on it, and the cancel
 * functions clear it. A running take blocks the dialogs, the replacement and the save, though a
 * parked path can still be dropped.
 */
#include "song-editor/file_row.h"

#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "editing/doc_paths.h"
#include "song-editor/document.h"

namespace style_editor::song {

namespace {

namespace fs = std::filesystem;

const platform::FileFilter kOpenFilter{"MIDI", {"mid", "midi", "kar"}};
const platform::FileFilter kSaveFilter{"MIDI", {"mid"}};

// There are two ways to come back without a path: a dialog that failed adds a message first, while
// one closed without a choice passes through silently.
std::optional<fs::path> choose(StyleEditor& editor, const FileDialogRunner& dialog,
                               const platform::FileDialog& request) {
  auto chosen = dialog(request);
  if (!chosen) {
    editor.messages.push_back(fmt::format("Окно выбора файла не открылось: {}", chosen.error().chain()));
    return std::nullopt;
  }
  return *chosen;
}

// The song a replacement names made the open one.
void make(StyleEditor& editor, const Replacement& replacement) {
  // A replacement without a file stands for a new empty song.
  if (replacement.file) {
    editor.open_song(*replacement.file);
  } else {
    new_song(editor);
  }
}

}  // namespace

FileRowRules file_row_rules(const SongState& state) {
  // The dialogs and the save block the frame, and with it the pump that drains a take's messages: none while a
  // take records.
  const bool free = !state.take;
  // Replace depends on a waiting path alone, not on the song having its own path, so it also
  // serves a save under another name.
  return FileRowRules{free, free, free && state.song && state.path, free && state.song.has_value(),
                      free && state.pending_overwrite.has_value()};
}

platform::FileDialog open_dialog(const StyleEditor& editor) {
  platform::FileDialog request{platform::FileDialog::Kind::Open, "Открыть песню", {kOpenFilter}, {}, {}};
  request.folder = folder_of(editor.song.path);
  // The last file's folder is only a fallback, for a song that has no folder of its own.
  if (!request.folder) request.folder = folder_of(editor.settings.song.last_file);
  return request;
}

platform::FileDialog save_dialog(const StyleEditor& editor) {
  platform::FileDialog request{platform::FileDialog::Kind::Save, "Сохранить песню как", {kSaveFilter}, {}, {}};
  const auto& path = editor.song.path;
  request.file_name = path ? common::text::from_utf8_lossy(path->filename().string()) : "song.mid";
  request.folder = folder_of(path);
  request.confirm_overwrite = false;  // the tab asks itself before it writes over a file, naming its backup
  return request;
}

void pick_and_open(StyleEditor& editor, const FileDialogRunner& dialog) {
  if (!file_row_rules(editor.song).open) return;
  if (const auto chosen = choose(editor, dialog, open_dialog(editor))) replace_song(editor, Replacement{*chosen});
}

void replace_song(StyleEditor& editor, Replacement replacement) {
  if (editor.song.take) return;
  if (holds_unsaved_work(editor.song)) {
    editor.song.pending_replace = std::move(replacement);
  } else {
    make(editor, replacement);
  }
}

void replace_confirm(StyleEditor& editor) {
  SongState& state = editor.song;
  if (!state.pending_replace || state.take) return;
  // The pending value is emptied before the song is swapped, so the question is gone whatever
  // opening the file leads to.
  make(editor, *std::exchange(state.pending_replace, std::nullopt));
}

void replace_cancel(SongState& state) { state.pending_replace.reset(); }

void request_save(SongState& state) {
  if (file_row_rules(state).save) state.pending_overwrite = *state.path;
}

void save_as_dialog(StyleEditor& editor, const FileDialogRunner& dialog) {
  if (!file_row_rules(editor.song).save_as) return;
  // The dialog is told not to ask about overwriting because save_as_chosen parks an existing file
  // for the tab's own question; asking in both would question the user twice.
  if (const auto chosen = pick_save_file(editor, dialog, false)) save_as_chosen(editor, *chosen);
}

std::optional<fs::path> pick_save_file(StyleEditor& editor, const FileDialogRunner& dialog, bool confirm_overwrite) {
  platform::FileDialog request = save_dialog(editor);
  request.confirm_overwrite = confirm_overwrite;
  return choose(editor, dialog, request);
}

void save_as_chosen(StyleEditor& editor, const fs::path& path) {
  if (reported_on(path)) {
    editor.song.pending_overwrite = path;
  } else {
    save_song_to(editor, path);
  }
}

void overwrite_replace(StyleEditor& editor) {
  if (!file_row_rules(editor.song).replace) return;
  // The replace rule has already checked that a path waits, so the dereference holds. The path is
  // moved out first, which closes the question before the write.
  const fs::path path = *std::exchange(editor.song.pending_overwrite, std::nullopt);
  save_song_to(editor, path);
}

void overwrite_cancel(SongState& state) { state.pending_overwrite.reset(); }

void set_save_format(StyleEditor& editor, std::uint16_t format) {
  // Choosing the current format again does not write the settings file.
  if (editor.settings.song.save_format == format) return;
  editor.settings.song.save_format = format;
  editor.save_settings();
}

std::optional<std::string> file_label(SongState& state) {
  if (!state.song || !state.path) return std::nullopt;
  std::string label = common::text::from_utf8_lossy(state.path->filename().string());
  if (const auto& title = song_facts(state).title) label += fmt::format(" «{}»", *title);
  if (modified(state)) label += " *";
  return label;
}

std::string info_label(const SongFacts& facts) {
  // Needs at least one time signature in the facts; the label shows the first one even when the
  // song changes metre later.
  const auto first = facts.signatures.front();
  return fmt::format("SMF {} · PPQ {} · {}/{} · тактов {} · маркеров {}", facts.format, facts.ppq, first.numerator,
                     first.denominator, facts.bar_count, facts.marker_count);
}

}  // namespace style_editor::song

#pragma once
// The Song tab's file row without a window: which buttons are enabled, the open and save dialogs it asks for,
// what a chosen file leads to, the overwrite question's answers and the texts of the file name line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_dialog.h"
#include "style-editor/style_doc.h"
#include "style-editor/style_editor.h"

namespace style_editor::song {

// Enabled buttons of the row.
struct FileRowRules {
  bool new_song = false;  // no take records
  bool open = false;      // no take records
  bool save = false;      // a song with a path, no take records
  bool save_as = false;   // a song, no take records
  bool replace = false;   // the overwrite question's "Заменить": a save waits, no take records
};
FileRowRules file_row_rules(const SongState& state);

// The open dialog: MIDI files (mid, midi, kar), starting in the open song's folder, else in that of the last file.
platform::FileDialog open_dialog(const StyleEditor& editor);
// The save dialog: MIDI (mid), proposing the file's name or "song.mid", in the song's folder when it has a path.
platform::FileDialog save_dialog(const StyleEditor& editor);

// "Открыть .mid…": the dialog, then the chosen file in place of the song (replace_song). A dialog that cannot be
// shown is said.
void pick_and_open(StyleEditor& editor, const FileDialogRunner& dialog);
// "Новая песня" or a file chosen to open, in place of the song: at once, or after the question while the song holds
// unsaved work (pending_replace, replacing one waiting). Nothing while a take records.
void replace_song(StyleEditor& editor, Replacement replacement);
// The question's "Отбросить": the waiting song takes the open one's place (not while a take records); "Отмена": it
// is dropped.
void replace_confirm(StyleEditor& editor);
void replace_cancel(SongState& state);
// "Сохранить": the song's own file waits for the overwrite question.
void request_save(SongState& state);
// "Сохранить как…": the dialog, then save_as_chosen.
void save_as_dialog(StyleEditor& editor, const FileDialogRunner& dialog);
// The save dialog (save_dialog): the file chosen. With `confirm_overwrite` the dialog itself asks before it gives
// back a file that exists; without it the caller asks. A dialog that cannot be shown is said.
std::optional<std::filesystem::path> pick_save_file(StyleEditor& editor, const FileDialogRunner& dialog,
                                                    bool confirm_overwrite);
// A file chosen to save under: a new one is written at once, an existing one waits for the overwrite question.
void save_as_chosen(StyleEditor& editor, const std::filesystem::path& path);
// The overwrite question: "Заменить" writes the waiting path (while a take records it waits), "Отмена" drops it.
void overwrite_replace(StyleEditor& editor);
void overwrite_cancel(SongState& state);

// The save format list: a change is stored and saved with the settings.
void set_save_format(StyleEditor& editor, std::uint16_t format);

// The file name line: the name, " «title»" (song_title) and " *" while modified; none without a song with a path.
std::optional<std::string> file_label(SongState& state);
// "SMF {} · PPQ {} · {}/{} · тактов {} · маркеров {}".
std::string info_label(const SongFacts& facts);

}  // namespace style_editor::song

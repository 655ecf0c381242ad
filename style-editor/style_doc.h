#pragma once
// The open style document: the style, its undo history, the file it belongs to and whether it changed since it
// was saved; and the operations that open it from a file or the open dialog, save it with a backup, through the
// save dialog, or after the overwrite question.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "editing/style_part.h"
#include "editing/unsaved.h"
#include "platform/file_dialog.h"
#include "style-editor/settings.h"
#include "sty-format/style.h"

namespace style_editor {

struct StyleDoc {
  sty_format::Style style;
  StyleHistory history;
  // The history's seq at the last save or when the document was opened.
  std::uint64_t saved_seq = 0;
  // The file it was opened from or last saved to; none for a style made in the editor and not yet saved.
  std::optional<std::filesystem::path> path;
  // What validation found in the style when it was opened: never blocking a save, since many real styles ship with
  // such findings and an undo can bring one back after a save.
  std::vector<std::string> known_problems;
  // What validation found in the style at its last save: problems it came with, which the file it saved keeps.
  std::vector<std::string> saved_problems;

  // A style read from its file: an empty history, not modified.
  static StyleDoc opened(sty_format::Style style, std::filesystem::path path);
  // A style made in the editor: modified until it is saved.
  static StyleDoc created(sty_format::Style style);

  // Changed since it was opened or saved; a style made in the editor is until it is saved.
  bool modified() const { return history.seq() != saved_seq; }
};

// A style file is read whole only up to this size.
inline constexpr std::uint32_t kStyleFileLimitMb = 64;

// The style in a file: only a regular file of at most 64 MB is read. A read error is "{path}: {reason}", a parse
// error as the style reader words it.
common::Result<StyleDoc> read_style(const std::filesystem::path& path);

// The name of the style's first section that is exactly "SFF1" or "SFF2"; "без маркера SFF" without one.
std::string kind_text(const sty_format::Style& style);

// The style's name as the window shows and offers it: its Track Name up to the first zero byte (names are padded
// with them to 32 bytes), trimmed; empty without one.
std::string shown_name(const sty_format::Style& style);

using FileDialogRunner =
    std::function<common::Result<std::optional<std::filesystem::path>>(const platform::FileDialog&)>;

// What the document's operations act on, borrowed from the editor for one call:
//
//   DocFiles{doc, problems, overwrite_path, settings, settings_file, messages,
//            [this](StyleDoc d) { set_doc(std::move(d)); return DocFiles::Installed{sections, style_tempo}; }}
//       .save_as_dialog();
struct DocFiles {
  // What a newly installed document's player data holds.
  struct Installed {
    std::size_t sections = 0;  // playable sections
    double tempo = 120.0;      // BPM
  };

  std::optional<StyleDoc>& doc;
  std::vector<std::string>& problems;
  std::optional<std::filesystem::path>& overwrite_path;
  Settings& settings;
  SettingsFile& settings_file;
  std::vector<std::string>& messages;
  // Installs a document with its player data (the editor's set_doc).
  std::function<Installed(StyleDoc)> install;
  // The native file dialog.
  FileDialogRunner dialog = platform::file_dialog;

  // Reads the file and installs it: "Стиль {} открыт: {}, секций {}, темп {:.0}", or "Стиль {} не открылся: {}"
  // leaving the current document as it was. Remembers the file in the settings.
  void open(const std::filesystem::path& path);
  // The open dialog for style files, starting in the open document's folder: the file chosen.
  std::optional<std::filesystem::path> pick_file();
  // Validates and writes with a one-time ".bak": "Стиль сохранён: {}{}", or "Стиль не сохранён: {}" writing
  // nothing. Only problems the style did not have when opened refuse the save; they are the problems it leaves, and
  // a save that passes leaves none.
  void save_to(const std::filesystem::path& path);
  // The save dialog; a new file is saved at once, an existing one waits for the overwrite question.
  void save_as_dialog();
  // The save dialog for the open style: the file chosen. With `confirm_overwrite` the dialog itself asks before it
  // gives back a file that exists; without it the caller asks.
  std::optional<std::filesystem::path> pick_save_file(bool confirm_overwrite);
  // The overwrite question's "Заменить": saves to the waiting path.
  void overwrite_replace();
  // The overwrite question's "Отмена".
  void overwrite_cancel();

 private:
  // The dialog's choice; a dialog that cannot be shown is reported and chooses nothing.
  std::optional<std::filesystem::path> choose(const platform::FileDialog& request);
};

}  // namespace style_editor

#pragma once
// The system's dialogs for choosing a file to open or a name to save under. They block the calling thread until the
// user has chosen or cancelled, or the interrupt ends them.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace platform {

// A named group of extensions offered by a dialog ("Проект Kelvane": "json"). Extensions are given without the
// dot; the dialog accepts each in both letter cases.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialog {
  // Folder picks a folder (a VST3 bundle is one); it takes no filters. Save asks the user before it gives back a
  // file that exists (unless the caller asks itself): a file is only chosen to be written over once its
  // replacement is confirmed.
  enum class Kind { Open, Save, Folder };
  Kind kind = Kind::Open;
  std::string title;
  std::vector<FileFilter> filters;
  // The folder the dialog starts in; none leaves the choice to the dialog.
  std::optional<std::filesystem::path> folder;
  // The file name a save dialog proposes. It is a name, never a path: separators in it are replaced.
  std::string file_name;
  // Whether a save dialog asks before it gives back a file that exists. Off only for a caller that asks the same
  // question itself before it writes, so that the user is asked once.
  bool confirm_overwrite = true;
};

// The chosen file, none when the user cancelled. A dialog that cannot be shown is an error, never a cancel.
common::Result<std::optional<std::filesystem::path>> file_dialog(const FileDialog& dialog);

// Asked about ten times a second while a dialog is open: true ends the dialog as a cancel. The main window answers
// whether it was asked to close, so that a dialog left open never holds its close up. Empty: only the user ends it.
void set_dialog_interrupt(std::function<bool()> interrupt);

#ifdef _WIN32
// A filter's patterns as the system's dialog takes them ("*.mid;*.midi"); it matches names in any letter case.
std::string file_dialog_patterns(const FileFilter& filter);
#else
// The dialog program's argument vector (zenity's).
std::vector<std::string> file_dialog_arguments(const FileDialog& dialog);
#endif

}  // namespace platform

#pragma once
// The window's close while the style or the song holds unsaved work: a question for each of them in turn, style
// first, answered with "Сохранить" (a document never saved goes through the save dialog first), "Не сохранять" or
// "Отмена", which keeps the window open and forgets the close. A recording still running is work the close would lose:
// it ends and is written into its document first, as its stop button does. Only the window's own close request asks:
// Ctrl+C and the console's close end the window without a question. GUI thread only.

#include <optional>
#include <string>

#include "style-editor/style_editor.h"

namespace kelvane::run::gui {

// The documents the close asks about, in the order it asks.
enum class Unsaved { Style, Song };

enum class CloseAnswer { Save, Discard, Cancel };

// "Стиль «{file}» изменён. Сохранить изменения?", "Песня «{file}» изменена. Сохранить изменения?"; for a document
// never saved "Новый стиль не сохранён. Сохранить его?" and "Новая песня не сохранена. Сохранить её?".
std::string close_text(const style_editor::StyleEditor& editor, Unsaved document);

// Saves the document for the close: to its own file, else to the one chosen in the save dialog, which asks itself
// before it gives back a file that exists. Whether the document holds no unsaved work afterwards (a cancelled
// dialog or a refused or failed save, which the editor's messages tell, leave it holding some).
bool save_for_close(style_editor::StyleEditor& editor, Unsaved document);

class CloseQuestion {
 public:
  // The window was asked to close: what records ends and is written (StyleEditor::end_recordings); then the window
  // may close at once when neither document holds unsaved work, else the first question waits. A request while a
  // question waits changes nothing.
  void request(style_editor::StyleEditor& editor);
  // The document the waiting question is about; none when none waits.
  std::optional<Unsaved> asking() const { return asking_; }
  // The waiting question's answer. "Сохранить" saves (save_for_close), and a save that did not happen is taken as
  // "Отмена"; then, as after "Не сохранять", the next document with unsaved work is asked about, or the window may
  // close. "Отмена" forgets the close.
  void answer(style_editor::StyleEditor& editor, CloseAnswer answer);
  // Every question was answered: the window closes.
  bool agreed() const { return agreed_; }

 private:
  // Asks about the first document after `after` (from the first without it) that holds unsaved work; agrees when
  // none does.
  void ask_after(const style_editor::StyleEditor& editor, std::optional<Unsaved> after);

  std::optional<Unsaved> asking_;
  bool agreed_ = false;
};

}  // namespace kelvane::run::gui

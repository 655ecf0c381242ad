#pragma once
// The style editor's operations that drive the style's undo history directly: undo, redo, replacing the
// selected part's notes and pasting the note clipboard.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editing/note_id.h"
#include "editing/style_part.h"
#include "sty-format/edit.h"

namespace style_editor::history {

// Told the undone or redone label, or nothing when there was nothing to undo or redo. The editor passes the
// style step session's hook while a session is open, else nothing.
using StepHook = std::function<void(const std::optional<std::string>&)>;

// Undo on the open style: "Отменено: {}". The hook runs on every call, also when nothing was undone.
void undo(const StylePart& target, const StepHook& after_undo);
// Redo on the open style: "Возвращено: {}". The hook runs on every call.
void redo(const StylePart& target, const StepHook& after_redo);

// Replaces the notes of the selected section and part as one undo step with the label.
void set_track(const StylePart& target, const std::string& label, std::vector<sty_format::edit::Note> notes);

// Adds the clipboard's notes to the selected section and part at the ticks they were copied from, on the
// part's source channel, as "вставить ноты"; the pasted notes become the roll's selection.
void paste(const StylePart& target, const std::vector<sty_format::edit::Note>& clipboard, piano::Selection& selection);

}  // namespace style_editor::history

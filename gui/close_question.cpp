/*
 * Leads a close request through the unsaved documents with two pieces of state: the document being
 * asked about, and the final agreement. A request and each answer that is not a cancel end in
 * ask_after, which either sets the next question or agrees. Both the search for a question and the
 * verdict on a save use holds_unsaved_work, so a document counts as saved only when the editor
 * itself says so.
 */
#include "gui/close_question.h"

#include <fmt/format.h>

#include "common/text.h"
#include "song-editor/document.h"
#include "song-editor/file_row.h"

namespace kelvane::run::gui {

namespace {

using style_editor::StyleEditor;

bool holds_unsaved_work(const StyleEditor& editor, Unsaved document) {
  if (document == Unsaved::Style) return editor.style_unsaved();
  return style_editor::song::holds_unsaved_work(editor.song);
}

std::string file_name(const std::filesystem::path& path) {
  return common::text::from_utf8_lossy(path.filename().string());
}

}  // namespace

std::string close_text(const StyleEditor& editor, Unsaved document) {
  if (document == Unsaved::Style) {
    if (editor.doc && editor.doc->path)
      return fmt::format("Стиль «{}» изменён. Сохранить изменения?", file_name(*editor.doc->path));
    return "Новый стиль не сохранён. Сохранить его?";
  }
  if (editor.song.path)
    return fmt::format("Песня «{}» изменена. Сохранить изменения?", file_name(*editor.song.path));
  return "Новая песня не сохранена. Сохранить её?";
}

bool save_for_close(StyleEditor& editor, Unsaved document) {
  if (document == Unsaved::Style) {
    if (!editor.doc) return true;
    // The save dialog opens only for a style without a path; no path from it counts as a save that
    // did not happen.
    const auto path = editor.doc->path ? editor.doc->path : editor.doc_files().pick_save_file(true);
    if (!path) return false;
    editor.save_to(*path);
  } else {
    if (!editor.song.song) return true;
    const auto path =
        editor.song.path ? editor.song.path : style_editor::song::pick_save_file(editor, editor.file_dialog, true);
    if (!path) return false;
    style_editor::song::save_song_to(editor, *path);
  }
  return !holds_unsaved_work(editor, document);
}

void CloseQuestion::request(StyleEditor& editor) {
  // Nothing here clears agreed_, so requests after the agreement do nothing.
  if (asking_ || agreed_) return;
  // This must come before the search, so that work written by an ending recording is seen as
  // unsaved.
  editor.end_recordings();
  ask_after(editor, std::nullopt);
}

void CloseQuestion::answer(StyleEditor& editor, CloseAnswer answer) {
  if (!asking_) return;
  const Unsaved document = *asking_;
  if (answer == CloseAnswer::Cancel || (answer == CloseAnswer::Save && !save_for_close(editor, document))) {
    // With agreed_ still false the window stays open, and a later request starts again from the
    // style.
    asking_.reset();
    return;
  }
  ask_after(editor, document);
}

void CloseQuestion::ask_after(const StyleEditor& editor, std::optional<Unsaved> after) {
  asking_.reset();
  for (const Unsaved document : {Unsaved::Style, Unsaved::Song}) {
    // A discarded document still holds unsaved work, so a search from the start would ask about it
    // forever. After Style only Song is left; after Song neither is, and the close is agreed.
    if (after && document <= *after) continue;
    if (holds_unsaved_work(editor, document)) {
      asking_ = document;
      return;
    }
  }
  agreed_ = true;
}

}  // namespace kelvane::run::gui

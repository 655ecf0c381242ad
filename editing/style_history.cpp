/*
 * Undo, redo, note replacement and paste for the selected part of the open style. Undo and redo
 * share one path that steps the history, tells the hook and then reports the label, while
 * set_track and paste go through StylePart, which records the change and reports a refusal.
 */
#include "editing/style_history.h"

#include <string_view>

namespace style_editor::history {

namespace {

using Step = std::optional<std::string> (StyleHistory::*)(sty_format::Style&);

void undo_or_redo(const StylePart& target, Step step, const StepHook& hook, std::string_view done) {
  std::optional<std::string> label;
  // Without an open style the label stays empty, so the hook still runs but no message is added.
  if (target.open) label = (target.open->history.*step)(target.open->style);
  if (hook) hook(label);
  if (label) target.messages.push_back(std::string(done) + *label);
}

}  // namespace

void undo(const StylePart& target, const StepHook& after_undo) {
  undo_or_redo(target, &StyleHistory::undo, after_undo, "Отменено: ");
}

void redo(const StylePart& target, const StepHook& after_redo) {
  undo_or_redo(target, &StyleHistory::redo, after_redo, "Возвращено: ");
}

void set_track(const StylePart& target, const std::string& label, std::vector<sty_format::edit::Note> notes) {
  target.write_notes(label, std::move(notes));
}

void paste(const StylePart& target, const std::vector<sty_format::edit::Note>& clipboard, piano::Selection& selection) {
  const OpenStyle* doc = target.target();
  // Leaves before any undo step is made, and keeps the present selection.
  if (clipboard.empty() || doc == nullptr) return;
  std::uint8_t source = source_channel(doc->style, target.section, target.channel());
  target.edit("вставить ноты", [&](sty_format::Style& style) -> common::Status {
    // A part without a source channel gets one first: it is where the notes land.
    source = KV_TRY(style.ensure_channel(target.section, target.channel()));
    auto notes = style.notes(target.section, target.channel());
    for (auto note : clipboard) {
      // Copied notes may come from another part, so their channel is overwritten; their ticks stay
      // as they were.
      note.channel = source;
      notes.push_back(note);
    }
    return style.set_notes(target.section, target.channel(), std::move(notes));
  });
  selection.clear();
  for (auto note : clipboard) {
    note.channel = source;
    selection.insert(piano::id(note));
  }
}

}  // namespace style_editor::history

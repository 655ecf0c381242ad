// The open style as the editor holds it: installing a document with its player data, the document's file operations
// over the editor's fields, and a new or opened style in its place, asked first while it is unsaved.

#include <algorithm>
#include <memory>
#include <utility>

#include "style-editor/style_editor.h"

namespace style_editor {

DocFiles::Installed StyleEditor::set_doc(StyleDoc document) {
  if (pattern_rec) {
    if (style_control) style_control->send(style_engine::to_player::Record{style_engine::to_player::Record::OFF, pattern_rec->part_channel});
    pattern_rec.reset();
  }
  style_roll = new_style_roll();
  problems.clear();
  // Pending questions belong to the document they were asked for.
  overwrite_path.reset();
  pending_replace.reset();
  length_edit = 0;
  length_followed.reset();
  ++doc_serial;
  BuiltData built = build_data(settings, document.style);
  style_tempo = built.data.tempo_bpm;
  const auto& patterns = built.data.patterns;
  const auto main_a = std::find_if(patterns.begin(), patterns.end(), [](const auto& p) { return p.name == "Main A"; });
  play_section = main_a == patterns.end() ? 0 : std::size_t(main_a - patterns.begin());
  if (style_control) {
    style_control->send(style_engine::to_player::SetData{std::make_unique<style_engine::StyleData>(built.data)});
    style_control->send(style_engine::to_player::Tempo{style_tempo});
    style_control->send(style_engine::to_player::SelectSection{play_section});
  }
  data_changes = document.history.change_count();
  const DocFiles::Installed installed{patterns.size(), style_tempo};
  doc = std::move(document);
  style_data = std::move(built.data);
  section_bars = std::move(built.section_bars);
  section_map = built.section_map;
  return installed;
}

DocFiles StyleEditor::doc_files() {
  return DocFiles{doc,      problems, overwrite_path, settings, settings_file, messages,
                  [this](StyleDoc document) { return set_doc(std::move(document)); }, file_dialog};
}

void StyleEditor::open(const std::filesystem::path& path) { doc_files().open(path); }
void StyleEditor::pick_and_open() {
  if (const auto file = doc_files().pick_file()) replace_doc(Replacement{*file});
}

bool StyleEditor::style_unsaved() const { return doc && doc->modified(); }

void StyleEditor::replace_doc(Replacement replacement) {
  // A recording is work on the open style: it is written before the style is asked about.
  stop_recording();
  if (style_unsaved()) {
    pending_replace = std::move(replacement);
  } else {
    make_replacement(replacement);
  }
}

void StyleEditor::replace_confirm() {
  if (const auto replacement = std::exchange(pending_replace, std::nullopt)) make_replacement(*replacement);
}

void StyleEditor::replace_cancel() { pending_replace.reset(); }

void StyleEditor::make_replacement(const Replacement& replacement) {
  if (replacement.file) {
    open(*replacement.file);
    return;
  }
  // A form closed while the question waited makes nothing.
  if (!new_form || !new_form->can_create()) return;
  const NewStyleForm form = *std::exchange(new_form, std::nullopt);
  set_doc(StyleDoc::created(build_new_style(form)));
  const auto& sections = doc->style.sections;
  section = std::size_t(std::find_if(sections.begin(), sections.end(), [](const auto& s) { return s.name == "Main A"; }) -
                        sections.begin());
  messages.push_back(created_text(form));
}

void StyleEditor::save_to(const std::filesystem::path& path) { doc_files().save_to(path); }
void StyleEditor::save_as_dialog() { doc_files().save_as_dialog(); }
void StyleEditor::overwrite_replace() { doc_files().overwrite_replace(); }
void StyleEditor::overwrite_cancel() { doc_files().overwrite_cancel(); }

}  // namespace style_editor
